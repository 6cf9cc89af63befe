// The interrupts DOS calls back into the running program: the terminate
// address (INT 22h), Ctrl-Break (INT 23h), the critical error (INT 24h),
// the idle call (INT 28h) and the command-processor back door (INT 2Eh).
//
// Each vector holds a handler object the program installs (INT 21h AH=25h)
// or nothing, which stands for DOS's default entry: a bare IRET, which
// returns with the registers as they were.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The registers a handler sees and may change.
struct registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    bool carry = false;

    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t al() const { return uint8_t(ax); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
};

class interrupt_handler {
  public:
    virtual ~interrupt_handler() = default;
    virtual void call(registers& r) = 0;
};

namespace vector {
inline constexpr uint8_t terminate = 0x22;
inline constexpr uint8_t ctrl_break = 0x23;
inline constexpr uint8_t critical_error = 0x24;
inline constexpr uint8_t idle = 0x28;
inline constexpr uint8_t command = 0x2E;
}  // namespace vector

// INT 24h entry: AH bit 0 a write (else a read), bits 1-2 the disk area,
// bits 3-5 Fail, Retry and Ignore allowed, bit 7 not a disk error; AL the
// drive (0 = A); DI low byte the error code; BP:SI the device header.
namespace critical_flags {
inline constexpr uint8_t write = 0x01;
inline constexpr uint8_t fail_allowed = 0x08;
inline constexpr uint8_t retry_allowed = 0x10;
inline constexpr uint8_t ignore_allowed = 0x20;
inline constexpr uint8_t not_disk = 0x80;
}  // namespace critical_flags

// The disk areas of AH bits 1-2.
enum class disk_area : uint8_t { dos = 0, fat = 1, root = 2, data = 3 };

// The error codes of DI; a DOS error code is 19 more than its critical code.
namespace critical_code {
inline constexpr uint8_t write_protected = 0x00;
inline constexpr uint8_t not_ready = 0x02;
inline constexpr uint8_t write_fault = 0x0A;
inline constexpr uint8_t read_fault = 0x0B;
}  // namespace critical_code

// What the program answers in AL.
enum class critical_action : uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };

// One critical error as a DOS service meets it.
struct critical_error {
    bool write = false;
    disk_area area = disk_area::data;
    uint8_t drive = 0;  // 0 = A; for a device error, the drive DOS was working on
    uint8_t code = 0;   // critical_code
    bool device = false;
    uint16_t header_segment = 0, header_offset = 0;  // the driver's device header
};

// The driver header BP:SI points at, where the character devices keep
// theirs in DOS memory (a chain, as the list of lists starts it): next driver (far), attribute word
// (bit 15 character device), strategy and interrupt entries, the 8-character name.
namespace device_header {
inline constexpr uint16_t segment = 0x0070;
inline constexpr uint16_t size = 18;
inline constexpr uint16_t attribute = 4;
inline constexpr uint16_t name = 0x0A;
inline constexpr uint16_t character_device = 0x8000;
// The header of the disk driver behind every drive.
inline constexpr uint16_t disk_offset = 0x0060;
}  // namespace device_header

// AH=4Dh termination types.
namespace termination {
inline constexpr uint8_t normal = 0;
inline constexpr uint8_t ctrl_c = 1;
inline constexpr uint8_t critical_error = 2;
inline constexpr uint8_t resident = 3;
}  // namespace termination

class interrupt_vectors {
  public:
    // AH=35h: the installed handler, nullptr for the IRET entry.
    interrupt_handler* get(uint8_t number) const { return table_[number]; }
    // AH=25h.
    void set(uint8_t number, interrupt_handler* handler) { table_[number] = handler; }
    // True when the vector leads to a bare IRET (byte CFh).
    bool points_at_iret(uint8_t number) const { return table_[number] == nullptr; }

    // Runs the handler of the vector; an IRET leaves the registers alone.
    void raise(uint8_t number, registers& r);

    // INT 23h during a DOS call: true when the handler asks DOS to end the
    // running program (it returned with carry set).
    bool raise_ctrl_break();

    // INT 24h with every answer allowed, and DOS's reading of the answer:
    // Ignore, Retry or Fail come back; Abort ends the running program
    // through its terminate address and does not return. With no handler
    // installed the error fails.
    critical_action raise_critical_error(const critical_error& e);

    // Ends the running program the way DOS does after an Abort or a
    // Ctrl-Break: through the terminate address (INT 22h, AL the return
    // code, AH the termination type). A program that installed none, or
    // whose routine comes back, ends its host process with the code.
    [[noreturn]] void terminate_program(uint8_t code, uint8_t type);

  private:
    std::array<interrupt_handler*, 256> table_{};
};

}  // namespace platform
