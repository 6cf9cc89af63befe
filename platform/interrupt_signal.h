// The host's interrupt signal as the keyboard's Ctrl-C.
//
// When a program's input is not the terminal in raw mode (its standard
// input is a file or a pipe), the terminal turns Ctrl-C into SIGINT for the
// whole foreground process group instead of a key. While an
// interrupt_signal_as_break lives, that signal does not end the process:
// it is noted, and DOS's Ctrl-C check (file_system::check_ctrl_break, made
// by programs that poll and by writes to the console) takes it as a Ctrl-C
// typed, so the program's INT 23h routine decides, as for the key. A
// program arms it around work it must be able to stop in order.
#pragma once

#include <signal.h>

namespace platform {

class interrupt_signal_as_break {
  public:
    interrupt_signal_as_break();
    ~interrupt_signal_as_break();  // the handling before it comes back
    interrupt_signal_as_break(const interrupt_signal_as_break&) = delete;
    interrupt_signal_as_break& operator=(const interrupt_signal_as_break&) = delete;

  private:
    struct sigaction before_ {};
    bool armed_ = false;
};

// True once for the interrupt signals noted since the last call.
bool take_interrupt_signal();

}  // namespace platform
