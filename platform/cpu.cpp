#include "platform/cpu.h"

#include <chrono>
#include <span>
#include <thread>

#include "platform/cpu_core.h"
#include "platform/memory.h"

namespace platform {

namespace {

// The ROM the processor keeps programs from writing is the one the
// services live in.
constexpr uint32_t rom_base = cpu_core::rom_base, rom_end = cpu_core::rom_end;
static_assert(rom_base == uint32_t(rom_segment) << 4);
// How long the CPU runs before the break test: short enough that Ctrl-C
// feels immediate, long enough that the test costs nothing. The clock is
// read once every so many instructions.
constexpr auto slice_length = std::chrono::milliseconds(20);
constexpr uint64_t instructions_between_clock_reads = 0x4000;
// What a HLT waits: the program goes on after it, but a `hlt; jmp` loop
// does not keep a core busy.
constexpr auto halt_pause = std::chrono::milliseconds(1);
// The deepest nesting of runs: DOS children within children, a program's
// own routines within its calls.
constexpr size_t max_depth = 24;

}  // namespace

struct cpu::engine {
    memory& mem;
    cpu_core core;
    rom_services* services = nullptr;
    bool stopped = false;

    explicit engine(memory& m) : mem(m), core(m.bytes()) {}

    cpu_registers read() const {
        cpu_registers r;
        r.set_eax(core.reg32(cpu_reg::eax));
        r.set_ebx(core.reg32(cpu_reg::ebx));
        r.set_ecx(core.reg32(cpu_reg::ecx));
        r.set_edx(core.reg32(cpu_reg::edx));
        r.si = core.reg16(cpu_reg::esi);
        r.di = core.reg16(cpu_reg::edi);
        r.bp = core.reg16(cpu_reg::ebp);
        r.sp = core.reg16(cpu_reg::esp);
        r.cs = core.segment(cpu_seg::cs);
        r.ds = core.segment(cpu_seg::ds);
        r.es = core.segment(cpu_seg::es);
        r.ss = core.segment(cpu_seg::ss);
        r.ip = core.ip();
        r.flags = core.flags();
        return r;
    }

    // What a service may change: the general registers (EAX to EDX whole,
    // the others' low halves) and the data segments; CS:IP and SS:SP move
    // with the program.
    void write_data_registers(const cpu_registers& r) {
        core.set_reg32(cpu_reg::eax, r.eax());
        core.set_reg32(cpu_reg::ebx, r.ebx());
        core.set_reg32(cpu_reg::ecx, r.ecx());
        core.set_reg32(cpu_reg::edx, r.edx());
        core.set_reg16(cpu_reg::esi, r.si);
        core.set_reg16(cpu_reg::edi, r.di);
        core.set_reg16(cpu_reg::ebp, r.bp);
        core.set_segment(cpu_seg::ds, r.ds);
        core.set_segment(cpu_seg::es, r.es);
    }

    void start_at(const cpu_registers& r) {
        for (uint8_t i = 0; i < 8; ++i) core.set_reg32(i, 0);
        write_data_registers(r);
        core.set_reg16(cpu_reg::esp, r.sp);
        core.set_segment(cpu_seg::ss, r.ss);
        core.set_segment(cpu_seg::cs, r.cs);
        core.set_segment(cpu_seg::fs, 0);
        core.set_segment(cpu_seg::gs, 0);
        core.set_ip(r.ip);
        core.set_eflags(r.flags);
    }

    // The CPU reached the ROM entry of `vector`; the IRET there follows.
    void enter_rom(uint8_t vector) {
        cpu_registers r = read();
        const uint16_t flags_at = uint16_t(r.sp + 4);
        r.flags = mem.read16(r.ss, flags_at);
        services->service(vector, r);
        write_data_registers(r);
        mem.write16(r.ss, flags_at, r.flags);
    }

    // A far entry of the ROM: the caller's CS:IP is on the stack, no flags.
    void enter_far(uint16_t offset) {
        cpu_registers r = read();
        services->far_service(offset, r);
        write_data_registers(r);
        core.set_flags(r.flags);
    }
};

cpu::cpu(memory& mem) : mem_(mem) {
    // The ROM: an IRET per vector, the return point of `call`, then UD2
    // wherever else a jump may land.
    const std::span<uint8_t> bytes = mem.bytes();
    for (uint32_t a = rom_base; a < rom_end; a += 2) {
        bytes[a] = 0x0F;
        bytes[a + 1] = 0x0B;
    }
    for (unsigned v = 0; v < 256; ++v) {
        bytes[rom_base + rom_offset(uint8_t(v))] = 0xCF;
        mem.write16(0, uint16_t(v * 4), rom_offset(uint8_t(v)));
        mem.write16(0, uint16_t(v * 4 + 2), rom_segment);
    }
    for (uint32_t a = far_entries; a < far_entries_end; ++a) bytes[rom_base + a] = 0xCB;
    bytes[rom_base + return_offset] = 0x90;
}

cpu::~cpu() = default;

cpu::engine& cpu::acquire() {
    if (depth_ == engines_.size()) engines_.push_back(std::make_unique<engine>(mem_));
    return *engines_[depth_];
}

void cpu::stop() {
    if (depth_ != 0) engines_[depth_ - 1]->stopped = true;
}

cpu_stop cpu::call(uint16_t segment, uint16_t offset, cpu_registers& r, rom_services& services) {
    cpu_registers start = r;
    for (uint16_t word : {r.flags, rom_segment, return_offset}) {
        start.sp = uint16_t(start.sp - 2);
        mem_.write16(start.ss, start.sp, word);
    }
    start.flags = uint16_t(r.flags & ~(cpu_flag::interrupt | cpu_flag::trap));
    start.cs = segment;
    start.ip = offset;
    return run(start, services, r);
}

cpu_stop cpu::run(const cpu_registers& start, rom_services& services, cpu_registers& last) {
    // Each level costs a processor of its own: a program that keeps
    // nesting (a routine that never comes back, called again and again)
    // is stopped.
    if (depth_ >= max_depth) {
        last = start;
        return cpu_stop::fault;
    }
    engine& e = acquire();
    // The level is left however the run ends, an exception from a service
    // included.
    ++depth_;
    struct level {
        cpu& c;
        ~level() { --c.depth_; }
    } leave{*this};
    e.services = &services;
    e.stopped = false;
    e.start_at(start);
    cpu_core& core = e.core;
    bool from_rom = false;
    for (;;) {
        const auto slice_end = std::chrono::steady_clock::now() + slice_length;
        bool slice_over = false;
        while (!slice_over) {
            const core_stop why = core.run(instructions_between_clock_reads, from_rom);
            from_rom = false;
            switch (why) {
                case core_stop::limit:
                    slice_over = std::chrono::steady_clock::now() >= slice_end;
                    break;
                case core_stop::halted:
                    std::this_thread::sleep_for(halt_pause);
                    slice_over = true;
                    break;
                case core_stop::invalid_opcode:
                    last = e.read();
                    return cpu_stop::invalid_opcode;
                case core_stop::fault:
                    last = e.read();
                    return cpu_stop::fault;
                case core_stop::rom: {
                    const uint32_t at = memory::linear(core.segment(cpu_seg::cs), core.ip());
                    const uint32_t offset = at - rom_base;
                    if (offset < 0x100) {
                        e.enter_rom(uint8_t(offset));
                    } else if (offset >= far_entries && offset < far_entries_end) {
                        e.enter_far(uint16_t(offset));
                    } else if (offset == return_offset) {
                        last = e.read();
                        return cpu_stop::returned;
                    } else {
                        // The rest of the ROM holds UD2.
                        last = e.read();
                        return cpu_stop::invalid_opcode;
                    }
                    if (e.stopped) {
                        last = e.read();
                        return cpu_stop::ended;
                    }
                    // The entry's IRET or RETF runs next. A program that
                    // keeps calling the ROM (a BOUND or INT 5 in a loop)
                    // still ends its slices.
                    from_rom = true;
                    slice_over = std::chrono::steady_clock::now() >= slice_end;
                    break;
                }
            }
        }
        // The slice ran out (or a HLT waited): the program goes on where it
        // stands unless the user asked it to stop.
        last = e.read();
        if (services.break_pending(last)) return cpu_stop::break_requested;
    }
}

}  // namespace platform
