// The main loop, line execution and command dispatch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/state/line_runner.h"

namespace shell {

struct shell_state;

// The shell's entry after the run-time start-up; its result is the exit code.
int shell_main(shell_state& sh);
// Reads and runs command lines; with `stop_when_idle` it returns as soon as
// it would have to read the keyboard. `first_line` runs first.
int process_input(shell_state& sh, int stop_when_idle, std::optional<std::string> first_line);
// Runs one simple command: internal, claimed by an extension, or external.
void dispatch_command(shell_state& sh, std::string_view line);
// A permanent shell that would end: warns for ever, every nine seconds;
// only when its input has ended for good does it stop after one warning.
void refuse_termination(shell_state& sh);

}  // namespace shell
