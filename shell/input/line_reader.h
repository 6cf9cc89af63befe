// Reading a command line from the keyboard.
#pragma once

#include <cstddef>
#include <string>

namespace shell {

struct shell_state;

// Prints the prompt while ECHO is on and reads one line of at most `max`
// characters into `line`. False when the input has ended for good.
bool read_command_line(shell_state& sh, std::string& line, size_t max);

}  // namespace shell
