// Start-up: taking over the process, the COMMAND command line, the shell's
// own location, COMSPEC; and the clean-up when the shell's process ends
// (`termination_cleanup`, declared with the resident part that calls it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

// 0 enter the main loop; 1 executable not found; 4 no memory; 7 only help,
// a wrong option, EXIT, or a /C command was run.
int start_up(shell_state& sh);
// 0 recorded; 4 empty, too long or incomplete; else check_shell_file's result.
int set_shell_location(shell_state& sh, bool verbose, std::string_view path);

}  // namespace shell
