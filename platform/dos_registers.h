// What every register adapter of the DOS and BIOS services does alike:
// strings out of memory, and results into AX and the carry flag.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cpu.h"
#include "platform/dos_error.h"
#include "platform/memory.h"

namespace platform {

inline constexpr uint16_t path_limit = 128;  // the longest ASCIIZ path DOS reads
inline constexpr uint16_t long_path_limit = 260;  // the long-name calls' paths

inline std::string asciiz(const memory& mem, uint16_t segment, uint16_t offset,
                          uint16_t limit = path_limit) {
    std::string text;
    for (uint16_t i = 0; i < limit; ++i) {
        const char c = char(mem.read8(segment, uint16_t(offset + i)));
        if (c == '\0') break;
        text += c;
    }
    return text;
}

// `text` and its NUL at segment:offset, cut to `field` bytes with the NUL.
inline void put_asciiz(memory& mem, uint16_t segment, uint16_t offset, std::string text,
                       size_t field) {
    if (field == 0) return;
    text = text.substr(0, field - 1);
    text.push_back('\0');
    mem.copy_in(segment, offset,
                std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline void succeed(cpu_registers& r) {
    r.flags &= uint16_t(~cpu_flag::carry);
}

inline void fail(cpu_registers& r, uint16_t error) {
    r.ax = error;
    r.flags |= cpu_flag::carry;
}

// A service's dos_result into AX, or its error with carry.
template <class T>
void answer(cpu_registers& r, const dos_result<T>& result) {
    if (!result.ok()) return fail(r, result.error);
    r.ax = uint16_t(result.value);
    succeed(r);
}

inline void answer(cpu_registers& r, uint16_t error) {
    if (error != dos_error::none) return fail(r, error);
    succeed(r);
}

// AH=59h: what DOS says of an error besides its code.
struct extended_error {
    uint8_t error_class, action, locus;
};
extended_error extended_error_of(uint16_t error);

}  // namespace platform
