#include "platform/interrupt_vectors.h"

#include <csignal>
#include <cstdlib>

namespace platform {

void interrupt_vectors::raise(uint8_t number, registers& r) {
    if (interrupt_handler* h = table_[number]) h->call(r);
}

bool interrupt_vectors::raise_ctrl_break() {
    registers r;
    r.carry = false;
    raise(vector::ctrl_break, r);
    return r.carry;
}

critical_action interrupt_vectors::raise_critical_error(const critical_error& e) {
    if (points_at_iret(vector::critical_error)) return critical_action::fail;
    registers r;
    uint8_t ah = uint8_t(uint8_t(e.area) << 1) | critical_flags::fail_allowed |
                 critical_flags::retry_allowed | critical_flags::ignore_allowed;
    if (e.write) ah |= critical_flags::write;
    if (e.device) ah |= critical_flags::not_disk;
    r.ax = uint16_t(ah << 8 | e.drive);
    r.di = e.code;
    r.bp = e.header_segment;
    r.si = e.header_offset;
    raise(vector::critical_error, r);
    switch (r.al()) {
        case uint8_t(critical_action::ignore):
            return critical_action::ignore;
        case uint8_t(critical_action::retry):
            return critical_action::retry;
        case uint8_t(critical_action::abort):
            terminate_program(0, termination::critical_error);
        default:
            // Fail, and anything DOS does not know, fails the call.
            return critical_action::fail;
    }
}

void interrupt_vectors::terminate_program(uint8_t code, uint8_t type) {
    registers r;
    r.ax = uint16_t(type << 8 | code);
    raise(vector::terminate, r);
    // The host parent reads a Ctrl-C end the way it reads any host
    // program's: death by SIGINT. An end after a critical error must not
    // look like success to it.
    if (type == termination::ctrl_c) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    std::exit(type == termination::critical_error ? 255 : code);
}

}  // namespace platform
