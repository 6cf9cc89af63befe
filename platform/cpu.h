// The x86 processor DOS programs run on: the shell's own real-mode
// processor (cpu_core.h) whose memory is the machine's own address space,
// so the program, the shell and the platform see one memory.
//
// Interrupts go through the vector table at 0000:0000 as on a PC: INT n
// pushes the flags and the return address and jumps where the vector
// points, so a program may hook a vector and chain to the old entry. Every
// vector starts out pointing at the platform's "ROM": one IRET per vector
// at F000:n, and when the CPU reaches one, the platform's service for that
// vector runs in C++ before the IRET takes the program back. The rest of
// the ROM segment is filled with invalid instructions, so a jump into it
// stops the program instead of running whatever lies there.
//
// A run may start another inside a service: EXEC of a DOS child, or DOS
// calling the program's own INT 23h or 24h handler. Each level of such
// nesting runs on a processor context of its own over the same memory, and
// the outer one goes on where it stood when the inner run is over.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class memory;

// The register file as the services see it.
struct cpu_registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
    uint16_t cs = 0, ds = 0, es = 0, ss = 0, ip = 0, flags = 0x0202;
    // The upper halves of EAX, EBX, ECX and EDX, for the few services
    // that answer in 32 bits (XMS 88h-8Fh); the others leave them be.
    uint16_t eax_high = 0, ebx_high = 0, ecx_high = 0, edx_high = 0;

    uint32_t eax() const { return uint32_t(eax_high) << 16 | ax; }
    uint32_t ebx() const { return uint32_t(ebx_high) << 16 | bx; }
    uint32_t ecx() const { return uint32_t(ecx_high) << 16 | cx; }
    uint32_t edx() const { return uint32_t(edx_high) << 16 | dx; }
    void set_eax(uint32_t v) { ax = uint16_t(v), eax_high = uint16_t(v >> 16); }
    void set_ebx(uint32_t v) { bx = uint16_t(v), ebx_high = uint16_t(v >> 16); }
    void set_ecx(uint32_t v) { cx = uint16_t(v), ecx_high = uint16_t(v >> 16); }
    void set_edx(uint32_t v) { dx = uint16_t(v), edx_high = uint16_t(v >> 16); }

    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t al() const { return uint8_t(ax); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t bl() const { return uint8_t(bx); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
};

namespace cpu_flag {
inline constexpr uint16_t carry = 0x0001;
inline constexpr uint16_t zero = 0x0040;
inline constexpr uint16_t trap = 0x0100;
inline constexpr uint16_t interrupt = 0x0200;
}  // namespace cpu_flag

// The segment of the platform's ROM entries.
inline constexpr uint16_t rom_segment = 0xF000;

// What the ROM entries do. `r` holds the registers at the entry, `r.flags`
// the flags the program's INT pushed: what the service leaves there is
// what the program sees after the IRET.
class rom_services {
  public:
    virtual ~rom_services() = default;
    virtual void service(uint8_t vector, cpu_registers& r) = 0;
    // A far CALL reached one of the ROM's far entries (F000:0100 to
    // F000:010F, the XMS driver's among them): the RETF there follows, and
    // what the service leaves in `r`, flags included, is what the caller
    // sees.
    virtual void far_service(uint16_t offset, cpu_registers& r) = 0;
    // Asked between slices of the run, `at` where the program stands: true
    // stops it (Ctrl-Break).
    virtual bool break_pending(const cpu_registers& at) = 0;
};

// Why `cpu::run` came back.
enum class cpu_stop : uint8_t {
    ended,            // a service called `cpu::stop`
    break_requested,  // `break_pending` answered true between two slices
    invalid_opcode,   // the program ran into an instruction the CPU has not
    fault,            // any other processor fault (a failed memory access, ...)
    returned,         // a routine `call` ran came back to the platform
};

class cpu {
  public:
    // A processor over `mem`; fills the ROM and points every vector at its
    // ROM entry.
    explicit cpu(memory& mem);
    ~cpu();
    cpu(const cpu&) = delete;
    cpu& operator=(const cpu&) = delete;

    // Runs from `start` until a service stops it or a fault does. Between
    // slices of a few milliseconds the services' `break_pending` is asked,
    // so a program that never calls DOS can still be stopped. On return
    // `last` holds the registers where the program stood. An exception a
    // service throws ends the run and goes on from here.
    cpu_stop run(const cpu_registers& start, rom_services& services, cpu_registers& last);
    // Calls the interrupt routine at `segment:offset` the way INT calls it:
    // the flags and a return address into the ROM pushed on `r.ss:r.sp`,
    // then a run until the routine comes back there (`returned`; `r` then
    // holds the registers as it left them, IRET or RETF) or stops in
    // another way.
    cpu_stop call(uint16_t segment, uint16_t offset, cpu_registers& r, rom_services& services);
    // True while a run is under way (a service is being served).
    bool running() const { return depth_ != 0; }
    // Ends the innermost `run` after the current service.
    void stop();
    // The vector table entry of `vector` for the ROM's own service.
    static uint16_t rom_offset(uint8_t vector) { return vector; }
    // The ROM's far entries, each a RETF.
    static constexpr uint16_t far_entries = 0x100, far_entries_end = 0x110;
    // Where a routine `call` runs returns to.
    static constexpr uint16_t return_offset = 0x120;

  private:
    struct engine;
    engine& acquire();
    memory& mem_;
    // One context per level of nesting, made when first needed.
    std::vector<std::unique_ptr<engine>> engines_;
    size_t depth_ = 0;
};

}  // namespace platform
