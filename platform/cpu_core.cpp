/*
 * Interprets real-mode x86 machine code over one flat byte array, one instruction at a time and up
 * to a given budget. `run` asks `locate` for a direct pointer to the code, then lets `execute`
 * read the prefixes and the opcode and hand the work to the operand, arithmetic, stack and string
 * helpers until a stop is reported. Two pieces of state lag behind: `ip_` is worked out from the
 * fetch pointer `in.pc` when the run leaves the located span or ends, and the arithmetic flags
 * stay a record of the last operation until something reads them. Code that edits arithmetic bits
 * in `eflags_` itself must therefore fold that record in with `sync_flags` first. Faults travel as
 * exceptions to `run`, which puts the instruction pointer back on the instruction that failed.
 */
#include "platform/cpu_core.h"

#include <bit>
#include <cstring>
#include <stdexcept>

// The helpers every instruction goes through are folded into the
// instruction loop.
#define CORE_INLINE [[gnu::always_inline]] inline

namespace platform {

static_assert(std::endian::native == std::endian::little,
              "the registers and memory are read as little-endian words");

namespace {

namespace flag {
// The values are the bit positions of the processor's own flags register, so `eflags_` can be
// pushed and popped as it stands.
inline constexpr uint32_t carry = 0x0001, parity = 0x0004, adjust = 0x0010, zero = 0x0040,
                          sign = 0x0080, trap = 0x0100, interrupt = 0x0200, direction = 0x0400,
                          overflow = 0x0800;
// The six flags the lazy record stands in for. Interrupt, trap and direction are not among them,
// so those three are current in `eflags_` at any time and may be read or changed there without a
// sync.
inline constexpr uint32_t arithmetic = carry | parity | adjust | zero | sign | overflow;
// What real-mode code may change on a 486: the 8086 flags, IOPL and NT
// (bits 12-14, as a 386 keeps them in real mode) and AC; never ID, so a
// program finds a 486 without CPUID.
inline constexpr uint32_t writable = 0x00047FD5;
// Bit 1 reads as one on the processor. `set_eflags` and LAHF both put it back, whatever the
// program supplied.
inline constexpr uint32_t always_set = 0x0002;
}  // namespace flag

// The top bit of an operand held in 32 bits: 0x80 for a byte, 0x8000 for a word, 0x80000000 for a
// doubleword.
template <class T> constexpr uint32_t sign_of = uint32_t(1) << (sizeof(T) * 8 - 1);

// Reads the same bits as a signed number; widening that to `int64_t` is what extends the sign in
// the multiplications, divisions and SAR.
template <class T> using signed_of = std::make_signed_t<T>;

// The arithmetic flags of an operation are worked out from its operands
// and result only when a flag is read.
constexpr bool even_parity(uint32_t v) { return !__builtin_parity(v & 0xFF); }

// Little-endian words of the address space, a byte at a time (the compiler
// makes one access of them).
template <class T> CORE_INLINE T load(const char8_t* p) {
    // Going by bytes makes odd addresses legal, which real-mode offsets often give: 0x34 at `p`
    // and 0x12 at `p + 1` come back as 0x1234.
    T v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) v = T(v | T(uint8_t(p[i])) << (8 * i));
    return v;
}

// The mirror of `load`: the lowest byte goes to the lowest address, and `p` needs no alignment. It
// checks nothing, so range and ROM tests belong to the caller.
template <class T> CORE_INLINE void store(char8_t* p, T v) {
    for (unsigned i = 0; i < sizeof(T); ++i) p[i] = char8_t(uint8_t(v >> (8 * i)));
}

}  // namespace

// The processor keeps a bare pointer into the caller's storage, so that storage must outlive it.
// Accesses later on are never compared with the size of the span, which makes the check in the
// body the one that keeps them inside it.
cpu_core::cpu_core(std::span<uint8_t> memory) : mem_(reinterpret_cast<char8_t*>(memory.data())) {
    if (memory.size() < memory_size) throw std::invalid_argument("cpu_core: memory too small");
    // The stack starts at the top of its segment, on an even address: the first 16-bit push lands
    // at 0xFFFC.
    regs_[cpu_reg::esp] = 0xFFFE;
}

// --- flags ---

bool cpu_core::cf() const {
    // The formulas compare zero-extended operands, as `set_lazy` stores them, so the same
    // comparison serves all three widths.
    switch (lazy_) {
        case known: return eflags_ & flag::carry;
        // A sum that wrapped is smaller than either operand: for bytes, 0xF0 + 0x20 gives 0x10,
        // which is below 0xF0.
        case add: return lf_res_ < lf_a_;
        // With a carry coming in, a result equal to the first operand has wrapped too: 0x05 + 0xFF
        // + 1 gives 0x05 again, with a carry out. Hence `<=` in that case.
        case adc: return lf_aux_ ? lf_res_ <= lf_a_ : lf_res_ < lf_a_;
        case sub: return lf_a_ < lf_b_;
        // A borrow coming in makes equal operands borrow as well: 5 - 5 - 1 is below zero.
        case sbb: return lf_aux_ ? lf_a_ <= lf_b_ : lf_a_ < lf_b_;
        case logic: return false;
        // INC and DEC leave the carry alone, so `inc_dec` saved the one from before in `lf_aux_`.
        case inc:
        case dec: return lf_aux_;
        // For operations that know their own flags, `lf_aux_` is a set of bits: 1 for carry, 2 for
        // overflow, 4 for adjust. `of` and `af` read the other two.
        case result: return lf_aux_ & 1;
    }
    return false;
}

bool cpu_core::of() const {
    switch (lazy_) {
        case known: return eflags_ & flag::overflow;
        case add:
        case adc:
        // An addition overflows when both operands differ from the result in the sign bit. For
        // bytes, 0x7F + 0x01 = 0x80: 0x7F ^ 0x80 and 0x01 ^ 0x80 both have bit 7 set. INC fits
        // because it records 1 as its second operand.
        case inc: return ((lf_a_ ^ lf_res_) & (lf_b_ ^ lf_res_) & lf_sign_) != 0;
        case sub:
        case sbb:
        // A subtraction overflows when the operands differ in sign and the result has left the
        // sign of the first: 0x80 - 0x01 = 0x7F, that is -128 - 1 coming out as 127.
        case dec: return ((lf_a_ ^ lf_b_) & (lf_a_ ^ lf_res_) & lf_sign_) != 0;
        case logic: return false;
        case result: return lf_aux_ & 2;
    }
    return false;
}

bool cpu_core::af() const {
    switch (lazy_) {
        case known: return eflags_ & flag::adjust;
        case logic: return false;
        case result: return lf_aux_ & 4;
        // The exclusive or of both operands and the result leaves in bit 4 the carry or borrow
        // that entered it. 0x0F + 0x01 = 0x10 gives 0x1E, with bit 4 set.
        default: return ((lf_a_ ^ lf_b_ ^ lf_res_) & 0x10) != 0;
    }
}

bool cpu_core::pf() const {
    // Parity looks at the low byte of the result alone, also after word and doubleword operations.
    return lazy_ == known ? (eflags_ & flag::parity) != 0 : even_parity(lf_res_);
}

uint32_t cpu_core::eflags() const {
    if (lazy_ == known) return eflags_;
    // Builds the full image without touching the record, so the method can stay const. The
    // arithmetic bits in `eflags_` are stale at this point and must be cleared before the fresh
    // ones go in.
    uint32_t f = eflags_ & ~flag::arithmetic;
    if (cf()) f |= flag::carry;
    if (pf()) f |= flag::parity;
    if (af()) f |= flag::adjust;
    if (zf()) f |= flag::zero;
    if (sf()) f |= flag::sign;
    if (of()) f |= flag::overflow;
    return f;
}

void cpu_core::sync_flags() {
    // The order matters: `eflags` still needs the record to work out the bits, so `lazy_` may
    // become `known` only afterwards.
    eflags_ = eflags();
    lazy_ = known;
}

void cpu_core::set_eflags(uint32_t v) {
    // Bits outside `writable` are dropped without complaint: a program that loads 0xFFFFFFFF reads
    // back 0x00047FD7. The recorded operation is discarded, since the new value replaces its
    // flags.
    eflags_ = (v & flag::writable) | flag::always_set;
    lazy_ = known;
}

// Overwrites the whole record and leaves the old arithmetic bits in `eflags_` stale. An operation
// that takes in or preserves the carry must therefore call `cf` before it calls this.
template <class T> CORE_INLINE void cpu_core::set_lazy(uint8_t op, T res, T a, T b, uint32_t aux) {
    lazy_ = op;
    lf_res_ = res;
    lf_a_ = a;
    lf_b_ = b;
    lf_sign_ = sign_of<T>;
    lf_aux_ = aux;
}

CORE_INLINE bool cpu_core::condition(uint8_t cc) const {
    // `cc` is the low four bits of a conditional opcode. The six codes the switch does not list,
    // for overflow, sign and parity, fall through to the general way below.
    if (lazy_ == sub) {
        // After CMP and SUB, the common case, straight from the operands.
        const uint32_t s = lf_sign_;
        // Flipping the sign bit of both operands turns signed order into unsigned order. For
        // bytes, -1 against 1 is 0xFF against 0x01; flipped, it is 0x7F against 0x81, and the
        // unsigned test answers "less" as it should.
        switch (cc) {
            case 0x2: return lf_a_ < lf_b_;
            case 0x3: return lf_a_ >= lf_b_;
            case 0x4: return lf_a_ == lf_b_;
            case 0x5: return lf_a_ != lf_b_;
            case 0x6: return lf_a_ <= lf_b_;
            case 0x7: return lf_a_ > lf_b_;
            case 0xC: return (lf_a_ ^ s) < (lf_b_ ^ s);
            case 0xD: return (lf_a_ ^ s) >= (lf_b_ ^ s);
            case 0xE: return (lf_a_ ^ s) <= (lf_b_ ^ s);
            case 0xF: return (lf_a_ ^ s) > (lf_b_ ^ s);
            default: break;
        }
    }
    bool c = false;
    // The conditions come in pairs: the upper three bits choose the test and the lowest one
    // negates it, so 74h jumps on zero and 75h on not zero.
    switch (cc >> 1) {
        case 0: c = of(); break;
        case 1: c = cf(); break;
        case 2: c = zf(); break;
        case 3: c = cf() || zf(); break;
        case 4: c = sf(); break;
        case 5: c = pf(); break;
        // After a comparison the sign flag alone is wrong when the subtraction overflowed; sign
        // different from overflow means "less" in either case.
        case 6: c = sf() != of(); break;
        case 7: c = zf() || sf() != of(); break;
    }
    return c != bool(cc & 1);
}

// --- registers and memory ---

template <class T> CORE_INLINE T cpu_core::get(uint8_t r) const {
    // Byte registers are numbered AL, CL, DL, BL, then AH, CH, DH, BH. Number 4 is bits 8 to 15 of
    // EAX, which is why the code below asks for AH as `get<uint8_t>(4)`.
    if constexpr (sizeof(T) == 1) {
        return r < 4 ? uint8_t(regs_[r]) : uint8_t(regs_[r - 4] >> 8);
    } else {
        return T(regs_[r]);
    }
}

template <class T> CORE_INLINE void cpu_core::set(uint8_t r, T v) {
    // Byte and word writes keep the rest of the register: with 0x11223344 in EAX, writing 0xAA to
    // AH leaves 0x1122AA44. A doubleword write replaces it all.
    if constexpr (sizeof(T) == 1) {
        if (r < 4) regs_[r] = (regs_[r] & ~0xFFu) | v;
        else regs_[r - 4] = (regs_[r - 4] & ~0xFF00u) | uint32_t(v) << 8;
    } else if constexpr (sizeof(T) == 2) {
        regs_[r] = (regs_[r] & 0xFFFF0000u) | v;
    } else {
        regs_[r] = v;
    }
}

template <class T> CORE_INLINE T cpu_core::read(uint8_t s, uint32_t off, bool wide) {
    constexpr uint32_t n = sizeof(T);
    // The comparison asks whether the whole value fits below 64K, not just its first byte: a word
    // at 0xFFFE passes, one at 0xFFFF does not.
    if (off <= 0x10000 - n) [[likely]] {
        return load<T>(mem_ + base_[s] + off);
    }
    // Past the end of the segment: a 16-bit offset wraps, a 32-bit one
    // is the fault the processor raises.
    if (wide || off > 0xFFFF) fault();
    T v = 0;
    // Each byte's offset wraps for itself, so a word at 0xFFFF takes its low byte from the end of
    // the segment and its high byte from offset 0.
    for (uint32_t i = 0; i < n; ++i) v = T(v | T(uint8_t(mem_[base_[s] + ((off + i) & 0xFFFF)])) << (8 * i));
    return v;
}

template <class T> CORE_INLINE void cpu_core::write(uint8_t s, uint32_t off, T v, bool wide) {
    constexpr uint32_t n = sizeof(T);
    if (off <= 0x10000 - n) [[likely]] {
        // The ROM test that follows is one unsigned comparison for both ends. Its lower bound is
        // moved down by n - 1, so a doubleword that starts up to three bytes below the ROM and
        // runs into it is caught too; addresses further below wrap to huge numbers and pass.
        const uint32_t at = base_[s] + off;
        // Any byte of the store in the ROM is a fault.
        if (at - (rom_base - (n - 1)) < rom_end - rom_base + (n - 1)) [[unlikely]] fault();
        store<T>(mem_ + at, v);
        return;
    }
    if (wide || off > 0xFFFF) fault();
    // All the bytes are tested before the first is stored, so a wrapping write that faults leaves
    // memory as it was.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = base_[s] + ((off + i) & 0xFFFF);
        if (at >= rom_base && at < rom_end) fault();
    }
    for (uint32_t i = 0; i < n; ++i) mem_[base_[s] + ((off + i) & 0xFFFF)] = char8_t(v >> (8 * i));
}

CORE_INLINE void cpu_core::decode_modrm(instruction& in) {
    // Takes the ModRM byte, then any SIB byte and displacement, from the instruction stream. An
    // immediate operand comes behind these, so a caller must decode first and fetch its immediate
    // after.
    const uint8_t b = fetch8(in);
    in.mod = b >> 6;
    in.reg = (b >> 3) & 7;
    in.rm = b & 7;
    // With a register operand `ea_off` and `ea_seg` are not set and must not be used; hence the
    // tests of `in.mod` in the callers that need an address.
    if (in.mod == 3) return;
    uint8_t seg = cpu_seg::ds;
    if (!in.addr32) {
        // [BX+SI], [BX+DI], [BP+SI], [BP+DI], [SI], [DI], [BP], [BX]: by
        // table, so that no jump depends on the operand's form.
        static constexpr uint8_t base16[8] = {cpu_reg::ebx, cpu_reg::ebx, cpu_reg::ebp,
                                              cpu_reg::ebp, cpu_reg::esi, cpu_reg::edi,
                                              cpu_reg::ebp, cpu_reg::ebx};
        static constexpr uint8_t index16[8] = {cpu_reg::esi, cpu_reg::edi, cpu_reg::esi,
                                               cpu_reg::edi, 0, 0, 0, 0};
        // The four forms without an index name register 0 in the table, and the zero mask takes
        // its value out of the sum again.
        static constexpr uint32_t index_mask16[8] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0};
        uint32_t off;
        // The place [BP] without displacement would have means a plain 16-bit offset instead, and
        // that one stays in DS. A program that wants [BP] writes it with a zero displacement.
        if (in.mod == 0 && in.rm == 6) {
            off = fetch16(in);
        } else {
            off = regs_[base16[in.rm]] + (regs_[index16[in.rm]] & index_mask16[in.rm]);
            // 0x4C has bits 2, 3 and 6 set: the forms with BP in them, whose default segment is
            // SS.
            if ((0x4C >> in.rm) & 1) seg = cpu_seg::ss;
        }
        // A byte displacement is signed, so 0xFE means -2. A word displacement needs no extension,
        // because the sum is cut to 16 bits below.
        if (in.mod == 1) off += uint32_t(int32_t(int8_t(fetch8(in))));
        else if (in.mod == 2) off += fetch16(in);
        // Offsets wrap within the segment: BX = 0xFFFF with a displacement of 2 addresses offset
        // 1. The cut also drops the upper halves of the registers that were added whole.
        in.ea_off = off & 0xFFFF;
    } else {
        uint32_t off = 0;
        // In 32-bit addressing, 4 in `rm` announces a SIB byte instead of naming ESP.
        if (in.rm == 4) {
            const uint8_t sib = fetch8(in);
            const uint8_t base = sib & 7, index = (sib >> 3) & 7;
            // Base 5 without a displacement mode stands for a 32-bit offset and no base register,
            // and so keeps DS as the default.
            if (base == 5 && in.mod == 0) {
                off = fetch32(in);
            } else {
                off = regs_[base];
                // The base decides the default segment; EBP as an index leaves it at DS.
                if (base == cpu_reg::esp || base == cpu_reg::ebp) seg = cpu_seg::ss;
            }
            // Index 4 means that there is none. Otherwise the top two bits scale it by 1, 2, 4 or
            // 8: a SIB byte of 0x88 gives EAX + ECX * 4.
            if (index != 4) off += regs_[index] << (sib >> 6);
        } else if (in.rm == 5 && in.mod == 0) {
            off = fetch32(in);
        } else {
            off = regs_[in.rm];
            if (in.rm == cpu_reg::ebp) seg = cpu_seg::ss;
        }
        if (in.mod == 1) off += uint32_t(int32_t(int8_t(fetch8(in))));
        else if (in.mod == 2) off += fetch32(in);
        // Not cut to 16 bits: `read` and `write` are told through `addr32` that the offset is
        // wide, and fault when it lies beyond the segment.
        in.ea_off = off;
    }
    in.ea_seg = data_segment(in, seg);
}

template <class T> CORE_INLINE T cpu_core::read_rm(const instruction& in) {
    // The one place where register and memory operands part for reading. It can be called again
    // for the same instruction, as it takes nothing from the instruction stream.
    if (in.mod == 3) return get<T>(in.rm);
    return read<T>(in.ea_seg, in.ea_off, in.addr32);
}

template <class T> CORE_INLINE void cpu_core::write_rm(const instruction& in, T v) {
    if (in.mod == 3) return set<T>(in.rm, v);
    write<T>(in.ea_seg, in.ea_off, v, in.addr32);
}

template <class T> CORE_INLINE T cpu_core::fetch(instruction& in) {
    // Each fetch moves `in.pc` on, so calls must follow the order of the bytes in the instruction.
    if constexpr (sizeof(T) == 1) return fetch8(in);
    else if constexpr (sizeof(T) == 2) return fetch16(in);
    else return fetch32(in);
}

CORE_INLINE void cpu_core::push16(uint16_t v) {
    // Only SP counts, not ESP, so a push at SP = 0 goes to 0xFFFE. The register is changed after
    // the store: when the store faults, SP still has its old value.
    const uint16_t sp = uint16_t(regs_[cpu_reg::esp] - 2);
    write<uint16_t>(cpu_seg::ss, sp, v, false);
    set_reg16(cpu_reg::esp, sp);
}

void cpu_core::push32(uint32_t v) {
    // Also a 16-bit stack pointer; a 32-bit operand changes how much is pushed, not how the stack
    // is addressed.
    const uint16_t sp = uint16_t(regs_[cpu_reg::esp] - 4);
    write<uint32_t>(cpu_seg::ss, sp, v, false);
    set_reg16(cpu_reg::esp, sp);
}

CORE_INLINE uint16_t cpu_core::pop16() {
    // SP moves only after the read has succeeded, the same rule as in the pushes.
    const uint16_t sp = uint16_t(regs_[cpu_reg::esp]);
    const uint16_t v = read<uint16_t>(cpu_seg::ss, sp, false);
    set_reg16(cpu_reg::esp, uint16_t(sp + 2));
    return v;
}

// Takes four bytes in one read, so near the end of the segment they wrap together by the rule in
// `read`.
uint32_t cpu_core::pop32() {
    const uint16_t sp = uint16_t(regs_[cpu_reg::esp]);
    const uint32_t v = read<uint32_t>(cpu_seg::ss, sp, false);
    set_reg16(cpu_reg::esp, uint16_t(sp + 4));
    return v;
}

// --- operations ---

template <class T> CORE_INLINE T cpu_core::alu(uint8_t op, T a, T b) {
    T r;
    // The numbers are those of bits 3 to 5 in opcodes 00h to 3Fh and of the `reg` field in 80h to
    // 83h. CMP returns the difference like SUB, so it is up to the caller not to store it; TEST is
    // operation 4 with the result thrown away.
    switch (op & 7) {
        case 0:
            r = T(a + b);
            set_lazy<T>(add, r, a, b);
            return r;
        case 1:
            r = T(a | b);
            set_lazy<T>(logic, r, 0, 0);
            return r;
        case 2: {
            // The incoming carry may still be a formula over the record, so it has to be read
            // before `set_lazy` replaces that. It is also passed on, because `cf` needs it to
            // judge equal values.
            const bool c = cf();
            r = T(a + b + c);
            set_lazy<T>(adc, r, a, b, c);
            return r;
        }
        case 3: {
            const bool c = cf();
            r = T(a - b - c);
            set_lazy<T>(sbb, r, a, b, c);
            return r;
        }
        case 4:
            r = T(a & b);
            set_lazy<T>(logic, r, 0, 0);
            return r;
        case 6:
            r = T(a ^ b);
            set_lazy<T>(logic, r, 0, 0);
            return r;
        default:  // 5 SUB, 7 CMP
            r = T(a - b);
            set_lazy<T>(sub, r, a, b);
            return r;
    }
}

template <class T> CORE_INLINE T cpu_core::inc_dec(T v, bool down) {
    // Saved before the record is overwritten. The recorded operand of 1 lets the overflow and
    // adjust formulas for addition and subtraction serve here too.
    const bool c = cf();
    const T r = down ? T(v - 1) : T(v + 1);
    set_lazy<T>(down ? dec : inc, r, v, 1, c);
    return r;
}

template <class T> T cpu_core::shift(uint8_t op, T v, uint8_t count) {
    constexpr unsigned w = sizeof(T) * 8;
    constexpr T sign = T(sign_of<T>);
    // Counts are taken modulo 32, as from the 80186 on. What remains may still exceed the width of
    // a byte or word, and each case below copes with that.
    count &= 31;
    // A count of zero changes neither the value nor a single flag, so nothing may be recorded
    // before this point.
    if (count == 0) return v;
    const auto msb = [](T x) { return (x & sign) != 0; };
    switch (op & 7) {
        case 0: {  // ROL
            // Turning a byte by 8 brings it back unchanged, but the count was not zero, so carry
            // and overflow are still set from it.
            const unsigned c = count % w;
            const T r = c ? T(T(v << c) | T(v >> (w - c))) : v;
            const bool carry = r & 1;
            // Rotates change carry and overflow only. Zero, sign, parity and adjust of the earlier
            // operation have to survive, so they are folded into `eflags_` rather than replaced by
            // a new record.
            sync_flags();
            set_flag(flag::carry, carry);
            set_flag(flag::overflow, msb(r) != carry);
            return r;
        }
        case 1: {  // ROR
            const unsigned c = count % w;
            const T r = c ? T(T(v >> c) | T(v << (w - c))) : v;
            sync_flags();
            set_flag(flag::carry, msb(r));
            // For ROR the overflow flag is the difference of the two top bits of the result.
            set_flag(flag::overflow, msb(r) != bool((r >> (w - 2)) & 1));
            return r;
        }
        case 2:
        case 3: {  // RCL, RCR: through the carry, w + 1 bits
            // The carry is part of the ring, so a byte is back where it was after 9 steps and a
            // word after 17: an RCL of a byte by 9 changes nothing. A doubleword would need 33,
            // which a count below 32 never reaches.
            const unsigned c = w == 32 ? count : count % (w + 1);
            if (c == 0) return v;
            const uint64_t mask = (uint64_t(1) << (w + 1)) - 1;
            // Places the carry as one more bit above the value. RCL of byte 0x80 by 1 with the
            // carry clear starts at 0x080, becomes 0x100, and ends as value 0 with the carry set.
            uint64_t x = uint64_t(cf()) << w | v;
            if (op == 2) x = ((x << c) | (x >> (w + 1 - c))) & mask;
            else x = ((x >> c) | (x << (w + 1 - c))) & mask;
            const T r = T(x);
            const bool carry = (x >> w) & 1;
            sync_flags();
            set_flag(flag::carry, carry);
            set_flag(flag::overflow, op == 2 ? msb(r) != carry : msb(T(v ^ r)));
            return r;
        }
        case 5: {  // SHR
            // Shifts all but the last step first, so that bit 0 of `t` is the bit that leaves
            // last: 5 by 1 gives 2 and a carry. In 64 bits, counts beyond the operand's width
            // simply yield 0.
            const uint64_t t = uint64_t(v) >> (count - 1);
            const T r = T(t >> 1);
            set_result<T>(r, t & 1, ((t ^ r) & sign) != 0);
            return r;
        }
        case 7: {  // SAR
            // The value is extended to 64 bits with its sign, so a large count fills it with
            // copies of that sign: byte 0x80 by 20 gives 0xFF.
            const int64_t t = int64_t(signed_of<T>(v)) >> (count - 1);
            const T r = T(t >> 1);
            set_result<T>(r, t & 1, false);
            return r;
        }
        default: {  // 4 SHL, 6 the same
            // Again one step short, so the top bit of `t` is the last one out. Byte 0xC0 by 1
            // gives 0x80 with a carry, and no overflow since the sign stayed.
            const uint64_t t = uint64_t(v) << (count - 1);
            const T r = T(t << 1);
            const bool carry = (t >> (w - 1)) & 1;
            set_result<T>(r, carry, msb(r) != carry);
            return r;
        }
    }
}

template <class T> T cpu_core::shift_double(bool left, T dst, T src, uint8_t count) {
    // The same rule as in `shift`: modulo 32, and zero touches neither the operand nor the flags.
    count &= 31;
    if (count == 0) return dst;
    uint64_t x;
    T r;
    bool carry;
    if constexpr (sizeof(T) == 2) {
        // Counts past 16 take bits of the destination again, as a 386 does.
        if (left) {
            // Lays destination, source and destination side by side in 48 bits and takes a 16-bit
            // view of them. With 0x1234, 0xABCD and a count of 4, `x` is 0x1234ABCD1234 and the
            // view moved by 28 is 0x234A; bit 44, the last bit to leave, is the carry.
            x = uint64_t(dst) << 32 | uint64_t(src) << 16 | dst;
            r = T(x >> (32 - count));
            carry = (x >> (48 - count)) & 1;
        } else {
            // The same for the right: 0x1234 with source 0xABCD by 4 gives 0xD123, and the carry
            // is bit 3 of the old destination.
            x = uint64_t(dst) | uint64_t(src) << 16 | uint64_t(dst) << 32;
            r = T(x >> count);
            carry = (x >> (count - 1)) & 1;
        }
    } else {
        if (left) {
            // Two parts are enough here, as a count of at most 31 cannot use up a 32-bit source.
            x = uint64_t(dst) << 32 | src;
            r = T(x >> (32 - count));
            carry = (x >> (64 - count)) & 1;
        } else {
            x = uint64_t(dst) | uint64_t(src) << 32;
            r = T(x >> count);
            carry = (x >> (count - 1)) & 1;
        }
    }
    set_result<T>(r, carry, ((r ^ dst) & sign_of<T>) != 0);
    return r;
}

template <class T> T cpu_core::multiply_signed(T a, T b) {
    // 64 bits hold the product of any two operands exactly. Carry and overflow tell that the low
    // half, extended again, no longer equals it: 300 * 200 = 60000 reads as -5536 in 16 bits.
    const int64_t p = int64_t(signed_of<T>(a)) * int64_t(signed_of<T>(b));
    const T r = T(p);
    const bool wide = p != int64_t(signed_of<T>(r));
    set_result<T>(r, wide, wide);
    return r;
}

// DIV and IDIV: false when the quotient does not fit (or the divisor is
// zero), the divide error.
template <class T> bool cpu_core::divide(bool is_signed, T divisor) {
    constexpr unsigned w = sizeof(T) * 8;
    // Nothing is written to the registers until the quotient is known to fit, so on false the
    // caller can raise the divide error with the dividend intact.
    if (divisor == 0) return false;
    uint64_t dividend;
    // The byte form divides AX; the wider ones take the upper half from DX or EDX and the lower
    // from AX or EAX.
    if constexpr (sizeof(T) == 1) dividend = uint16_t(regs_[cpu_reg::eax]);
    else dividend = uint64_t(get<T>(cpu_reg::edx)) << w | get<T>(cpu_reg::eax);
    T quotient, remainder;
    if (!is_signed) {
        const uint64_t q = dividend / divisor;
        // Too large a quotient is an error, not a truncation: AX = 0x0200 divided by 1 is 512,
        // more than AL can hold.
        if (q > T(~T(0))) return false;
        quotient = T(q);
        remainder = T(dividend % divisor);
    } else {
        // The dividend is 2w bits wide, signed.
        const int64_t a = w == 32 ? int64_t(dividend)
                                  : int64_t(dividend << (64 - 2 * w)) >> (64 - 2 * w);
        const int64_t d = signed_of<T>(divisor);
        // This one quotient does not fit even `int64_t`, and the C++ division would be undefined,
        // so it is turned away before dividing.
        if (d == -1 && a == INT64_MIN) return false;
        const int64_t q = a / d;
        // The range is lopsided: for a byte 127 is the highest quotient and -128 still passes.
        constexpr int64_t top = (int64_t(1) << (w - 1)) - 1;
        if (q > top || q < -top - 1) return false;
        quotient = T(q);
        // C++ gives the remainder the sign of the dividend, which is what IDIV wants: -7 by 2
        // leaves -3 and -1.
        remainder = T(a % d);
    }
    if constexpr (sizeof(T) == 1) {
        // The byte form answers in one register: quotient in AL, remainder in AH.
        set_reg16(cpu_reg::eax, uint16_t(quotient | remainder << 8));
    } else {
        set<T>(cpu_reg::eax, quotient);
        set<T>(cpu_reg::edx, remainder);
    }
    return true;
}

// F6/F7: TEST, NOT, NEG, MUL, IMUL, DIV, IDIV.
template <class T> CORE_INLINE void cpu_core::group3(instruction& in) {
    constexpr unsigned w = sizeof(T) * 8;
    // The caller has decoded the ModRM byte already. All eight operations start from this value;
    // DIV and MUL read the accumulator themselves.
    const T v = read_rm<T>(in);
    switch (in.reg) {
        case 0:
        case 1:
            // TEST is the one operation of the group with an immediate, so the fetch sits here and
            // not in front of the switch.
            alu<T>(4, v, fetch<T>(in));
            return;
        case 2:
            // NOT leaves the flags alone, so nothing is recorded.
            write_rm<T>(in, T(~v));
            return;
        case 3: {
            const T r = T(0 - v);
            write_rm<T>(in, r);
            // Recorded as 0 - v: the carry then comes out as "0 < v", set for any operand but
            // zero, and overflow for the lowest negative number only.
            set_lazy<T>(sub, r, 0, v);
            return;
        }
        case 4:
        case 5: {
            uint64_t p;
            bool wide;
            if (in.reg == 4) {
                p = uint64_t(get<T>(cpu_reg::eax)) * v;
                // MUL reports in carry and overflow whether the upper half is in use at all.
                wide = (p >> w) != 0;
            } else {
                const int64_t s = int64_t(signed_of<T>(get<T>(cpu_reg::eax))) * signed_of<T>(v);
                p = uint64_t(s);
                // For IMUL the upper half counts as unused when it only repeats the sign: -1 * 1
                // fills it with ones and is still not wide.
                wide = s != int64_t(signed_of<T>(T(s)));
            }
            if constexpr (sizeof(T) == 1) {
                set_reg16(cpu_reg::eax, uint16_t(p));
            } else {
                set<T>(cpu_reg::eax, T(p));
                set<T>(cpu_reg::edx, T(p >> w));
            }
            set_result<T>(T(p), wide, wide);
            return;
        }
        default:
            // The return address is the start of the instruction, prefixes included, not the next
            // one. A handler that simply returns runs the division again.
            if (!divide<T>(in.reg == 7, v)) raise(in, 0, ip_of(in, in.start));
            return;
    }
}

// BT, BTS, BTR, BTC (op 0-3) on the ModRM operand.
template <class T>
CORE_INLINE void cpu_core::bit_test(const instruction& in, uint8_t op, T bit_offset,
                                    bool from_register) {
    constexpr unsigned w = sizeof(T) * 8;
    // The position within one operand; any higher bits of the offset count only for a register
    // offset into memory, below.
    const unsigned bit = bit_offset & (w - 1);
    const T mask = T(T(1) << bit);
    T v;
    uint32_t off = in.ea_off;
    if (in.mod == 3) {
        v = get<T>(in.rm);
    } else {
        // A register's offset reaches words before and after the operand.
        if (from_register) {
            // The arithmetic shift rounds down, so negative offsets work: -1 in a 16-bit register
            // means one word back, two bytes below the operand, and there bit 15.
            const int32_t words = int32_t(signed_of<T>(bit_offset)) >> (w == 32 ? 5 : 4);
            off = ea_plus(in, uint32_t(words * int32_t(sizeof(T))));
        }
        v = read<T>(in.ea_seg, off, in.addr32);
    }
    // Only the carry is touched. It holds the bit as it was before the change.
    set_flag(flag::carry, (v & mask) != 0);
    // BT ends here without a write, so it can test bits in places where a store would fault.
    if (op == 0) return;
    const T r = op == 1 ? T(v | mask) : op == 2 ? T(v & ~mask) : T(v ^ mask);
    if (in.mod == 3) set<T>(in.rm, r);
    else write<T>(in.ea_seg, off, r, in.addr32);
}

void cpu_core::interrupt(uint8_t vector, uint16_t return_ip) {
    // The pushed image must show the true arithmetic flags. Flags, CS and IP go down in this order
    // because IRET takes them up in reverse.
    sync_flags();
    push16(uint16_t(eflags_));
    push16(segs_[cpu_seg::cs]);
    push16(return_ip);
    // Cleared only after the push, so the handler starts without tracing and interrupts while the
    // saved copy gives both back at IRET.
    eflags_ &= ~(flag::interrupt | flag::trap);
    // Vectors are four bytes each, offset first: INT 21h reads its offset at 0x84 and its segment
    // at 0x86. The table is read anew each time, so a hooked vector takes effect at once.
    ip_ = load<uint16_t>(mem_ + vector * 4);
    load_segment(cpu_seg::cs, load<uint16_t>(mem_ + vector * 4 + 2));
    // Tells `run` that this instruction entered a handler already, so no single-step interrupt is
    // put on top.
    interrupted_ = true;
}

CORE_INLINE void cpu_core::jump_near(instruction& in, uint32_t target) {
    // A 16-bit jump wraps within the segment; a 32-bit one beyond 64K faults before `in.pc` has
    // changed.
    if (in.op32 && target > 0xFFFF) fault();
    // `in.origin` is where offset 0 of the code segment would lie, in memory or relative to the
    // window. The new `in.pc` may fall outside the span `locate` gave; `run` finds that out before
    // it fetches.
    in.pc = reinterpret_cast<const char8_t*>(in.origin + uint16_t(target));
}

uint8_t cpu_core::port_in8(uint16_t port) {
    // The colour adapter's status: the retrace bits change at every read,
    // so a program's wait for the retrace to begin and to end comes out.
    if (port == 0x3DA) {
        // The two answers differ in bits 0 and 3. As they alternate, a loop waiting for either bit
        // to be set or to be clear ends within two reads.
        retrace_ = !retrace_;
        return retrace_ ? 0xFF : 0xF6;
    }
    return 0xFF;
}

uint32_t cpu_core::port_in(uint16_t port, unsigned bytes) {
    uint32_t v = 0;
    // A wide read is a row of byte reads from neighbouring ports, so one that covers 3DAh also
    // flips the retrace state.
    for (unsigned i = 0; i < bytes; ++i) v |= uint32_t(port_in8(uint16_t(port + i))) << (8 * i);
    return v;
}

// --- string instructions ---

template <class T> bool cpu_core::string_op(uint8_t op, uint8_t src, bool wide, uint8_t rep) {
    // Returns true when the budget ran out in the middle of a repetition. SI, DI and CX are
    // brought up to date after each element, so starting the same instruction again carries on
    // where it left off.
    uint64_t& left = repetitions_left_;
    constexpr uint32_t n = sizeof(T);
    // With the direction flag set the step is n negated, which in unsigned arithmetic adds up to
    // going down.
    const uint32_t step = (eflags_ & flag::direction) ? uint32_t(0 - n) : n;
    // The address size, not the operand size, decides whether CX, SI and DI or their 32-bit forms
    // are used.
    const uint32_t index_mask = wide ? 0xFFFFFFFFu : 0xFFFFu;
    for (;;) {
        if (rep) {
            // A repetition with a count of zero does nothing at all: no memory access, no change
            // of flags.
            const uint32_t count = regs_[cpu_reg::ecx] & index_mask;
            if (count == 0) return false;
        }
        const uint32_t si = regs_[cpu_reg::esi] & index_mask, di = regs_[cpu_reg::edi] & index_mask;
        bool uses_si = false, uses_di = false, compares = false;
        switch (op) {
            case 0xA4:
            case 0xA5:
                // The registers move on only after the access, so a fault leaves them pointing at
                // the element that failed. The destination is in ES, whatever the prefix.
                write<T>(cpu_seg::es, di, read<T>(src, si, wide), wide);
                uses_si = uses_di = true;
                break;
            case 0xA6:
            case 0xA7:
                // CMPS subtracts the ES:DI element from the source element; SCAS below subtracts
                // memory from the accumulator.
                alu<T>(7, read<T>(src, si, wide), read<T>(cpu_seg::es, di, wide));
                uses_si = uses_di = compares = true;
                break;
            case 0xAA:
            case 0xAB:
                write<T>(cpu_seg::es, di, get<T>(cpu_reg::eax), wide);
                uses_di = true;
                break;
            case 0xAC:
            case 0xAD:
                set<T>(cpu_reg::eax, read<T>(src, si, wide));
                uses_si = true;
                break;
            case 0xAE:
            case 0xAF:
                alu<T>(7, get<T>(cpu_reg::eax), read<T>(cpu_seg::es, di, wide));
                uses_di = compares = true;
                break;
            case 0x6C:
            case 0x6D:
                write<T>(cpu_seg::es, di, T(port_in(uint16_t(regs_[cpu_reg::edx]), n)), wide);
                uses_di = true;
                break;
            default:  // 6E, 6F: OUTS, the port ignores it
                read<T>(src, si, wide);
                uses_si = true;
                break;
        }
        const auto advance = [&](uint8_t r, uint32_t at) {
            // In 16-bit addressing the index wraps at 64K and the upper half of the register stays
            // as it was.
            regs_[r] = (regs_[r] & ~index_mask) | ((at + step) & index_mask);
        };
        if (uses_si) advance(cpu_reg::esi, si);
        if (uses_di) advance(cpu_reg::edi, di);
        if (!rep) return false;
        const uint32_t count = ((regs_[cpu_reg::ecx] & index_mask) - 1) & index_mask;
        regs_[cpu_reg::ecx] = (regs_[cpu_reg::ecx] & ~index_mask) | count;
        // F3h goes on while the elements are equal, F2h while they differ. The count has gone down
        // already, so it includes the element that ended the search. Moves, stores and loads
        // ignore this and repeat under either prefix.
        if (compares && zf() != (rep == 0xF3)) return false;
        if (count == 0) return false;
        // The first element was paid for by `run`, so even with nothing left one element gets done
        // and a resumed repetition makes progress. Each further one costs one unit.
        if (left == 0) return true;
        --left;
    }
}

// --- the run ---

template <class T, uint8_t N> CORE_INLINE void cpu_core::alu_rm_reg(instruction& in) {
    decode_modrm(in);
    const T r = alu<T>(N, read_rm<T>(in), get<T>(in.reg));
    // The operation is a template argument, so the test vanishes and CMP is compiled without a
    // store.
    if constexpr (N != 7) write_rm<T>(in, r);
}

template <class T, uint8_t N> CORE_INLINE void cpu_core::alu_reg_rm(instruction& in) {
    decode_modrm(in);
    // The other direction: the register is the first operand, which matters for SUB, SBB and CMP.
    const T r = alu<T>(N, get<T>(in.reg), read_rm<T>(in));
    if constexpr (N != 7) set<T>(in.reg, r);
}

template <class T, uint8_t N> CORE_INLINE void cpu_core::alu_acc_imm(instruction& in) {
    const T r = alu<T>(N, get<T>(cpu_reg::eax), fetch<T>(in));
    if constexpr (N != 7) set<T>(cpu_reg::eax, r);
}

template <uint8_t CC> CORE_INLINE void cpu_core::jump_short_if(instruction& in) {
    // The displacement is fetched whether or not the jump is taken; otherwise the next instruction
    // would start one byte early.
    const int8_t rel = int8_t(fetch8(in));
    if (condition(CC)) jump_near(in, relative_target(in, uint32_t(int32_t(rel))));
}

// An opcode this processor has not: the run stops at the instruction.
CORE_INLINE bool cpu_core::invalid_opcode(instruction& in, core_stop& stop) {
    // Going back to the first prefix makes `ip_` name the whole instruction. True, passed on by
    // `execute`, is what ends the loop in `run`.
    in.pc = in.start;
    stop = core_stop::invalid_opcode;
    return true;
}

CORE_INLINE bool cpu_core::execute(instruction& in, uint64_t& left, core_stop& stop) {
    // Kept for the cases that must point at the instruction again: faults, divide errors, invalid
    // opcodes and unfinished repetitions. `execute` answers false to go on and true to end the
    // run, with `stop` saying why.
    in.start = in.pc;
    in.seg_override = -1;
    in.op32 = false;
    in.addr32 = false;
    in.rep = 0;
    // A prefix continues this loop and an opcode returns out of it. Prefixes may come in any
    // order, and of two segment or two repeat prefixes the later one holds.
    for (unsigned prefixes = 0;; ++prefixes) {
        // An instruction is at most 15 bytes long.
        if (prefixes == 15) fault();
        const uint8_t op = fetch8(in);
        switch (op) {
            // Prefixes.
            case 0x26: in.seg_override = cpu_seg::es; continue;
            case 0x2E: in.seg_override = cpu_seg::cs; continue;
            case 0x36: in.seg_override = cpu_seg::ss; continue;
            case 0x3E: in.seg_override = cpu_seg::ds; continue;
            case 0x64: in.seg_override = cpu_seg::fs; continue;
            case 0x65: in.seg_override = cpu_seg::gs; continue;
            case 0x66: in.op32 = true; continue;
            case 0x67: in.addr32 = true; continue;
            case 0xF0: continue;  // LOCK: one processor, nothing to lock
            case 0xF2:
            case 0xF3: in.rep = op; continue;

            // ALU r/m and register, accumulator and immediate: one case
            // each, the operation known where it is compiled.
#define CORE_ALU_OPCODES(n)                                                      \
    case (n) * 8 + 0: alu_rm_reg<uint8_t, n>(in); return false;                    \
    case (n) * 8 + 1:                                                            \
        if (in.op32) alu_rm_reg<uint32_t, n>(in);                                    \
        else alu_rm_reg<uint16_t, n>(in);                                          \
        return false;                                                            \
    case (n) * 8 + 2: alu_reg_rm<uint8_t, n>(in); return false;                    \
    case (n) * 8 + 3:                                                            \
        if (in.op32) alu_reg_rm<uint32_t, n>(in);                                    \
        else alu_reg_rm<uint16_t, n>(in);                                          \
        return false;                                                            \
    case (n) * 8 + 4: alu_acc_imm<uint8_t, n>(in); return false;                   \
    case (n) * 8 + 5:                                                            \
        if (in.op32) alu_acc_imm<uint32_t, n>(in);                                   \
        else alu_acc_imm<uint16_t, n>(in);                                         \
        return false;
            // Each line makes the six opcodes from n * 8 on. With 5 these are 28h to 2Dh, SUB in
            // its forms; the last two numbers of every eight are segment pushes and pops, prefixes
            // or adjustments and have cases of their own.
            CORE_ALU_OPCODES(0)
            CORE_ALU_OPCODES(1)
            CORE_ALU_OPCODES(2)
            CORE_ALU_OPCODES(3)
            CORE_ALU_OPCODES(4)
            CORE_ALU_OPCODES(5)
            CORE_ALU_OPCODES(6)
            CORE_ALU_OPCODES(7)
#undef CORE_ALU_OPCODES

            // Segment registers on the stack.
            case 0x06: push_op(in, segs_[cpu_seg::es]); return false;
            case 0x0E: push_op(in, segs_[cpu_seg::cs]); return false;
            case 0x16: push_op(in, segs_[cpu_seg::ss]); return false;
            case 0x1E: push_op(in, segs_[cpu_seg::ds]); return false;
            case 0x07: load_segment(cpu_seg::es, uint16_t(pop_op(in))); return false;
            case 0x17: load_segment(cpu_seg::ss, uint16_t(pop_op(in))); return false;
            case 0x1F: load_segment(cpu_seg::ds, uint16_t(pop_op(in))); return false;
            // The prefixes seen so far stay in `in` and hold for the two-byte opcode as well.
            case 0x0F: return execute_0f(in, stop);

            // Decimal adjustment.
            case 0x27:
            case 0x2F: {
                const uint8_t al = get<uint8_t>(0);
                // Both are read now, since the correction depends on them and `set_result` below
                // replaces them.
                const bool carry = cf(), adjust = af();
                uint8_t r = al;
                bool c = false, a = false;
                // Puts the low decimal digit right: 19h + 28h gives 41h with the adjust flag set,
                // and adding 6 makes it 47h.
                if ((al & 0x0F) > 9 || adjust) {
                    a = true;
                    if (op == 0x27) {
                        c = carry || al > 0xF9;
                        r = uint8_t(r + 6);
                    } else {
                        c = carry || al < 6;
                        r = uint8_t(r - 6);
                    }
                }
                // Tests AL as it was before the low digit was corrected. For 9Ah both corrections
                // apply: 9Ah + 06h + 60h is 00h with the carry set, decimal 100.
                if (al > 0x99 || carry) {
                    r = op == 0x27 ? uint8_t(r + 0x60) : uint8_t(r - 0x60);
                    c = true;
                } else if (op == 0x27) {
                    c = false;
                }
                set<uint8_t>(0, r);
                set_result<uint8_t>(r, c, false, a);
                return false;
            }
            case 0x37:
            case 0x3F: {
                const uint16_t ax = uint16_t(regs_[0]);
                const bool adjust = (ax & 0x0F) > 9 || af();
                uint16_t r = ax;
                // One word operation corrects both halves: 6 goes to AL and 1 to AH. AX = 000Ch
                // becomes 0112h, and clearing the high digit of AL leaves 0102h, the digits 1 and
                // 2.
                if (adjust) r = op == 0x37 ? uint16_t(ax + 0x106) : uint16_t(ax - 0x106);
                set_reg16(0, uint16_t(r & 0xFF0F));
                // Only adjust and carry get new values here; the sync keeps the others from the
                // operation before.
                sync_flags();
                set_flag(flag::adjust, adjust);
                set_flag(flag::carry, adjust);
                return false;
            }

            case 0x40: case 0x41: case 0x42: case 0x43:
            case 0x44: case 0x45: case 0x46: case 0x47:
            case 0x48: case 0x49: case 0x4A: case 0x4B:
            case 0x4C: case 0x4D: case 0x4E: case 0x4F: {
                // The low three bits name the register and bit 3 tells DEC from INC: 4Bh is DEC
                // BX.
                const uint8_t r = op & 7;
                const bool down = op & 8;
                if (in.op32) regs_[r] = inc_dec<uint32_t>(regs_[r], down);
                else set_reg16(r, inc_dec<uint16_t>(uint16_t(regs_[r]), down));
                return false;
            }
            case 0x50: case 0x51: case 0x52: case 0x53:
            case 0x54: case 0x55: case 0x56: case 0x57:
                // PUSH SP pushes SP as it was before the push.
                push_op(in, regs_[op & 7]);
                return false;
            case 0x58: case 0x59: case 0x5A: case 0x5B:
            case 0x5C: case 0x5D: case 0x5E: case 0x5F: {
                // The pop moves SP before the register is written, so POP SP ends with the value
                // from the stack and not with one past it.
                const uint32_t v = pop_op(in);
                if (in.op32) regs_[op & 7] = v;
                else set_reg16(op & 7, uint16_t(v));
                return false;
            }
            case 0x60: {  // PUSHA
                // SP is noted before the first push, and that value goes into its slot. POPA reads
                // the slots in the opposite order.
                const uint32_t sp = regs_[cpu_reg::esp];
                for (uint8_t r = 0; r < 8; ++r) push_op(in, r == cpu_reg::esp ? sp : regs_[r]);
                return false;
            }
            case 0x61:  // POPA: the stored SP is skipped
                for (int r = 7; r >= 0; --r) {
                    const uint32_t v = pop_op(in);
                    if (r == cpu_reg::esp) continue;
                    if (in.op32) regs_[r] = v;
                    else set_reg16(uint8_t(r), uint16_t(v));
                }
                return false;
            case 0x62: {  // BOUND
                decode_modrm(in);
                // The bounds are a pair in memory, so a register operand makes no sense and counts
                // as an invalid opcode.
                if (in.mod == 3) return invalid_opcode(in, stop);
                bool outside;
                if (in.op32) {
                    const auto i = int32_t(regs_[in.reg]);
                    // The lower bound comes first and the upper one right behind it. Both are
                    // signed and both belong to the allowed range.
                    outside = i < int32_t(read<uint32_t>(in.ea_seg, in.ea_off, in.addr32)) ||
                              i > int32_t(read<uint32_t>(in.ea_seg, ea_plus(in, 4), in.addr32));
                } else {
                    const auto i = int16_t(regs_[in.reg]);
                    outside = i < int16_t(read<uint16_t>(in.ea_seg, in.ea_off, in.addr32)) ||
                              i > int16_t(read<uint16_t>(in.ea_seg, ea_plus(in, 2), in.addr32));
                }
                // Like the divide error, this interrupt returns to the instruction itself.
                if (outside) raise(in, 5, ip_of(in, in.start));
                return false;
            }
            case 0x68: push_op(in, fetch_imm(in)); return false;
            // The byte is extended with its sign, so pushing 0xFE puts 0xFFFE on the stack.
            case 0x6A: push_op(in, uint32_t(int32_t(int8_t(fetch8(in))))); return false;
            case 0x69:
            case 0x6B:
                // The immediate lies behind the operand's displacement, so it is fetched only
                // after the ModRM byte has been decoded.
                decode_modrm(in);
                if (in.op32) {
                    const uint32_t a = read_rm<uint32_t>(in);
                    const uint32_t b =
                        op == 0x69 ? fetch32(in) : uint32_t(int32_t(int8_t(fetch8(in))));
                    regs_[in.reg] = multiply_signed<uint32_t>(a, b);
                } else {
                    const uint16_t a = read_rm<uint16_t>(in);
                    const uint16_t b = op == 0x69 ? fetch16(in) : uint16_t(int8_t(fetch8(in)));
                    set_reg16(in.reg, multiply_signed<uint16_t>(a, b));
                }
                return false;
            case 0x6C: case 0x6D: case 0x6E: case 0x6F:
            case 0xA4: case 0xA5: case 0xA6: case 0xA7:
            case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF: {
                // The budget goes by the object, so that the run keeps its
                // own count in a register.
                repetitions_left_ = left;
                // A segment prefix applies to the source side only; `string_op` addresses the
                // destination through ES.
                const uint8_t source = data_segment(in, cpu_seg::ds);
                bool more;
                if (!(op & 1)) more = string_op<uint8_t>(op, source, in.addr32, in.rep);
                else if (in.op32) more = string_op<uint32_t>(op, source, in.addr32, in.rep);
                else more = string_op<uint16_t>(op, source, in.addr32, in.rep);
                left = repetitions_left_;
                if (!more) return false;
                // A long repetition goes on in the next run, from the
                // instruction.
                in.pc = in.start;
                stop = core_stop::limit;
                return true;
            }

#define CORE_JCC_SHORT(cc) \
    case 0x70 + (cc): jump_short_if<cc>(in); return false;
            CORE_JCC_SHORT(0x0) CORE_JCC_SHORT(0x1) CORE_JCC_SHORT(0x2) CORE_JCC_SHORT(0x3)
            CORE_JCC_SHORT(0x4) CORE_JCC_SHORT(0x5) CORE_JCC_SHORT(0x6) CORE_JCC_SHORT(0x7)
            CORE_JCC_SHORT(0x8) CORE_JCC_SHORT(0x9) CORE_JCC_SHORT(0xA) CORE_JCC_SHORT(0xB)
            CORE_JCC_SHORT(0xC) CORE_JCC_SHORT(0xD) CORE_JCC_SHORT(0xE) CORE_JCC_SHORT(0xF)
#undef CORE_JCC_SHORT

            case 0x80:
            case 0x82: {
                decode_modrm(in);
                const uint8_t a = read_rm<uint8_t>(in);
                const uint8_t r = alu<uint8_t>(in.reg, a, fetch8(in));
                // CMP, number 7 in the `reg` field, sets flags and must not store.
                if (in.reg != 7) write_rm<uint8_t>(in, r);
                return false;
            }
            // 83h carries a byte that is extended to the operand size: 0xFF there means -1 for a
            // word as well as for a doubleword.
            case 0x81:
            case 0x83:
                decode_modrm(in);
                if (in.op32) {
                    const uint32_t a = read_rm<uint32_t>(in);
                    const uint32_t b =
                        op == 0x81 ? fetch32(in) : uint32_t(int32_t(int8_t(fetch8(in))));
                    const uint32_t r = alu<uint32_t>(in.reg, a, b);
                    if (in.reg != 7) write_rm<uint32_t>(in, r);
                } else {
                    const uint16_t a = read_rm<uint16_t>(in);
                    const uint16_t b = op == 0x81 ? fetch16(in) : uint16_t(int8_t(fetch8(in)));
                    const uint16_t r = alu<uint16_t>(in.reg, a, b);
                    if (in.reg != 7) write_rm<uint16_t>(in, r);
                }
                return false;
            case 0x84:
                decode_modrm(in);
                alu<uint8_t>(4, read_rm<uint8_t>(in), get<uint8_t>(in.reg));
                return false;
            case 0x85:
                decode_modrm(in);
                if (in.op32) alu<uint32_t>(4, read_rm<uint32_t>(in), regs_[in.reg]);
                else alu<uint16_t>(4, read_rm<uint16_t>(in), uint16_t(regs_[in.reg]));
                return false;
            case 0x86: {
                decode_modrm(in);
                // Memory is written before the register, so when the store faults the register
                // still holds its own value.
                const uint8_t a = read_rm<uint8_t>(in);
                write_rm<uint8_t>(in, get<uint8_t>(in.reg));
                set<uint8_t>(in.reg, a);
                return false;
            }
            case 0x87:
                decode_modrm(in);
                if (in.op32) {
                    const uint32_t a = read_rm<uint32_t>(in);
                    write_rm<uint32_t>(in, regs_[in.reg]);
                    regs_[in.reg] = a;
                } else {
                    const uint16_t a = read_rm<uint16_t>(in);
                    write_rm<uint16_t>(in, uint16_t(regs_[in.reg]));
                    set_reg16(in.reg, a);
                }
                return false;
            case 0x88: decode_modrm(in); write_rm<uint8_t>(in, get<uint8_t>(in.reg)); return false;
            case 0x89:
                decode_modrm(in);
                if (in.op32) write_rm<uint32_t>(in, regs_[in.reg]);
                else write_rm<uint16_t>(in, uint16_t(regs_[in.reg]));
                return false;
            case 0x8A: decode_modrm(in); set<uint8_t>(in.reg, read_rm<uint8_t>(in)); return false;
            case 0x8B:
                decode_modrm(in);
                if (in.op32) regs_[in.reg] = read_rm<uint32_t>(in);
                else set_reg16(in.reg, read_rm<uint16_t>(in));
                return false;
            case 0x8C:
                decode_modrm(in);
                // Six segment registers exist, numbered 0 to 5.
                if (in.reg > 5) return invalid_opcode(in, stop);
                // A 32-bit register gets the selector with its upper half cleared. A memory
                // operand is 16 bits wide even under an operand-size prefix.
                if (in.mod == 3 && in.op32) regs_[in.rm] = segs_[in.reg];
                else write_rm<uint16_t>(in, segs_[in.reg]);
                return false;
            case 0x8D:
                decode_modrm(in);
                if (in.mod == 3) return invalid_opcode(in, stop);
                // The offset is used as a number and memory is never touched, so one beyond 64K is
                // no fault here.
                if (in.op32) regs_[in.reg] = in.ea_off;
                else set_reg16(in.reg, uint16_t(in.ea_off));
                return false;
            case 0x8E:
                decode_modrm(in);
                // CS changes only through far jumps, calls, returns and interrupts, which set the
                // instruction pointer along with it.
                if (in.reg > 5 || in.reg == cpu_seg::cs) return invalid_opcode(in, stop);
                load_segment(in.reg, read_rm<uint16_t>(in));
                return false;
            case 0x8F: {
                // The operand's address is worked out after the pop.
                const uint32_t v = pop_op(in);
                decode_modrm(in);
                if (in.reg != 0) {
                    // Takes back the pop made above, so the run stops with SP as the instruction
                    // found it.
                    set_reg16(cpu_reg::esp, uint16_t(regs_[cpu_reg::esp] - (in.op32 ? 4 : 2)));
                    return invalid_opcode(in, stop);
                }
                if (in.op32) write_rm<uint32_t>(in, v);
                else write_rm<uint16_t>(in, uint16_t(v));
                return false;
            }
            case 0x90: return false;
            case 0x91: case 0x92: case 0x93:
            case 0x94: case 0x95: case 0x96: case 0x97: {
                const uint8_t r = op & 7;
                if (in.op32) {
                    std::swap(regs_[0], regs_[r]);
                } else {
                    const uint16_t a = uint16_t(regs_[0]);
                    set_reg16(0, uint16_t(regs_[r]));
                    set_reg16(r, a);
                }
                return false;
            }
            case 0x98:
                if (in.op32) regs_[0] = uint32_t(int32_t(int16_t(regs_[0])));
                else set_reg16(0, uint16_t(int8_t(regs_[0])));
                return false;
            case 0x99:
                // Spreads the sign of the accumulator over the upper half, the form in which IDIV
                // expects its dividend.
                if (in.op32) regs_[cpu_reg::edx] = (regs_[0] & 0x80000000u) ? 0xFFFFFFFFu : 0;
                else set_reg16(cpu_reg::edx, (regs_[0] & 0x8000) ? 0xFFFF : 0);
                return false;
            case 0x9A: {
                const uint32_t off = fetch_imm(in);
                const uint16_t seg = fetch16(in);
                // Tested before the pushes, so a call that faults leaves the stack alone.
                if (in.op32 && off > 0xFFFF) fault();
                push_op(in, segs_[cpu_seg::cs]);
                // The return offset is taken after all the operand bytes have been fetched, so it
                // points behind the instruction. It lies on top, where RETF pops it first.
                push_op(in, next_ip(in));
                jump_far(in, seg, uint16_t(off));
                return false;
            }
            case 0x9B: return false;  // WAIT: no coprocessor to wait for
            case 0x9C:
                // The mask leaves out bits 16 and 17, RF and VM, which PUSHFD stores as zero.
                if (in.op32) push32(eflags() & 0x00FCFFFF);
                else push16(flags());
                return false;
            case 0x9D:
                if (in.op32) set_eflags(pop32());
                else set_flags(pop16());
                return false;
            case 0x9E: {
                // SAHF replaces sign, zero, adjust, parity and carry (0xD5) but not overflow, so
                // the record has to be folded in first to keep that one.
                sync_flags();
                const uint32_t ah = get<uint8_t>(4);
                eflags_ = (eflags_ & ~0xD5u) | (ah & 0xD5);
                return false;
            }
            case 0x9F: set<uint8_t>(4, uint8_t((flags() & 0xD5) | flag::always_set)); return false;
            case 0xA0:
            case 0xA1:
            case 0xA2:
            case 0xA3: {
                // The offset follows the opcode directly, without a ModRM byte, and its length
                // goes by the address size, not the operand size.
                const uint32_t off = in.addr32 ? fetch32(in) : fetch16(in);
                const uint8_t s = data_segment(in, cpu_seg::ds);
                switch (op) {
                    case 0xA0: set<uint8_t>(0, read<uint8_t>(s, off, in.addr32)); break;
                    case 0xA1:
                        if (in.op32) regs_[0] = read<uint32_t>(s, off, in.addr32);
                        else set_reg16(0, read<uint16_t>(s, off, in.addr32));
                        break;
                    case 0xA2: write<uint8_t>(s, off, get<uint8_t>(0), in.addr32); break;
                    default:
                        if (in.op32) write<uint32_t>(s, off, regs_[0], in.addr32);
                        else write<uint16_t>(s, off, uint16_t(regs_[0]), in.addr32);
                        break;
                }
                return false;
            }
            case 0xA8: alu<uint8_t>(4, get<uint8_t>(0), fetch8(in)); return false;
            case 0xA9:
                if (in.op32) alu<uint32_t>(4, regs_[0], fetch32(in));
                else alu<uint16_t>(4, uint16_t(regs_[0]), fetch16(in));
                return false;
            case 0xB0: case 0xB1: case 0xB2: case 0xB3:
            case 0xB4: case 0xB5: case 0xB6: case 0xB7:
                set<uint8_t>(op & 7, fetch8(in));
                return false;
            case 0xB8: case 0xB9: case 0xBA: case 0xBB:
            case 0xBC: case 0xBD: case 0xBE: case 0xBF:
                if (in.op32) regs_[op & 7] = fetch32(in);
                else set_reg16(op & 7, fetch16(in));
                return false;

            case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
                decode_modrm(in);
                const bool bytes = !(op & 1);
                // The count comes after the operand's displacement.
                const uint8_t count =
                    op <= 0xC1 ? fetch8(in) : op <= 0xD1 ? 1 : get<uint8_t>(cpu_reg::ecx);
                if (bytes) {
                    const uint8_t v = read_rm<uint8_t>(in);
                    write_rm<uint8_t>(in, shift<uint8_t>(in.reg, v, count));
                } else if (in.op32) {
                    const uint32_t v = read_rm<uint32_t>(in);
                    write_rm<uint32_t>(in, shift<uint32_t>(in.reg, v, count));
                } else {
                    const uint16_t v = read_rm<uint16_t>(in);
                    write_rm<uint16_t>(in, shift<uint16_t>(in.reg, v, count));
                }
                return false;
            }
            case 0xC2:
            case 0xC3: {
                const uint16_t release = op == 0xC2 ? fetch16(in) : 0;
                const uint32_t target = pop_op(in);
                jump_near(in, target);
                // Releases the arguments that lie under the return address: RET 4 at SP = 0FF0h
                // pops to 0FF2h and ends at 0FF6h.
                set_reg16(cpu_reg::esp, uint16_t(regs_[cpu_reg::esp] + release));
                return false;
            }
            case 0xC4:
            case 0xC5: {
                decode_modrm(in);
                if (in.mod == 3) return invalid_opcode(in, stop);
                // Offset and segment are both read before either register is written, so a fault
                // on the second read changes nothing.
                const uint32_t off = in.op32 ? read<uint32_t>(in.ea_seg, in.ea_off, in.addr32)
                                           : read<uint16_t>(in.ea_seg, in.ea_off, in.addr32);
                const uint16_t seg =
                    read<uint16_t>(in.ea_seg, ea_plus(in, in.op32 ? 4 : 2), in.addr32);
                if (in.op32) regs_[in.reg] = off;
                else set_reg16(in.reg, uint16_t(off));
                load_segment(op == 0xC4 ? cpu_seg::es : cpu_seg::ds, seg);
                return false;
            }
            case 0xC6:
                decode_modrm(in);
                if (in.reg != 0) return invalid_opcode(in, stop);
                write_rm<uint8_t>(in, fetch8(in));
                return false;
            case 0xC7:
                decode_modrm(in);
                if (in.reg != 0) return invalid_opcode(in, stop);
                if (in.op32) write_rm<uint32_t>(in, fetch32(in));
                else write_rm<uint16_t>(in, fetch16(in));
                return false;
            case 0xC8: {  // ENTER
                const uint16_t size = fetch16(in);
                // The nesting level is taken modulo 32.
                const uint8_t level = fetch8(in) & 31;
                const uint32_t n = in.op32 ? 4 : 2;
                push_op(in, regs_[cpu_reg::ebp]);
                // The new frame starts at the saved BP. ENTER 8,0 at SP = 1000h pushes BP to
                // 0FFEh, makes that the new BP and ends with SP at 0FF6h.
                const uint16_t frame = uint16_t(regs_[cpu_reg::esp]);
                if (level > 0) {
                    uint16_t bp = uint16_t(regs_[cpu_reg::ebp]);
                    // Copies the frame pointers of the enclosing levels from the caller's frame,
                    // one fewer than the level, and the new frame's own address follows as the
                    // last.
                    for (uint8_t i = 1; i < level; ++i) {
                        bp = uint16_t(bp - n);
                        push_op(in, in.op32 ? read<uint32_t>(cpu_seg::ss, bp, false)
                                      : read<uint16_t>(cpu_seg::ss, bp, false));
                    }
                    push_op(in, frame);
                }
                set_reg16(cpu_reg::ebp, frame);
                set_reg16(cpu_reg::esp, uint16_t(regs_[cpu_reg::esp] - size));
                return false;
            }
            case 0xC9: {  // LEAVE
                // Setting SP back to the frame drops the local variables in one step, whatever was
                // pushed since; the saved BP is then on top.
                set_reg16(cpu_reg::esp, uint16_t(regs_[cpu_reg::ebp]));
                const uint32_t v = pop_op(in);
                if (in.op32) regs_[cpu_reg::ebp] = v;
                else set_reg16(cpu_reg::ebp, uint16_t(v));
                return false;
            }
            case 0xCA:
            case 0xCB: {
                const uint16_t release = op == 0xCA ? fetch16(in) : 0;
                const uint32_t target = pop_op(in);
                // With a 32-bit operand size the segment takes up four bytes on the stack, of
                // which the upper two are ignored.
                const uint16_t seg = uint16_t(pop_op(in));
                if (target > 0xFFFF) fault();
                jump_far(in, seg, uint16_t(target));
                set_reg16(cpu_reg::esp, uint16_t(regs_[cpu_reg::esp] + release));
                return false;
            }
            case 0xCC: raise(in, 3, next_ip(in)); return false;
            case 0xCD: {
                const uint8_t vector = fetch8(in);
                raise(in, vector, next_ip(in));
                return false;
            }
            case 0xCE:
                // INTO asks for the overflow flag, which may be worked out from the record only
                // now.
                if (of()) raise(in, 4, next_ip(in));
                return false;
            case 0xCF: {  // IRET
                const uint32_t target = pop_op(in);
                const uint16_t seg = uint16_t(pop_op(in));
                // All three values are popped before anything else changes, so a bad target faults
                // with CS and the flags still those of the handler.
                const uint32_t f = pop_op(in);
                if (target > 0xFFFF) fault();
                jump_far(in, seg, uint16_t(target));
                if (in.op32) set_eflags(f);
                else set_flags(uint16_t(f));
                return false;
            }
            case 0xD4: {  // AAM
                const uint8_t base = fetch8(in);
                // A base of zero is a division by zero and raises INT 0 at the instruction.
                if (base == 0) {
                    raise(in, 0, ip_of(in, in.start));
                    return false;
                }
                const uint8_t al = get<uint8_t>(0);
                const uint8_t r = al % base;
                // Splits AL into two digits of the given base: 79 with base 10 gives AH = 7 and AL
                // = 9.
                set_reg16(0, uint16_t((al / base) << 8 | r));
                set_lazy<uint8_t>(logic, r, 0, 0);
                return false;
            }
            case 0xD5: {  // AAD
                const uint8_t base = fetch8(in);
                // The reverse of AAM: AH = 7 and AL = 9 with base 10 become 79 in AL. The sum is
                // cut to a byte and AH is cleared.
                const uint8_t r = uint8_t(get<uint8_t>(0) + get<uint8_t>(4) * base);
                set_reg16(0, r);
                set_lazy<uint8_t>(logic, r, 0, 0);
                return false;
            }
            case 0xD6: set<uint8_t>(0, cf() ? 0xFF : 0x00); return false;  // SALC
            case 0xD7: {  // XLAT
                // AL is added as an unsigned number. In 16-bit addressing the sum wraps within the
                // segment.
                const uint32_t off = in.addr32 ? regs_[cpu_reg::ebx] + get<uint8_t>(0)
                                             : uint16_t(regs_[cpu_reg::ebx] + get<uint8_t>(0));
                set<uint8_t>(0, read<uint8_t>(data_segment(in, cpu_seg::ds), off, in.addr32));
                return false;
            }
            // The operand bytes must still be taken, or the next instruction would start in the
            // middle of this one. The address is worked out but not accessed.
            case 0xD8: case 0xD9: case 0xDA: case 0xDB:
            case 0xDC: case 0xDD: case 0xDE: case 0xDF:
                // No coprocessor: its instructions pass without effect.
                decode_modrm(in);
                return false;

            case 0xE0:
            case 0xE1:
            case 0xE2:
            case 0xE3: {
                const int8_t rel = int8_t(fetch8(in));
                // The loop counter is CX or ECX by the address size.
                const uint32_t mask = in.addr32 ? 0xFFFFFFFFu : 0xFFFFu;
                uint32_t count = regs_[cpu_reg::ecx] & mask;
                bool jump;
                // JCXZ only looks at the counter; the other three take one off first. None of them
                // changes a flag.
                if (op == 0xE3) {
                    jump = count == 0;
                } else {
                    // A counter of zero wraps to 0xFFFF and the jump is taken, so such a loop
                    // makes 65536 turns.
                    count = (count - 1) & mask;
                    regs_[cpu_reg::ecx] = (regs_[cpu_reg::ecx] & ~mask) | count;
                    jump = count != 0;
                    if (op == 0xE0) jump = jump && !zf();
                    if (op == 0xE1) jump = jump && zf();
                }
                if (jump) jump_near(in, relative_target(in, uint32_t(int32_t(rel))));
                return false;
            }
            case 0xE4: set<uint8_t>(0, port_in8(fetch8(in))); return false;
            case 0xE5: {
                const uint8_t port = fetch8(in);
                if (in.op32) regs_[0] = port_in(port, 4);
                else set_reg16(0, uint16_t(port_in(port, 2)));
                return false;
            }
            case 0xEC: set<uint8_t>(0, port_in8(uint16_t(regs_[cpu_reg::edx]))); return false;
            case 0xED:
                if (in.op32) regs_[0] = port_in(uint16_t(regs_[cpu_reg::edx]), 4);
                else set_reg16(0, uint16_t(port_in(uint16_t(regs_[cpu_reg::edx]), 2)));
                return false;
            case 0xE6:
            case 0xE7: fetch8(in); return false;  // OUT: no device listens
            case 0xEE:
            case 0xEF: return false;
            case 0xE8: {
                const uint32_t rel = in.op32 ? fetch32(in) : fetch16(in);
                const uint32_t target = relative_target(in, rel);
                // Checked ahead of the push, so that a target beyond 64K leaves the stack
                // unchanged.
                if (in.op32 && target > 0xFFFF) fault();
                push_op(in, next_ip(in));
                jump_near(in, target);
                return false;
            }
            case 0xE9: {
                const uint32_t rel = in.op32 ? fetch32(in) : fetch16(in);
                jump_near(in, relative_target(in, rel));
                return false;
            }
            case 0xEA: {
                const uint32_t off = fetch_imm(in);
                const uint16_t seg = fetch16(in);
                if (off > 0xFFFF) fault();
                jump_far(in, seg, uint16_t(off));
                return false;
            }
            case 0xEB: {
                const int8_t rel = int8_t(fetch8(in));
                jump_near(in, relative_target(in, uint32_t(int32_t(rel))));
                return false;
            }
            case 0xF1: raise(in, 1, next_ip(in)); return false;
            case 0xF4:
                // `in.pc` stands behind the HLT already, so a later run goes on with the next
                // instruction.
                stop = core_stop::halted;
                return true;
            case 0xF5: set_flag(flag::carry, !cf()); return false;
            case 0xF6:
                decode_modrm(in);
                group3<uint8_t>(in);
                return false;
            case 0xF7:
                decode_modrm(in);
                if (in.op32) group3<uint32_t>(in);
                else group3<uint16_t>(in);
                return false;
            case 0xF8: set_flag(flag::carry, false); return false;
            case 0xF9: set_flag(flag::carry, true); return false;
            // Interrupt and direction are not part of the lazy record, so these four change the
            // bit directly and leave the record in place.
            case 0xFA: eflags_ &= ~flag::interrupt; return false;
            case 0xFB: eflags_ |= flag::interrupt; return false;
            case 0xFC: eflags_ &= ~flag::direction; return false;
            case 0xFD: eflags_ |= flag::direction; return false;
            case 0xFE:
                decode_modrm(in);
                if (in.reg > 1) return invalid_opcode(in, stop);
                // The `reg` field picks INC or DEC; as there, the carry is kept.
                write_rm<uint8_t>(in, inc_dec<uint8_t>(read_rm<uint8_t>(in), in.reg == 1));
                return false;
            case 0xFF:
                decode_modrm(in);
                switch (in.reg) {
                    case 0:
                    case 1:
                        if (in.op32) {
                            const uint32_t v = read_rm<uint32_t>(in);
                            write_rm<uint32_t>(in, inc_dec<uint32_t>(v, in.reg == 1));
                        } else {
                            const uint16_t v = read_rm<uint16_t>(in);
                            write_rm<uint16_t>(in, inc_dec<uint16_t>(v, in.reg == 1));
                        }
                        return false;
                    case 2: {
                        // The target is read before the return address is pushed, so an operand on
                        // the stack is not overwritten by the push.
                        const uint32_t target =
                            in.op32 ? read_rm<uint32_t>(in) : read_rm<uint16_t>(in);
                        if (in.op32 && target > 0xFFFF) fault();
                        push_op(in, next_ip(in));
                        jump_near(in, target);
                        return false;
                    }
                    case 4:
                        jump_near(in, in.op32 ? read_rm<uint32_t>(in) : read_rm<uint16_t>(in));
                        return false;
                    case 3:
                    case 5: {
                        if (in.mod == 3) return invalid_opcode(in, stop);
                        const uint32_t off =
                            in.op32 ? read<uint32_t>(in.ea_seg, in.ea_off, in.addr32)
                                    : read<uint16_t>(in.ea_seg, in.ea_off, in.addr32);
                        const uint16_t seg =
                            read<uint16_t>(in.ea_seg, ea_plus(in, in.op32 ? 4 : 2), in.addr32);
                        if (off > 0xFFFF) fault();
                        // Only the far call pushes; the far jump shares the rest. The target has
                        // been read and checked by then.
                        if (in.reg == 3) {
                            push_op(in, segs_[cpu_seg::cs]);
                            push_op(in, next_ip(in));
                        }
                        jump_far(in, seg, uint16_t(off));
                        return false;
                    }
                    case 6:
                        push_op(in, in.op32 ? read_rm<uint32_t>(in) : read_rm<uint16_t>(in));
                        return false;
                    default: return invalid_opcode(in, stop);
                }
            default:
                // 63h ARPL and the opcodes no processor of this kind has.
                return invalid_opcode(in, stop);
        }
    }
}

CORE_INLINE bool cpu_core::locate(instruction& in, bool from_rom, uintptr_t& fast_begin,
                                  uintptr_t& fast_span) {
    const uint32_t base = base_[cpu_seg::cs];
    const uint32_t at = base + ip_;
    // One unsigned comparison for both ends: an address below the ROM wraps to a huge number.
    const bool in_rom = at - rom_base < rom_end - rom_base;
    // Reaching the ROM ends the run, so that the caller can serve the entry. It then calls `run`
    // with `from_rom` set to get past the instruction there.
    if (in_rom && !from_rom) return false;
    // The instructions run straight from memory: those outside the ROM
    // that start far enough from the end of the segment for the longest to
    // fit before it. The others are copied to the window one at a time.
    uint32_t begin = base, end = base + (0x10000 - sizeof window_);
    // Cuts the ROM out of the direct span, so that a run of instructions or a jump into it fails
    // the span test and comes back here. A segment that starts below the ROM keeps the part before
    // it, any other the part behind. If that leaves nothing, the window is used.
    if (begin < rom_end && end > rom_base) {
        if (begin < rom_base) end = rom_base;
        else begin = rom_end;
    }
    if (at >= begin && at < end) {
        // With this origin the offset of an instruction is its address minus `origin`, so `ip_`
        // need not be kept while the code runs.
        in.origin = reinterpret_cast<uintptr_t>(mem_) + base;
        in.pc = mem_ + at;
        fast_begin = reinterpret_cast<uintptr_t>(mem_) + begin;
        fast_span = end - begin;
    } else {
        // The offset wraps at 64K for each byte, so an instruction that begins at the end of the
        // segment continues at its start.
        for (unsigned i = 0; i < sizeof window_; ++i) window_[i] = mem_[base + uint16_t(ip_ + i)];
        // Shifted down by `ip_` so that a position in the window still translates to the real
        // offset in the segment.
        in.origin = reinterpret_cast<uintptr_t>(window_) - ip_;
        in.pc = window_;
        // An empty span fails the test in `run` for any address, so the next instruction is
        // located and copied afresh.
        fast_span = 0;
    }
    return true;
}

core_stop cpu_core::run(uint64_t limit, bool from_rom) {
    uint64_t left = limit;
    core_stop stop = core_stop::limit;
    instruction in;
    // Behind an instruction that did not leave them, `in.pc` already
    // stands on the next one.
    uintptr_t fast_begin = 0, fast_span = 0;
    try {
        while (left != 0) {
            // One comparison catches an address before the span, one behind it and a null `in.pc`.
            // The span is empty at the start, so the first pass locates too.
            if (reinterpret_cast<uintptr_t>(in.pc) - fast_begin >= fast_span) [[unlikely]] {
                // `locate` works from `ip_`, so this must come first. A null `in.pc` means that
                // `ip_` holds the new position already.
                if (in.pc) ip_ = next_ip(in);
                if (!locate(in, from_rom, fast_begin, fast_span)) {
                    // Keeps the line behind the loop from working out `ip_` again from a pointer
                    // that no longer applies.
                    in.pc = nullptr;
                    stop = core_stop::rom;
                    break;
                }
            }
            // The permission covers the first instruction only; running into the ROM after that
            // stops as usual.
            from_rom = false;
            // Paid before execution, so an instruction that faults or stops the run is counted
            // too.
            --left;
            // Single-step: INT 1 behind the instruction, unless it raised
            // an interrupt itself.
            const bool traced = eflags_ & flag::trap;
            if (traced) [[unlikely]] interrupted_ = false;
            if (execute(in, left, stop)) break;
            if (traced && !interrupted_) [[unlikely]] raise(in, 1, in.pc ? next_ip(in) : ip_);
        }
    } catch (const fault_raised&) {
        // The instruction pointer goes back to the failing instruction. Registers and memory it
        // had changed by then are not restored.
        in.pc = in.start;
        stop = core_stop::fault;
    }
    if (in.pc) ip_ = next_ip(in);
    // Includes the extra repetitions that string instructions took from the budget.
    executed_ = limit - left;
    return stop;
}

CORE_INLINE bool cpu_core::execute_0f(instruction& in, core_stop& stop) {
    // Answers like `execute`: false to go on, true when `stop` has been set.
    const uint8_t op = fetch8(in);
    switch (op) {
        case 0x01:
            // Of the descriptor-table group only SMSW runs in real mode and
            // tells nothing of protected mode: the machine status word of
            // a 486 in real mode, without a coprocessor.
            decode_modrm(in);
            if (in.reg != 4) return invalid_opcode(in, stop);
            if (in.mod == 3 && in.op32) regs_[in.rm] = 0x00000010;
            else write_rm<uint16_t>(in, 0x0010);
            return false;
        case 0x80: case 0x81: case 0x82: case 0x83:
        case 0x84: case 0x85: case 0x86: case 0x87:
        case 0x88: case 0x89: case 0x8A: case 0x8B:
        case 0x8C: case 0x8D: case 0x8E: case 0x8F: {
            // Fetched before the condition is looked at, as in the short jumps.
            const uint32_t rel = in.op32 ? fetch32(in) : fetch16(in);
            if (condition(op & 0xF)) jump_near(in, relative_target(in, rel));
            return false;
        }
        case 0x90: case 0x91: case 0x92: case 0x93:
        case 0x94: case 0x95: case 0x96: case 0x97:
        case 0x98: case 0x99: case 0x9A: case 0x9B:
        case 0x9C: case 0x9D: case 0x9E: case 0x9F:
            decode_modrm(in);
            write_rm<uint8_t>(in, condition(op & 0xF) ? 1 : 0);
            return false;
        case 0xA0: push_op(in, segs_[cpu_seg::fs]); return false;
        case 0xA8: push_op(in, segs_[cpu_seg::gs]); return false;
        case 0xA1: load_segment(cpu_seg::fs, uint16_t(pop_op(in))); return false;
        case 0xA9: load_segment(cpu_seg::gs, uint16_t(pop_op(in))); return false;
        case 0xA3: case 0xAB: case 0xB3: case 0xBB: {
            decode_modrm(in);
            const uint8_t kind = (op >> 3) & 3;  // A3 BT, AB BTS, B3 BTR, BB BTC
            if (in.op32) bit_test<uint32_t>(in, kind, regs_[in.reg], true);
            else bit_test<uint16_t>(in, kind, uint16_t(regs_[in.reg]), true);
            return false;
        }
        case 0xBA: {
            decode_modrm(in);
            if (in.reg < 4) return invalid_opcode(in, stop);
            const uint8_t bit = fetch8(in);
            // An immediate offset stays within the operand, so bit 17 of a word is bit 1. The
            // `reg` values 4 to 7 become the operations 0 to 3.
            if (in.op32) bit_test<uint32_t>(in, in.reg - 4, bit, false);
            else bit_test<uint16_t>(in, in.reg - 4, bit, false);
            return false;
        }
        case 0xA4: case 0xA5: case 0xAC: case 0xAD: {
            decode_modrm(in);
            const bool left = op < 0xA8;
            // Even opcodes carry the count as a byte behind the operand, odd ones take it from CL.
            const uint8_t count = (op & 1) ? get<uint8_t>(cpu_reg::ecx) : fetch8(in);
            if (in.op32) {
                const uint32_t v = read_rm<uint32_t>(in);
                write_rm<uint32_t>(in, shift_double<uint32_t>(left, v, regs_[in.reg], count));
            } else {
                const uint16_t v = read_rm<uint16_t>(in);
                const uint16_t by = uint16_t(regs_[in.reg]);
                write_rm<uint16_t>(in, shift_double<uint16_t>(left, v, by, count));
            }
            return false;
        }
        case 0xAF:
            decode_modrm(in);
            if (in.op32) {
                regs_[in.reg] = multiply_signed<uint32_t>(regs_[in.reg], read_rm<uint32_t>(in));
            } else {
                const uint16_t v = read_rm<uint16_t>(in);
                set_reg16(in.reg, multiply_signed<uint16_t>(uint16_t(regs_[in.reg]), v));
            }
            return false;
        case 0xB0: {
            decode_modrm(in);
            const uint8_t d = read_rm<uint8_t>(in);
            // The flags come from comparing the accumulator with the operand, so zero tells the
            // program whether the exchange took place.
            alu<uint8_t>(7, get<uint8_t>(0), d);
            if (d == get<uint8_t>(0)) {
                write_rm<uint8_t>(in, get<uint8_t>(in.reg));
            } else {
                // The operand is written back even when the values differ, as the processor does.
                // A location that cannot be written thus faults either way, and before AL changes.
                write_rm<uint8_t>(in, d);
                set<uint8_t>(0, d);
            }
            return false;
        }
        case 0xB1:
            decode_modrm(in);
            if (in.op32) {
                const uint32_t d = read_rm<uint32_t>(in);
                alu<uint32_t>(7, regs_[0], d);
                if (d == regs_[0]) {
                    write_rm<uint32_t>(in, regs_[in.reg]);
                } else {
                    write_rm<uint32_t>(in, d);
                    regs_[0] = d;
                }
            } else {
                const uint16_t d = read_rm<uint16_t>(in);
                alu<uint16_t>(7, uint16_t(regs_[0]), d);
                if (d == uint16_t(regs_[0])) {
                    write_rm<uint16_t>(in, uint16_t(regs_[in.reg]));
                } else {
                    write_rm<uint16_t>(in, d);
                    set_reg16(0, d);
                }
            }
            return false;
        case 0xB2: case 0xB4: case 0xB5: {  // LSS, LFS, LGS
            decode_modrm(in);
            if (in.mod == 3) return invalid_opcode(in, stop);
            const uint32_t off = in.op32 ? read<uint32_t>(in.ea_seg, in.ea_off, in.addr32)
                                       : read<uint16_t>(in.ea_seg, in.ea_off, in.addr32);
            // Read before either register is set, so SS and its pointer change together or not at
            // all.
            const uint16_t seg = read<uint16_t>(in.ea_seg, ea_plus(in, in.op32 ? 4 : 2), in.addr32);
            if (in.op32) regs_[in.reg] = off;
            else set_reg16(in.reg, uint16_t(off));
            load_segment(op == 0xB2 ? cpu_seg::ss : op == 0xB4 ? cpu_seg::fs : cpu_seg::gs, seg);
            return false;
        }
        case 0xB6: case 0xB7: case 0xBE: case 0xBF: {  // MOVZX, MOVSX
            decode_modrm(in);
            uint32_t v;
            // The lowest opcode bit gives the width of the source; the operand-size prefix affects
            // the destination only.
            if (op & 1) {
                const uint16_t s = read_rm<uint16_t>(in);
                v = op == 0xBF ? uint32_t(int32_t(int16_t(s))) : s;
            } else {
                const uint8_t s = read_rm<uint8_t>(in);
                v = op == 0xBE ? uint32_t(int32_t(int8_t(s))) : s;
            }
            if (in.op32) regs_[in.reg] = v;
            else set_reg16(in.reg, uint16_t(v));
            return false;
        }
        case 0xBC:
        case 0xBD: {  // BSF, BSR
            decode_modrm(in);
            const uint32_t v = in.op32 ? read_rm<uint32_t>(in) : read_rm<uint16_t>(in);
            // A source of zero has no bit to find: the destination stays as it was and the zero
            // flag tells of it. For 0x50, BSF gives 4 and BSR gives 6.
            if (v != 0) {
                const uint32_t index = op == 0xBC ? uint32_t(std::countr_zero(v))
                                                  : uint32_t(31 - std::countl_zero(v));
                if (in.op32) regs_[in.reg] = index;
                else set_reg16(in.reg, uint16_t(index));
            }
            if (in.op32) set_lazy<uint32_t>(logic, v, 0, 0);
            else set_lazy<uint16_t>(logic, uint16_t(v), 0, 0);
            return false;
        }
        case 0xC0: {  // XADD
            decode_modrm(in);
            const uint8_t d = read_rm<uint8_t>(in);
            const uint8_t sum = alu<uint8_t>(0, d, get<uint8_t>(in.reg));
            // The old value goes to the register first and the sum to the operand last, so when
            // both are the same register it ends with the sum.
            set<uint8_t>(in.reg, d);
            write_rm<uint8_t>(in, sum);
            return false;
        }
        case 0xC1:
            decode_modrm(in);
            if (in.op32) {
                const uint32_t d = read_rm<uint32_t>(in);
                const uint32_t sum = alu<uint32_t>(0, d, regs_[in.reg]);
                regs_[in.reg] = d;
                write_rm<uint32_t>(in, sum);
            } else {
                const uint16_t d = read_rm<uint16_t>(in);
                const uint16_t sum = alu<uint16_t>(0, d, uint16_t(regs_[in.reg]));
                set_reg16(in.reg, d);
                write_rm<uint16_t>(in, sum);
            }
            return false;
        case 0xC8: case 0xC9: case 0xCA: case 0xCB:
        case 0xCC: case 0xCD: case 0xCE: case 0xCF:
            // Works on all 32 bits, with or without an operand-size prefix: 0x11223344 becomes
            // 0x44332211.
            regs_[op & 7] = __builtin_bswap32(regs_[op & 7]);
            return false;
        default:
            // CPUID, the protected-mode and system instructions, UD2, and
            // what is not there at all.
            return invalid_opcode(in, stop);
    }
}

}  // namespace platform
