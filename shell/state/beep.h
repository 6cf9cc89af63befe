#pragma once

namespace shell {

struct shell_state;

// The shell's beep: 900 Hz for 200 ms, then 100 ms of silence.
void beep(shell_state& sh);

}  // namespace shell
