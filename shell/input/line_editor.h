// The command-line editor: reads one line from the keyboard with editing,
// history recall, template keys and file-name completion.
#pragma once

#include <cstddef>
#include <string>

namespace shell {

struct shell_state;

// Prints the prompt while ECHO is on and reads one line into `line`, at
// most `size` - 2 characters (the main loop gives 256, the catalogue's
// location question 128). False when the input has ended for good with
// nothing typed.
bool read_command_line(shell_state& sh, std::string& line, size_t size);

}  // namespace shell
