// LOADHIGH (LH) and LOADFIX: a program started where the memory regions
// chosen for it leave room, the rest held for the time of the start.
#pragma once

#include <string>

namespace shell {

struct shell_state;

// LOADHIGH [/L:region[,size][;region[,size]...] [/S]] program [arguments]
int loadhigh_command(shell_state& sh, std::string& args);
// LOADFIX program [arguments]
int loadfix_command(shell_state& sh, std::string& args);

}  // namespace shell
