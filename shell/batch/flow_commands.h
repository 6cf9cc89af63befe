// The commands batch files steer themselves with.
#pragma once

#include <string>

namespace shell {

struct shell_state;

// CALL returns 1 when its context cannot be pushed or its options are refused, otherwise 0
// whatever the called command did; ECHO and EXIT always return 0.
int call_command(shell_state& sh, std::string& args);
int echo_command(shell_state& sh, std::string& args);
int rem_command(shell_state& sh, std::string& args);
int exit_command(shell_state& sh, std::string& args);
int goto_command(shell_state& sh, std::string& args);
int if_command(shell_state& sh, std::string& args);
int pause_command(shell_state& sh, std::string& args);
int shift_command(shell_state& sh, std::string& args);

}  // namespace shell
