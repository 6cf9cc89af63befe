// Commands that are not internal: drive changes, and programs and batch
// files found on PATH, whose exit codes become ERRORLEVEL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

// Runs the program word with the argument text; ERRORLEVEL carries the
// outcome.
int run_external(shell_state& sh, const std::string& program, const std::string& args);
// Starts the program at `full_path` with EXEC; `environment` 0 gives it a
// copy of the shell's environment. 0 when it ran, else the DOS error.
uint16_t start_program(shell_state& sh, const std::string& full_path, std::string_view args,
                       uint16_t environment);
// Turns the result of `start_program` and the program's return code into
// ERRORLEVEL and `exit_reason`, and reports them with COMMAND /Z.
void record_exit_code(shell_state& sh, uint16_t result);
// Makes `letter` the current drive; message 15 when DOS does not switch.
void change_drive(shell_state& sh, char letter);

}  // namespace shell
