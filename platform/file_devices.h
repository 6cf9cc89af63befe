// The character devices a DOS name can open (CON, NUL, AUX, COM1-4, PRN,
// LPT1-3, CLOCK$), their driver headers, and the CON device's keyboard
// line: cooked reads are typed and edited a line at a time with echo, the
// way DOS's console driver hands them out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_error.h"
#include "platform/interrupt_vectors.h"

namespace platform {

class clock;
class console;
class memory;

enum class device_kind : uint8_t { console, null, printer, serial, clock };

struct device_type {
    const char* name;  // as DOS reports it, upper case
    device_kind kind;
    uint16_t info;  // IOCTL device information of a fresh open
    // Printers and serial ports write to the host file set for this name
    // (PRN is LPT1, AUX is COM1); with none set they go nowhere.
    const char* target;
    uint16_t header_offset;  // of its driver header, in device_header::segment
};

// The device a path component names, whatever its case, extension or
// closing colon ("con", "CON:", "NUL.TXT"), or nullptr.
const device_type* find_device(std::string_view component);

// Writes the driver headers of the devices into DOS memory.
void write_device_headers(memory& mem);

// The six bytes CLOCK$ reads and writes: days since 1 January 1980,
// minutes, hours, hundredths, seconds.
std::array<uint8_t, 6> clock_record(const clock& c);
// Sets the DOS clock from such a record; false when it holds no valid time.
bool set_clock_from_record(clock& c, std::span<const uint8_t, 6> record);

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
    // True once after a cooked read ended by Ctrl-C or Ctrl-Break, for the
    // caller to raise INT 23h.
    bool take_break() { return std::exchange(break_seen_, false); }

private:
    void collect_line(console& con);

    std::string pending_;            // bytes of the current line not read yet
    bool extended_pending_ = false;  // raw mode: the scan code of an extended key is due
    uint8_t scan_code_ = 0;
    bool break_seen_ = false;
};

}  // namespace platform
