#include "platform/console_input.h"

#include "platform/machine.h"

namespace platform {

std::optional<uint16_t> direct_console_input(machine& m) {
    // The keyboard when handle 0 is CON itself; a device CTTY put there
    // gives its bytes, as a redirected file does.
    if (m.files().is_console(0)) {
        auto k = m.con().read_key();
        if (!k) return std::nullopt;
        uint8_t ch = uint8_t(*k);
        uint8_t scan = uint8_t(*k >> 8);
        if (ch == 0) {
            if (scan == 0) return uint16_t(0x03);  // Ctrl-Break reads as Ctrl-C
            return uint16_t(0x100 + scan);
        }
        if (ch == 0xE0 && scan != 0) return uint16_t(0x100 + scan);  // grey keys
        return ch;
    }
    uint8_t byte = 0;
    auto r = m.files().read(0, std::span(&byte, 1));
    if (!r.ok() || r.value == 0) return std::nullopt;
    return byte;
}

std::optional<uint16_t> flush_and_direct_console_input(machine& m) {
    // Only a keyboard's keys typed ahead are dropped: the bytes of a pipe
    // are the input itself, the next commands among them.
    if (m.files().is_console(0) && m.con().input_is_keyboard()) {
        while (m.con().key_ready()) m.con().read_key();
    }
    return direct_console_input(m);
}

}  // namespace platform
