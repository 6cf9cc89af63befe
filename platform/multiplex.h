// The DOS multiplex interrupt (INT 2Fh): the hooks resident programs
// install. Absent by default; tests install their own.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The installable-command exchange (AX=AE00h query, AE01h execute) over a
// 515-byte record: capacity FFh, line length, the line (256 bytes, CR,
// NUL), FFh, name length, the upper-case name padded with blanks.
using installable_command_record = std::array<uint8_t, 515>;

class installable_command_extension {
public:
    virtual ~installable_command_extension() = default;
    // AE00h: FFh when the extension owns the command.
    virtual uint8_t query(installable_command_record& record) = 0;
    // AE01h: a name length of 0 afterwards means the command was run.
    virtual void execute(installable_command_record& record) = 0;
};

// A resident APPEND: the state word of AX=B706h/B707h, bit 0 set while
// it searches the appended directories.
class append_program {
public:
    virtual ~append_program() = default;
    virtual uint16_t state() = 0;                 // B706h: BX
    virtual void set_state(uint16_t state) = 0;  // B707h: BX
};

class multiplex {
public:
    installable_command_extension* installable_commands = nullptr;
    append_program* append = nullptr;

    // AX=B700h: AL FFh when APPEND is installed, else 0.
    uint8_t append_installed() const { return append ? 0xFF : 0x00; }
    // AX=B706h: the state in BX (0 when APPEND is absent).
    uint16_t append_state() const { return append ? append->state() : 0; }
    // AX=B707h: sets the state from BX.
    void set_append_state(uint16_t state) {
        if (append) append->set_state(state);
    }
};

}  // namespace platform
