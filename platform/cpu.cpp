#include "platform/cpu.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <array>
#include <chrono>
#include <exception>
#include <span>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/memory.h"

namespace platform {

namespace {

constexpr uint32_t rom_base = uint32_t(rom_segment) << 4;
constexpr uint32_t rom_end = 0x100000;
// How long the CPU runs before the break test: short enough that Ctrl-C
// feels immediate, long enough that the test costs nothing. The clock is
// read once every so many translated blocks, in the CPU's own thread.
constexpr auto slice_length = std::chrono::milliseconds(20);
constexpr uint32_t blocks_between_clock_reads = 0x4000;
// An address the CPU never reaches: the run ends only by a stop or a fault.
constexpr uint64_t no_end_address = 0x200000;

// The register file in the order of `cpu_registers`.
constexpr std::array<int, 14> register_ids{
    UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX,   UC_X86_REG_SI,
    UC_X86_REG_DI, UC_X86_REG_BP, UC_X86_REG_SP, UC_X86_REG_CS,   UC_X86_REG_DS,
    UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_IP, UC_X86_REG_FLAGS};

// The emulator's library, loaded the first time a DOS program runs: a
// large library whose loading would otherwise cost every start of the
// shell and of the downloader a few milliseconds, whether they run a DOS
// program or not.
struct unicorn_calls {
    decltype(&::uc_open) open;
    decltype(&::uc_close) close;
    decltype(&::uc_mem_map_ptr) mem_map_ptr;
    decltype(&::uc_hook_add) hook_add;
    decltype(&::uc_emu_start) emu_start;
    decltype(&::uc_emu_stop) emu_stop;
    decltype(&::uc_reg_read) reg_read;
    decltype(&::uc_reg_write) reg_write;
    decltype(&::uc_ctl) ctl;
};

// nullptr when the library (of the major version the header describes)
// cannot be loaded.
const unicorn_calls* unicorn() {
    static const std::optional<unicorn_calls> calls = []() -> std::optional<unicorn_calls> {
        const std::string name = "libunicorn.so." + std::to_string(UC_API_MAJOR);
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) return std::nullopt;
        unicorn_calls c{};
        bool complete = true;
        auto take = [&](auto& call, const char* symbol) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, symbol));
            complete = complete && call != nullptr;
        };
        take(c.open, "uc_open");
        take(c.close, "uc_close");
        take(c.mem_map_ptr, "uc_mem_map_ptr");
        take(c.hook_add, "uc_hook_add");
        take(c.emu_start, "uc_emu_start");
        take(c.emu_stop, "uc_emu_stop");
        take(c.reg_read, "uc_reg_read");
        take(c.reg_write, "uc_reg_write");
        take(c.ctl, "uc_ctl");
        if (!complete) return std::nullopt;
        return c;
    }();
    return calls ? &*calls : nullptr;
}

}  // namespace

struct cpu::engine {
    memory& mem;
    const unicorn_calls& lib;
    uc_engine* uc = nullptr;
    uc_hook interrupt_hook{}, rom_hook{}, block_hook{};
    rom_services* services = nullptr;
    bool stopped = false;
    bool slice_over = false;
    uint32_t blocks = 0;
    std::chrono::steady_clock::time_point slice_end;
    std::exception_ptr failure;

    engine(memory& m, const unicorn_calls& calls) : mem(m), lib(calls) {}

    cpu_registers read() {
        cpu_registers r;
        std::array<uint16_t*, 14> fields{&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.bp,
                                         &r.sp, &r.cs, &r.ds, &r.es, &r.ss, &r.ip, &r.flags};
        for (size_t i = 0; i < fields.size(); ++i) {
            uint32_t v = 0;
            lib.reg_read(uc, register_ids[i], &v);
            *fields[i] = uint16_t(v);
        }
        return r;
    }

    // Writes the general and data segment registers; CS:IP and SS:SP stay
    // with the CPU, which moves them itself.
    void write_data_registers(const cpu_registers& r) {
        const std::array<std::pair<int, uint16_t>, 9> values{{{UC_X86_REG_AX, r.ax},
                                                              {UC_X86_REG_BX, r.bx},
                                                              {UC_X86_REG_CX, r.cx},
                                                              {UC_X86_REG_DX, r.dx},
                                                              {UC_X86_REG_SI, r.si},
                                                              {UC_X86_REG_DI, r.di},
                                                              {UC_X86_REG_BP, r.bp},
                                                              {UC_X86_REG_DS, r.ds},
                                                              {UC_X86_REG_ES, r.es}}};
        for (const auto& [id, value] : values) {
            uint32_t v = value;
            lib.reg_write(uc, id, &v);
        }
    }

    void write(int id, uint16_t value) {
        uint32_t v = value;
        lib.reg_write(uc, id, &v);
    }

    // INT n (or a processor exception) as a real-mode CPU takes it: flags,
    // CS and IP on the stack, IF and TF cleared, on at the vector.
    void take_interrupt(uint8_t vector) {
        const cpu_registers r = read();
        uint16_t sp = r.sp;
        for (uint16_t word : {r.flags, r.cs, r.ip}) {
            sp = uint16_t(sp - 2);
            mem.write16(r.ss, sp, word);
        }
        write(UC_X86_REG_SP, sp);
        write(UC_X86_REG_FLAGS, uint16_t(r.flags & ~(cpu_flag::interrupt | cpu_flag::trap)));
        write(UC_X86_REG_CS, mem.read16(0, uint16_t(vector * 4 + 2)));
        write(UC_X86_REG_IP, mem.read16(0, uint16_t(vector * 4)));
    }

    // The CPU reached the ROM entry of `vector`; the IRET there follows.
    void enter_rom(uint8_t vector) {
        cpu_registers r = read();
        const uint16_t flags_at = uint16_t(r.sp + 4);
        r.flags = mem.read16(r.ss, flags_at);
        try {
            services->service(vector, r);
        } catch (...) {
            failure = std::current_exception();
            stop();
            return;
        }
        write_data_registers(r);
        mem.write16(r.ss, flags_at, r.flags);
    }

    void stop() {
        stopped = true;
        lib.emu_stop(uc);
    }

    void count_block() {
        if (++blocks < blocks_between_clock_reads) return;
        blocks = 0;
        if (std::chrono::steady_clock::now() < slice_end) return;
        slice_over = true;
        lib.emu_stop(uc);
        // A stop asked from a block hook is seen only when the CPU leaves
        // its chain of blocks, which a tight loop never does: writing the
        // instruction pointer (to where it stands) makes it leave.
        uint32_t ip = 0;
        lib.reg_read(uc, UC_X86_REG_EIP, &ip);
        lib.reg_write(uc, UC_X86_REG_EIP, &ip);
    }

    static void on_block(uc_engine*, uint64_t, uint32_t, void* user) {
        static_cast<engine*>(user)->count_block();
    }
    static void on_interrupt(uc_engine*, uint32_t number, void* user) {
        static_cast<engine*>(user)->take_interrupt(uint8_t(number));
    }
    static void on_rom_entry(uc_engine*, uint64_t address, uint32_t, void* user) {
        static_cast<engine*>(user)->enter_rom(uint8_t(address - rom_base));
    }
};

namespace {

const unicorn_calls& loaded_unicorn() {
    const unicorn_calls* calls = unicorn();
    if (!calls) throw std::runtime_error("no x86 processor");
    return *calls;
}

}  // namespace

cpu::cpu(memory& mem) : engine_(std::make_unique<engine>(mem, loaded_unicorn())) {
    engine& e = *engine_;
    const unicorn_calls& lib = e.lib;
    if (lib.open(UC_ARCH_X86, UC_MODE_16, &e.uc) != UC_ERR_OK) {
        throw std::runtime_error("no x86 processor");
    }
    const std::span<uint8_t> bytes = mem.bytes();
    if (lib.mem_map_ptr(e.uc, 0, bytes.size(), UC_PROT_ALL, bytes.data()) != UC_ERR_OK) {
        lib.close(e.uc);
        throw std::runtime_error("the address space cannot be mapped");
    }
    // The ROM: an IRET per vector, then UD2 wherever else a jump may land.
    for (uint32_t a = rom_base; a < rom_end; a += 2) {
        bytes[a] = 0x0F;
        bytes[a + 1] = 0x0B;
    }
    for (unsigned v = 0; v < 256; ++v) {
        bytes[rom_base + rom_offset(uint8_t(v))] = 0xCF;
        mem.write16(0, uint16_t(v * 4), rom_offset(uint8_t(v)));
        mem.write16(0, uint16_t(v * 4 + 2), rom_segment);
    }
    lib.hook_add(e.uc, &e.interrupt_hook, UC_HOOK_INTR,
                reinterpret_cast<void*>(&engine::on_interrupt), &e, 1, 0);
    lib.hook_add(e.uc, &e.rom_hook, UC_HOOK_CODE, reinterpret_cast<void*>(&engine::on_rom_entry), &e,
                rom_base, rom_base + 0xFF);
    lib.hook_add(e.uc, &e.block_hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&engine::on_block), &e,
                1, 0);
}

cpu::~cpu() {
    engine_->lib.close(engine_->uc);
}

void cpu::stop() {
    engine_->stop();
}

void cpu::forget_code(uint32_t linear, uint32_t size) {
    if (size != 0) {
        engine_->lib.ctl(engine_->uc, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), uint64_t(linear),
                         uint64_t(linear) + size);
    }
}

cpu_stop cpu::run(const cpu_registers& start, rom_services& services, cpu_registers& last) {
    engine& e = *engine_;
    // Whatever ran before, the memory has been written since.
    forget_code(0, memory::size_bytes);
    e.services = &services;
    e.stopped = false;
    e.failure = nullptr;
    e.write_data_registers(start);
    e.write(UC_X86_REG_SS, start.ss);
    e.write(UC_X86_REG_SP, start.sp);
    e.write(UC_X86_REG_FLAGS, start.flags);
    e.write(UC_X86_REG_CS, start.cs);
    uint64_t at = memory::linear(start.cs, start.ip);
    cpu_stop why = cpu_stop::ended;
    for (;;) {
        e.slice_over = false;
        e.slice_end = std::chrono::steady_clock::now() + slice_length;
        const uc_err err = e.lib.emu_start(e.uc, at, no_end_address, 0, 0);
        last = e.read();
        if (e.failure) {
            e.services = nullptr;
            std::rethrow_exception(std::exchange(e.failure, nullptr));
        }
        if (err == UC_ERR_INSN_INVALID) {
            why = cpu_stop::invalid_opcode;
            break;
        }
        if (err != UC_ERR_OK) {
            why = cpu_stop::fault;
            break;
        }
        if (e.stopped) break;
        // The slice ran out (or a HLT waited): the program goes on where it
        // stands unless the user asked it to stop.
        if (services.break_pending()) {
            why = cpu_stop::break_requested;
            break;
        }
        at = memory::linear(last.cs, last.ip);
    }
    e.services = nullptr;
    return why;
}

}  // namespace platform
