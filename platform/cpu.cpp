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
// The deepest nesting of runs: DOS children within children, a program's
// own routines within its calls.
constexpr size_t max_depth = 24;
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

const unicorn_calls& loaded_unicorn() {
    const unicorn_calls* calls = unicorn();
    if (!calls) throw std::runtime_error("no x86 processor");
    return *calls;
}

}  // namespace

struct cpu::engine {
    memory& mem;
    const unicorn_calls& lib;
    uc_engine* uc = nullptr;
    uc_hook interrupt_hook{}, rom_hook{}, far_hook{}, return_hook{}, block_hook{};
    rom_services* services = nullptr;
    bool stopped = false;
    bool returned = false;
    bool slice_over = false;
    uint32_t blocks = 0;
    std::chrono::steady_clock::time_point slice_end;
    std::exception_ptr failure;

    explicit engine(memory& m) : mem(m), lib(loaded_unicorn()) {}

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

    // A far entry of the ROM: the caller's CS:IP is on the stack, no flags.
    void enter_far(uint16_t offset) {
        cpu_registers r = read();
        try {
            services->far_service(offset, r);
        } catch (...) {
            failure = std::current_exception();
            stop();
            return;
        }
        write_data_registers(r);
        write(UC_X86_REG_FLAGS, r.flags);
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
    static void on_far_entry(uc_engine*, uint64_t address, uint32_t, void* user) {
        static_cast<engine*>(user)->enter_far(uint16_t(address - rom_base));
    }
    static void on_return(uc_engine*, uint64_t, uint32_t, void* user) {
        auto& e = *static_cast<engine*>(user);
        e.returned = true;
        e.stop();
    }

    // A processor over `mem`, its hooks on this engine.
    void open() {
        if (lib.open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
            uc = nullptr;
            throw std::runtime_error("no x86 processor");
        }
        // The ROM is read-only to the programs, as a PC's is: a program
        // cannot take the services' entries away from the ones after it.
        const std::span<uint8_t> bytes = mem.bytes();
        const bool mapped =
            lib.mem_map_ptr(uc, 0, rom_base, UC_PROT_ALL, bytes.data()) == UC_ERR_OK &&
            lib.mem_map_ptr(uc, rom_base, rom_end - rom_base, UC_PROT_READ | UC_PROT_EXEC,
                            bytes.data() + rom_base) == UC_ERR_OK &&
            lib.mem_map_ptr(uc, rom_end, bytes.size() - rom_end, UC_PROT_ALL,
                            bytes.data() + rom_end) == UC_ERR_OK;
        if (!mapped) throw std::runtime_error("the address space cannot be mapped");
        lib.hook_add(uc, &interrupt_hook, UC_HOOK_INTR, reinterpret_cast<void*>(&on_interrupt),
                     this, 1, 0);
        lib.hook_add(uc, &rom_hook, UC_HOOK_CODE, reinterpret_cast<void*>(&on_rom_entry), this,
                     rom_base, rom_base + 0xFF);
        lib.hook_add(uc, &far_hook, UC_HOOK_CODE, reinterpret_cast<void*>(&on_far_entry), this,
                     rom_base + far_entries, rom_base + far_entries_end - 1);
        lib.hook_add(uc, &return_hook, UC_HOOK_CODE, reinterpret_cast<void*>(&on_return), this,
                     rom_base + return_offset, rom_base + return_offset);
        lib.hook_add(uc, &block_hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&on_block), this, 1,
                     0);
    }
    void forget(uint64_t from, uint64_t to) {
        lib.ctl(uc, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), from, to);
    }
    ~engine() {
        if (!uc) return;
        // The emulator frees what it keeps about the code it translated
        // (the map of a page's code, made when a program writes near it)
        // only as the code goes, not when the processor is closed.
        forget(0, memory::size_bytes);
        lib.close(uc);
    }
};

cpu::cpu(memory& mem) : mem_(mem) {
    // The emulator first: without it the memory stays as it was.
    acquire();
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
    if (depth_ == engines_.size()) {
        auto e = std::make_unique<engine>(mem_);
        e->open();
        engines_.push_back(std::move(e));
    }
    return *engines_[depth_];
}

void cpu::stop() {
    if (depth_ != 0) engines_[depth_ - 1]->stop();
}

void cpu::forget_code(uint32_t linear, uint32_t size) {
    if (size == 0) return;
    for (auto& e : engines_) e->forget(linear, uint64_t(linear) + size);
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
    // Each level costs a processor context: a program that keeps nesting
    // (a routine that never comes back, called again and again) is stopped.
    if (depth_ >= max_depth) {
        last = start;
        return cpu_stop::fault;
    }
    engine& e = acquire();
    // The level is left however the run ends; what an inner run wrote
    // (a child loaded, a handler's data) is code the outer ones must
    // translate afresh. The ROM never changes, and the outer level stands
    // in it.
    ++depth_;
    struct level {
        cpu& c;
        ~level() {
            --c.depth_;
            for (size_t i = 0; i < c.depth_; ++i) c.engines_[i]->forget(0, rom_base);
        }
    } leave{*this};
    // Whatever ran before, the memory has been written since.
    e.forget(0, memory::size_bytes);
    e.services = &services;
    e.stopped = false;
    e.returned = false;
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
        if (e.returned) {
            why = cpu_stop::returned;
            break;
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
        if (services.break_pending(last)) {
            why = cpu_stop::break_requested;
            break;
        }
        at = memory::linear(last.cs, last.ip);
    }
    e.services = nullptr;
    return why;
}

}  // namespace platform
