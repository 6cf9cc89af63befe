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

class multiplex {
public:
    installable_command_extension* installable_commands = nullptr;
};

}  // namespace platform
