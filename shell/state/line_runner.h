// Running a command line from below the top: CALL, IF and SET /E hold a
// command that the dispatcher runs. The dispatcher (core/dispatch.cpp)
// defines it.
#pragma once

#include <string>

namespace shell {

struct shell_state;

// Runs one expanded line (a 256-byte buffer: alias expansion grows it up to that).
void execute_line(shell_state& sh, std::string& line, int allow_redirection);

}  // namespace shell
