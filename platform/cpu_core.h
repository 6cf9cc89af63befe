// The x86 processor itself: an interpreter of real-mode code over the
// machine's address space, as a 486 without a coprocessor runs it (the
// 8086 set, the 186/286 real-mode additions, the 386/486 integer set with
// the operand- and address-size prefixes, 32-bit registers, FS and GS).
//
// It knows nothing of DOS: it runs until it has run the instructions it
// was given, reaches the ROM area at F0000h-FFFFFh (where the platform's
// services are), halts, or meets an instruction it has not or a fault.
// Interrupts and exceptions it takes itself, through the vector table at
// 0000:0000. No access ever leaves the 1 MiB + HMA array, whatever the
// code: linear addresses are segment * 16 + offset, at most 10FFEFh.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Register numbers as the instruction encoding has them.
namespace cpu_reg {
inline constexpr uint8_t eax = 0, ecx = 1, edx = 2, ebx = 3, esp = 4, ebp = 5, esi = 6,
                         edi = 7;
}
namespace cpu_seg {
inline constexpr uint8_t es = 0, cs = 1, ss = 2, ds = 3, fs = 4, gs = 5;
}

// Why `cpu_core::run` came back.
enum class core_stop : uint8_t {
    limit,           // it ran as many instructions as it was allowed
    rom,             // CS:IP leads into F0000h-FFFFFh; nothing run there
    halted,          // HLT; IP after it
    invalid_opcode,  // IP at the instruction
    fault,           // a general protection fault or a write into the ROM; IP at the instruction
};

class cpu_core {
  public:
    static constexpr uint32_t memory_size = 0x110000;
    static constexpr uint32_t rom_base = 0xF0000, rom_end = 0x100000;

    // Over `memory`, which must hold `memory_size` bytes; the registers as
    // a 486 comes out of reset, but CS:IP at 0000:0000.
    explicit cpu_core(std::span<uint8_t> memory);

    uint32_t reg32(uint8_t r) const { return regs_[r & 7]; }
    uint16_t reg16(uint8_t r) const { return uint16_t(regs_[r & 7]); }
    void set_reg32(uint8_t r, uint32_t v) { regs_[r & 7] = v; }
    // The low half; the high half stays.
    void set_reg16(uint8_t r, uint16_t v) { regs_[r & 7] = (regs_[r & 7] & 0xFFFF0000u) | v; }
    uint16_t segment(uint8_t s) const { return segs_[s]; }
    void set_segment(uint8_t s, uint16_t v) { load_segment(s, v); }
    uint16_t ip() const { return ip_; }
    void set_ip(uint16_t v) { ip_ = v; }
    uint32_t eflags() const;
    // The bits a 486 lets real-mode code change; bit 1 always set.
    void set_eflags(uint32_t v);
    uint16_t flags() const { return uint16_t(eflags()); }
    // The low 16 bits of EFLAGS, the upper ones kept.
    void set_flags(uint16_t v) { set_eflags((eflags() & 0xFFFF0000u) | v); }

    // Runs at most `limit` instructions (each repetition of a REP string
    // instruction counts as one). With `from_rom` the first instruction is
    // run even where it lies in the ROM area: the platform's IRET or RETF
    // behind a service it has just served.
    core_stop run(uint64_t limit, bool from_rom = false);
    // How many instructions the last `run` carried out.
    uint64_t executed() const { return executed_; }

  private:
    struct fault_raised {};

    // --- the state ---
    // The address space, reached as char8_t: unlike unsigned char, a store
    // through it cannot change the processor's own registers, so the
    // compiler need not read them again after each of the program's stores.
    char8_t* mem_;
    uint32_t regs_[8]{};
    uint16_t segs_[6]{};
    uint32_t base_[6]{};
    uint16_t ip_ = 0;
    uint32_t eflags_ = 0x0002;  // arithmetic flags stale while lazy_ != known
    bool retrace_ = false;      // what port 3DAh shows next
    uint64_t executed_ = 0;
    uint64_t repetitions_left_ = 0;  // what a REP may still run

    // The arithmetic flags, kept as the last operation that set them.
    enum lazy_op : uint8_t { known, add, adc, sub, sbb, logic, inc, dec, result };
    uint8_t lazy_ = known;
    uint32_t lf_res_ = 0, lf_a_ = 0, lf_b_ = 0, lf_sign_ = 0x80;
    // adc/sbb: the carry in; inc/dec: the carry they keep; result: CF, OF
    // << 1, AF << 2.
    uint32_t lf_aux_ = 0;

    // The bytes of the instruction being run where they wrap at the end of
    // the code segment, or lie in the ROM; room for the longest an
    // instruction can be fetched before its prefixes fault.
    char8_t window_[32]{};
    bool interrupted_ = false;  // the instruction raised an interrupt or exception

    // The instruction being run, as far as it is decoded. The run keeps it
    // in a local rather than in the object, so that the compiler can hold
    // the pointer to the code and the operand in registers instead of
    // storing them back at every byte fetched. A function the run does not
    // fold in (CORE_INLINE) gets the fields it needs by value.
    struct instruction {
        // IP of a byte of the code is its address less `origin`: the code
        // segment's base in memory, or where the window stands for it.
        uintptr_t origin = 0;
        const char8_t* pc = nullptr;  // the next byte; null after a far transfer (IP is `ip_`)
        const char8_t* start = nullptr;  // the first byte
        int8_t seg_override = -1;
        bool op32 = false, addr32 = false;
        uint8_t rep = 0;  // 0, 0xF2 or 0xF3
        // The ModRM operand.
        uint8_t mod = 0, reg = 0, rm = 0, ea_seg = 0;
        uint32_t ea_off = 0;
    };

    void load_segment(uint8_t s, uint16_t v) {
        segs_[s] = v;
        base_[s] = uint32_t(v) << 4;
    }

    // Points `in` at the instruction at CS:IP. false: the run stops
    // there, at the ROM.
    bool locate(instruction& in, bool from_rom, uintptr_t& fast_begin, uintptr_t& fast_span);
    // Runs the instruction at `in.pc`; `left` is what the run may still
    // carry out, for the repetitions of string instructions. true: `stop`
    // says why the run ends.
    bool execute(instruction& in, uint64_t& left, core_stop& stop);
    bool execute_0f(instruction& in, core_stop& stop);
    bool invalid_opcode(instruction& in, core_stop& stop);
    // One string instruction, repeated as its prefix says while the run's
    // budget lasts. true: the repetition goes on in the next run.
    template <class T> bool string_op(uint8_t op, uint8_t source, bool wide, uint8_t rep);

    static uint16_t ip_of(const instruction& in, const char8_t* at) {
        return uint16_t(uintptr_t(at) - in.origin);
    }
    // Where the instruction being run ends, so far as it has been fetched.
    static uint16_t next_ip(const instruction& in) { return ip_of(in, in.pc); }
    [[gnu::always_inline]] static uint8_t fetch8(instruction& in) { return uint8_t(*in.pc++); }
    [[gnu::always_inline]] static uint16_t fetch16(instruction& in) {
        const uint8_t lo = fetch8(in);
        return uint16_t(lo | fetch8(in) << 8);
    }
    [[gnu::always_inline]] static uint32_t fetch32(instruction& in) {
        const uint16_t lo = fetch16(in);
        return lo | uint32_t(fetch16(in)) << 16;
    }
    static uint32_t fetch_imm(instruction& in) { return in.op32 ? fetch32(in) : fetch16(in); }
    template <class T> static T fetch(instruction& in);
    // `rel` bytes from the end of the instruction, in its operand size.
    static uint32_t relative_target(const instruction& in, uint32_t rel) {
        return in.op32 ? next_ip(in) + rel : uint16_t(next_ip(in) + rel);
    }
    // A jump, call or return inside the code segment.
    void jump_near(instruction& in, uint32_t target);
    // One that loads CS as well.
    void jump_far(instruction& in, uint16_t segment, uint16_t offset) {
        ip_ = offset;
        load_segment(cpu_seg::cs, segment);
        in.pc = nullptr;
    }
    // An interrupt or exception the instruction raises, returning to
    // `return_ip`.
    void raise(instruction& in, uint8_t vector, uint16_t return_ip) {
        interrupt(vector, return_ip);
        in.pc = nullptr;
    }
    void decode_modrm(instruction& in);
    // The offset `n` bytes behind the ModRM operand's, in its address size.
    static uint32_t ea_plus(const instruction& in, uint32_t n) {
        return in.addr32 ? in.ea_off + n : uint16_t(in.ea_off + n);
    }
    static uint8_t data_segment(const instruction& in, uint8_t fallback) {
        return in.seg_override >= 0 ? uint8_t(in.seg_override) : fallback;
    }

    // Memory. `wide` offsets (32-bit addressing) past FFFFh fault; 16-bit
    // ones wrap inside the segment.
    template <class T> T read(uint8_t s, uint32_t off, bool wide);
    template <class T> void write(uint8_t s, uint32_t off, T v, bool wide);
    template <class T> T read_rm(const instruction& in);
    template <class T> void write_rm(const instruction& in, T v);
    template <class T> T get(uint8_t r) const;
    template <class T> void set(uint8_t r, T v);
    [[noreturn]] void fault() { throw fault_raised{}; }

    // The stack, 16-bit in real mode.
    void push16(uint16_t v);
    void push32(uint32_t v);
    uint16_t pop16();
    uint32_t pop32();
    void push_op(const instruction& in, uint32_t v) { in.op32 ? push32(v) : push16(uint16_t(v)); }
    uint32_t pop_op(const instruction& in) { return in.op32 ? pop32() : pop16(); }

    // Flags.
    void sync_flags();
    bool cf() const;
    bool zf() const { return lazy_ == known ? eflags_ & 0x40 : lf_res_ == 0; }
    bool sf() const { return lazy_ == known ? eflags_ & 0x80 : (lf_res_ & lf_sign_) != 0; }
    bool pf() const;
    bool of() const;
    bool af() const;
    bool condition(uint8_t cc) const;
    template <class T> void set_lazy(uint8_t op, T res, T a, T b, uint32_t aux = 0);
    template <class T> void set_result(T res, bool c, bool o, bool a = false) {
        set_lazy<T>(result, res, 0, 0, uint32_t(c) | uint32_t(o) << 1 | uint32_t(a) << 2);
    }
    void set_flag(uint32_t bit, bool on) {
        sync_flags();
        eflags_ = on ? eflags_ | bit : eflags_ & ~bit;
    }

    // Operations.
    template <class T> T alu(uint8_t op, T a, T b);
    template <class T, uint8_t N> void alu_rm_reg(instruction& in);
    template <class T, uint8_t N> void alu_reg_rm(instruction& in);
    template <class T, uint8_t N> void alu_acc_imm(instruction& in);
    template <uint8_t CC> void jump_short_if(instruction& in);
    template <class T> T shift(uint8_t op, T v, uint8_t count);
    template <class T> T shift_double(bool left, T dst, T src, uint8_t count);
    template <class T> T inc_dec(T v, bool down);
    template <class T> void group3(instruction& in);
    template <class T> bool divide(bool is_signed, T divisor);
    template <class T> T multiply_signed(T a, T b);
    template <class T>
    void bit_test(const instruction& in, uint8_t op, T bit_offset, bool from_register);
    void interrupt(uint8_t vector, uint16_t return_ip);
    uint8_t port_in8(uint16_t port);
    uint32_t port_in(uint16_t port, unsigned bytes);
};

}  // namespace platform
