// The commands batch files steer themselves with.
#pragma once

#include <string>

namespace shell {

struct shell_state;

int echo_command(shell_state& sh, std::string& args);
int rem_command(shell_state& sh, std::string& args);
int exit_command(shell_state& sh, std::string& args);

}  // namespace shell
