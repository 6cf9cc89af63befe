#include "platform/interrupt_signal.h"

namespace platform {

namespace {

volatile sig_atomic_t noted = 0;

void note_interrupt(int) {
    noted = 1;
}

}  // namespace

interrupt_signal_as_break::interrupt_signal_as_break() {
    struct sigaction noting {};
    noting.sa_handler = note_interrupt;
    sigemptyset(&noting.sa_mask);
    // Calls that wait (poll) still come back early with EINTR; reads and
    // writes on files go on.
    noting.sa_flags = SA_RESTART;
    noted = 0;
    armed_ = sigaction(SIGINT, &noting, &before_) == 0;
}

interrupt_signal_as_break::~interrupt_signal_as_break() {
    if (armed_) sigaction(SIGINT, &before_, nullptr);
    noted = 0;
}

bool take_interrupt_signal() {
    if (!noted) return false;
    noted = 0;
    return true;
}

}  // namespace platform
