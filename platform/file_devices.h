// The character devices a DOS name can open, and the CON device's
// keyboard line: cooked reads are typed and edited a line at a time with
// echo, the way DOS's console driver hands them out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

class console;

enum class device_kind : uint8_t { console, null };

struct device_type {
    const char* name;  // as DOS reports it, upper case
    device_kind kind;
    uint16_t info;  // IOCTL device information of a fresh open
};

// The device a path component names, whatever its case, extension or
// closing colon ("con", "CON:", "NUL.TXT"), or nullptr.
const device_type* find_device(std::string_view component);

// The keyboard side of CON. Cooked reads collect one line with echo and
// editing (Backspace, Esc), ended by Enter (which gives CR LF) and handed
// out over as many reads as the caller needs; Ctrl-Z or the end of input
// ends it without CR LF, and at the start of a line reads 0 bytes; Ctrl-C
// abandons the line and the read gives nothing. Raw reads take keys as they
// come, without echo.
class console_line {
public:
    // The longest line, CR and LF included, as DOS's console buffer holds.
    static constexpr size_t capacity = 128;

    uint16_t read(console& con, std::span<uint8_t> buffer, bool raw);

private:
    void collect_line(console& con);

    std::string pending_;            // bytes of the current line not read yet
    bool extended_pending_ = false;  // raw mode: the scan code of an extended key is due
    uint8_t scan_code_ = 0;
};

}  // namespace platform
