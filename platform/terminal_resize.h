// SIGWINCH, the terminal's notice that its size changed, as something a
// wait for input can wake up on: the handler writes a byte into a pipe of
// its own, whose read end is polled beside the input.
#pragma once

namespace platform {

// The read end of the pipe, with the handler installed (once per process);
// -1 when neither could be had, and then nobody wakes up early.
int terminal_resize_fd();

// True once for the size changes noticed since the last call; the pipe is
// emptied.
bool take_terminal_resize();

}  // namespace platform
