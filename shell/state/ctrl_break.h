// The Ctrl-Break test every looping command makes. Every folder calls it;
// the batch engine defines it (batch/ctrl_break.cpp), because a yes to its
// question ends batch files.
#pragma once

namespace shell {

struct shell_state;

enum class break_mode { command, batch_line, reset, for_step };

// 1 when the caller must stop what it is doing.
int check_ctrl_break(shell_state& sh, break_mode mode);

}  // namespace shell
