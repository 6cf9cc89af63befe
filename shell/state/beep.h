#pragma once

namespace shell {

struct shell_state;

// The shell's beep: 900 Hz for 200 ms, then 100 ms of silence. The
// console sounds the terminal's bell; the time is waited on the DOS clock.
void beep(shell_state& sh);
// Waits `ms` milliseconds by the DOS clock (INT 21h AH=2Ch), as DOS
// programs wait. The DOS clock moves with the host's, so a clock that a
// test stands still holds nobody longer than the host's own time.
void wait_on_dos_clock(shell_state& sh, unsigned ms);

}  // namespace shell
