// The commands of the context segment: ALIAS, HISTORY, DIRS, PUSHD, POPD,
// DOSKEY and MEMORY.
#pragma once

#include <string>

namespace shell {

struct shell_state;

int alias_command(shell_state& sh, std::string& args);
int history_command(shell_state& sh, std::string& args);
int dirs_command(shell_state& sh, std::string& args);
int pushd_command(shell_state& sh, std::string& args);
int popd_command(shell_state& sh, std::string& args);
int doskey_command(shell_state& sh, std::string& args);
int memory_command(shell_state& sh, std::string& args);

}  // namespace shell
