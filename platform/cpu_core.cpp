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
inline constexpr uint32_t carry = 0x0001, parity = 0x0004, adjust = 0x0010, zero = 0x0040,
                          sign = 0x0080, trap = 0x0100, interrupt = 0x0200, direction = 0x0400,
                          overflow = 0x0800;
inline constexpr uint32_t arithmetic = carry | parity | adjust | zero | sign | overflow;
// What real-mode code may change on a 486: the 8086 flags, IOPL and NT
// (bits 12-14, as a 386 keeps them in real mode) and AC; never ID, so a
// program finds a 486 without CPUID.
inline constexpr uint32_t writable = 0x00047FD5;
inline constexpr uint32_t always_set = 0x0002;
}  // namespace flag

template <class T> constexpr uint32_t sign_of = uint32_t(1) << (sizeof(T) * 8 - 1);

template <class T> using signed_of = std::make_signed_t<T>;

// The arithmetic flags of an operation are worked out from its operands
// and result only when a flag is read.
constexpr bool even_parity(uint32_t v) { return !__builtin_parity(v & 0xFF); }

// Little-endian words of the address space, a byte at a time (the compiler
// makes one access of them).
template <class T> CORE_INLINE T load(const char8_t* p) {
    T v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) v = T(v | T(uint8_t(p[i])) << (8 * i));
    return v;
}

template <class T> CORE_INLINE void store(char8_t* p, T v) {
    for (unsigned i = 0; i < sizeof(T); ++i) p[i] = char8_t(uint8_t(v >> (8 * i)));
}

}  // namespace

cpu_core::cpu_core(std::span<uint8_t> memory) : mem_(reinterpret_cast<char8_t*>(memory.data())) {
    if (memory.size() < memory_size) throw std::invalid_argument("cpu_core: memory too small");
    regs_[cpu_reg::esp] = 0xFFFE;
}

// --- flags ---

bool cpu_core::cf() const {
    switch (lazy_) {
        case known: return eflags_ & flag::carry;
        case add: return lf_res_ < lf_a_;
        case adc: return lf_aux_ ? lf_res_ <= lf_a_ : lf_res_ < lf_a_;
        case sub: return lf_a_ < lf_b_;
        case sbb: return lf_aux_ ? lf_a_ <= lf_b_ : lf_a_ < lf_b_;
        case logic: return false;
        case inc:
        case dec: return lf_aux_;
        case result: return lf_aux_ & 1;
    }
    return false;
}

bool cpu_core::of() const {
    switch (lazy_) {
        case known: return eflags_ & flag::overflow;
        case add:
        case adc:
        case inc: return ((lf_a_ ^ lf_res_) & (lf_b_ ^ lf_res_) & lf_sign_) != 0;
        case sub:
        case sbb:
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
        default: return ((lf_a_ ^ lf_b_ ^ lf_res_) & 0x10) != 0;
    }
}

bool cpu_core::pf() const {
    return lazy_ == known ? (eflags_ & flag::parity) != 0 : even_parity(lf_res_);
}

uint32_t cpu_core::eflags() const {
    if (lazy_ == known) return eflags_;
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
    eflags_ = eflags();
    lazy_ = known;
}

void cpu_core::set_eflags(uint32_t v) {
    eflags_ = (v & flag::writable) | flag::always_set;
    lazy_ = known;
}

template <class T> CORE_INLINE void cpu_core::set_lazy(uint8_t op, T res, T a, T b, uint32_t aux) {
    lazy_ = op;
    lf_res_ = res;
    lf_a_ = a;
    lf_b_ = b;
    lf_sign_ = sign_of<T>;
    lf_aux_ = aux;
}

CORE_INLINE bool cpu_core::condition(uint8_t cc) const {
    if (lazy_ == sub) {
        // After CMP and SUB, the common case, straight from the operands.
        const uint32_t s = lf_sign_;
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
    switch (cc >> 1) {
        case 0: c = of(); break;
        case 1: c = cf(); break;
        case 2: c = zf(); break;
        case 3: c = cf() || zf(); break;
        case 4: c = sf(); break;
        case 5: c = pf(); break;
        case 6: c = sf() != of(); break;
        case 7: c = zf() || sf() != of(); break;
    }
    return c != bool(cc & 1);
}

// --- registers and memory ---

template <class T> CORE_INLINE T cpu_core::get(uint8_t r) const {
    if constexpr (sizeof(T) == 1) {
        return r < 4 ? uint8_t(regs_[r]) : uint8_t(regs_[r - 4] >> 8);
    } else {
        return T(regs_[r]);
    }
}

template <class T> CORE_INLINE void cpu_core::set(uint8_t r, T v) {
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
    if (off <= 0x10000 - n) [[likely]] {
        return load<T>(mem_ + base_[s] + off);
    }
    // Past the end of the segment: a 16-bit offset wraps, a 32-bit one
    // is the fault the processor raises.
    if (wide || off > 0xFFFF) fault();
    T v = 0;
    for (uint32_t i = 0; i < n; ++i) v = T(v | T(uint8_t(mem_[base_[s] + ((off + i) & 0xFFFF)])) << (8 * i));
    return v;
}

template <class T> CORE_INLINE void cpu_core::write(uint8_t s, uint32_t off, T v, bool wide) {
    constexpr uint32_t n = sizeof(T);
    if (off <= 0x10000 - n) [[likely]] {
        const uint32_t at = base_[s] + off;
        // Any byte of the store in the ROM is a fault.
        if (at - (rom_base - (n - 1)) < rom_end - rom_base + (n - 1)) [[unlikely]] fault();
        store<T>(mem_ + at, v);
        return;
    }
    if (wide || off > 0xFFFF) fault();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = base_[s] + ((off + i) & 0xFFFF);
        if (at >= rom_base && at < rom_end) fault();
    }
    for (uint32_t i = 0; i < n; ++i) mem_[base_[s] + ((off + i) & 0xFFFF)] = char8_t(v >> (8 * i));
}

CORE_INLINE void cpu_core::decode_modrm() {
    const uint8_t b = fetch8();
    mod_ = b >> 6;
    reg_ = (b >> 3) & 7;
    rm_ = b & 7;
    if (mod_ == 3) return;
    uint8_t seg = cpu_seg::ds;
    if (!addr32_) {
        // [BX+SI], [BX+DI], [BP+SI], [BP+DI], [SI], [DI], [BP], [BX]: by
        // table, so that no jump depends on the operand's form.
        static constexpr uint8_t base16[8] = {cpu_reg::ebx, cpu_reg::ebx, cpu_reg::ebp,
                                              cpu_reg::ebp, cpu_reg::esi, cpu_reg::edi,
                                              cpu_reg::ebp, cpu_reg::ebx};
        static constexpr uint8_t index16[8] = {cpu_reg::esi, cpu_reg::edi, cpu_reg::esi,
                                               cpu_reg::edi, 0, 0, 0, 0};
        static constexpr uint32_t index_mask16[8] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0};
        uint32_t off;
        if (mod_ == 0 && rm_ == 6) {
            off = fetch16();
        } else {
            off = regs_[base16[rm_]] + (regs_[index16[rm_]] & index_mask16[rm_]);
            if ((0x4C >> rm_) & 1) seg = cpu_seg::ss;
        }
        if (mod_ == 1) off += uint32_t(int32_t(int8_t(fetch8())));
        else if (mod_ == 2) off += fetch16();
        ea_off_ = off & 0xFFFF;
    } else {
        uint32_t off = 0;
        if (rm_ == 4) {
            const uint8_t sib = fetch8();
            const uint8_t base = sib & 7, index = (sib >> 3) & 7;
            if (base == 5 && mod_ == 0) {
                off = fetch32();
            } else {
                off = regs_[base];
                if (base == cpu_reg::esp || base == cpu_reg::ebp) seg = cpu_seg::ss;
            }
            if (index != 4) off += regs_[index] << (sib >> 6);
        } else if (rm_ == 5 && mod_ == 0) {
            off = fetch32();
        } else {
            off = regs_[rm_];
            if (rm_ == cpu_reg::ebp) seg = cpu_seg::ss;
        }
        if (mod_ == 1) off += uint32_t(int32_t(int8_t(fetch8())));
        else if (mod_ == 2) off += fetch32();
        ea_off_ = off;
    }
    ea_seg_ = seg_override_ >= 0 ? uint8_t(seg_override_) : seg;
}

template <class T> CORE_INLINE T cpu_core::read_rm() {
    if (mod_ == 3) return get<T>(rm_);
    return read<T>(ea_seg_, ea_off_, addr32_);
}

template <class T> CORE_INLINE void cpu_core::write_rm(T v) {
    if (mod_ == 3) return set<T>(rm_, v);
    write<T>(ea_seg_, ea_off_, v, addr32_);
}

uint32_t cpu_core::ea_plus(uint32_t n) const {
    return addr32_ ? ea_off_ + n : uint16_t(ea_off_ + n);
}

template <class T> CORE_INLINE T cpu_core::fetch() {
    if constexpr (sizeof(T) == 1) return fetch8();
    else if constexpr (sizeof(T) == 2) return fetch16();
    else return fetch32();
}

CORE_INLINE void cpu_core::push16(uint16_t v) {
    const uint16_t sp = uint16_t(regs_[cpu_reg::esp] - 2);
    write<uint16_t>(cpu_seg::ss, sp, v, false);
    set_reg16(cpu_reg::esp, sp);
}

void cpu_core::push32(uint32_t v) {
    const uint16_t sp = uint16_t(regs_[cpu_reg::esp] - 4);
    write<uint32_t>(cpu_seg::ss, sp, v, false);
    set_reg16(cpu_reg::esp, sp);
}

CORE_INLINE uint16_t cpu_core::pop16() {
    const uint16_t sp = uint16_t(regs_[cpu_reg::esp]);
    const uint16_t v = read<uint16_t>(cpu_seg::ss, sp, false);
    set_reg16(cpu_reg::esp, uint16_t(sp + 2));
    return v;
}

uint32_t cpu_core::pop32() {
    const uint16_t sp = uint16_t(regs_[cpu_reg::esp]);
    const uint32_t v = read<uint32_t>(cpu_seg::ss, sp, false);
    set_reg16(cpu_reg::esp, uint16_t(sp + 4));
    return v;
}

// --- operations ---

template <class T> CORE_INLINE T cpu_core::alu(uint8_t op, T a, T b) {
    T r;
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
    const bool c = cf();
    const T r = down ? T(v - 1) : T(v + 1);
    set_lazy<T>(down ? dec : inc, r, v, 1, c);
    return r;
}

template <class T> T cpu_core::shift(uint8_t op, T v, uint8_t count) {
    constexpr unsigned w = sizeof(T) * 8;
    constexpr T sign = T(sign_of<T>);
    count &= 31;
    if (count == 0) return v;
    const auto msb = [](T x) { return (x & sign) != 0; };
    switch (op & 7) {
        case 0: {  // ROL
            const unsigned c = count % w;
            const T r = c ? T(T(v << c) | T(v >> (w - c))) : v;
            const bool carry = r & 1;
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
            set_flag(flag::overflow, msb(r) != bool((r >> (w - 2)) & 1));
            return r;
        }
        case 2:
        case 3: {  // RCL, RCR: through the carry, w + 1 bits
            const unsigned c = w == 32 ? count : count % (w + 1);
            if (c == 0) return v;
            const uint64_t mask = (uint64_t(1) << (w + 1)) - 1;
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
            const uint64_t t = uint64_t(v) >> (count - 1);
            const T r = T(t >> 1);
            set_result<T>(r, t & 1, ((t ^ r) & sign) != 0);
            return r;
        }
        case 7: {  // SAR
            const int64_t t = int64_t(signed_of<T>(v)) >> (count - 1);
            const T r = T(t >> 1);
            set_result<T>(r, t & 1, false);
            return r;
        }
        default: {  // 4 SHL, 6 the same
            const uint64_t t = uint64_t(v) << (count - 1);
            const T r = T(t << 1);
            const bool carry = (t >> (w - 1)) & 1;
            set_result<T>(r, carry, msb(r) != carry);
            return r;
        }
    }
}

template <class T> T cpu_core::shift_double(bool left, T dst, T src, uint8_t count) {
    count &= 31;
    if (count == 0) return dst;
    uint64_t x;
    T r;
    bool carry;
    if constexpr (sizeof(T) == 2) {
        // Counts past 16 take bits of the destination again, as a 386 does.
        if (left) {
            x = uint64_t(dst) << 32 | uint64_t(src) << 16 | dst;
            r = T(x >> (32 - count));
            carry = (x >> (48 - count)) & 1;
        } else {
            x = uint64_t(dst) | uint64_t(src) << 16 | uint64_t(dst) << 32;
            r = T(x >> count);
            carry = (x >> (count - 1)) & 1;
        }
    } else {
        if (left) {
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
    if (divisor == 0) return false;
    uint64_t dividend;
    if constexpr (sizeof(T) == 1) dividend = uint16_t(regs_[cpu_reg::eax]);
    else dividend = uint64_t(get<T>(cpu_reg::edx)) << w | get<T>(cpu_reg::eax);
    T quotient, remainder;
    if (!is_signed) {
        const uint64_t q = dividend / divisor;
        if (q > T(~T(0))) return false;
        quotient = T(q);
        remainder = T(dividend % divisor);
    } else {
        // The dividend is 2w bits wide, signed.
        const int64_t a = w == 32 ? int64_t(dividend)
                                  : int64_t(dividend << (64 - 2 * w)) >> (64 - 2 * w);
        const int64_t d = signed_of<T>(divisor);
        if (d == -1 && a == INT64_MIN) return false;
        const int64_t q = a / d;
        constexpr int64_t top = (int64_t(1) << (w - 1)) - 1;
        if (q > top || q < -top - 1) return false;
        quotient = T(q);
        remainder = T(a % d);
    }
    if constexpr (sizeof(T) == 1) {
        set_reg16(cpu_reg::eax, uint16_t(quotient | remainder << 8));
    } else {
        set<T>(cpu_reg::eax, quotient);
        set<T>(cpu_reg::edx, remainder);
    }
    return true;
}

// F6/F7: TEST, NOT, NEG, MUL, IMUL, DIV, IDIV.
template <class T> void cpu_core::group3() {
    constexpr unsigned w = sizeof(T) * 8;
    const T v = read_rm<T>();
    switch (reg_) {
        case 0:
        case 1:
            alu<T>(4, v, fetch<T>());
            return;
        case 2:
            write_rm<T>(T(~v));
            return;
        case 3: {
            const T r = T(0 - v);
            write_rm<T>(r);
            set_lazy<T>(sub, r, 0, v);
            return;
        }
        case 4:
        case 5: {
            uint64_t p;
            bool wide;
            if (reg_ == 4) {
                p = uint64_t(get<T>(cpu_reg::eax)) * v;
                wide = (p >> w) != 0;
            } else {
                const int64_t s = int64_t(signed_of<T>(get<T>(cpu_reg::eax))) * signed_of<T>(v);
                p = uint64_t(s);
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
            if (!divide<T>(reg_ == 7, v)) interrupt(0, start_ip_);
            return;
    }
}

// BT, BTS, BTR, BTC (op 0-3) on the ModRM operand.
template <class T> void cpu_core::bit_test(uint8_t op, T bit_offset, bool from_register) {
    constexpr unsigned w = sizeof(T) * 8;
    const unsigned bit = bit_offset & (w - 1);
    const T mask = T(T(1) << bit);
    T v;
    uint32_t off = ea_off_;
    if (mod_ == 3) {
        v = get<T>(rm_);
    } else {
        // A register's offset reaches words before and after the operand.
        if (from_register) {
            const int32_t words = int32_t(signed_of<T>(bit_offset)) >> (w == 32 ? 5 : 4);
            off = ea_plus(uint32_t(words * int32_t(sizeof(T))));
        }
        v = read<T>(ea_seg_, off, addr32_);
    }
    set_flag(flag::carry, (v & mask) != 0);
    if (op == 0) return;
    const T r = op == 1 ? T(v | mask) : op == 2 ? T(v & ~mask) : T(v ^ mask);
    if (mod_ == 3) set<T>(rm_, r);
    else write<T>(ea_seg_, off, r, addr32_);
}

void cpu_core::interrupt(uint8_t vector, uint16_t return_ip) {
    sync_flags();
    push16(uint16_t(eflags_));
    push16(segs_[cpu_seg::cs]);
    push16(return_ip);
    eflags_ &= ~(flag::interrupt | flag::trap);
    jump_to(load<uint16_t>(mem_ + vector * 4));
    load_segment(cpu_seg::cs, load<uint16_t>(mem_ + vector * 4 + 2));
    interrupted_ = true;
}

CORE_INLINE void cpu_core::jump_near(uint32_t target) {
    if (op32_ && target > 0xFFFF) fault();
    jump_to(uint16_t(target));
}

uint8_t cpu_core::port_in8(uint16_t port) {
    // The colour adapter's status: the retrace bits change at every read,
    // so a program's wait for the retrace to begin and to end comes out.
    if (port == 0x3DA) {
        retrace_ = !retrace_;
        return retrace_ ? 0xFF : 0xF6;
    }
    return 0xFF;
}

uint32_t cpu_core::port_in(uint16_t port, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= uint32_t(port_in8(uint16_t(port + i))) << (8 * i);
    return v;
}

// --- string instructions ---

template <class T> bool cpu_core::string_op(uint8_t op) {
    uint64_t& left = repetitions_left_;
    constexpr uint32_t n = sizeof(T);
    const uint32_t step = (eflags_ & flag::direction) ? uint32_t(0 - n) : n;
    const uint8_t src = seg_override_ >= 0 ? uint8_t(seg_override_) : cpu_seg::ds;
    const bool wide = addr32_;
    const uint32_t index_mask = wide ? 0xFFFFFFFFu : 0xFFFFu;
    for (;;) {
        if (rep_) {
            const uint32_t count = regs_[cpu_reg::ecx] & index_mask;
            if (count == 0) return false;
        }
        const uint32_t si = regs_[cpu_reg::esi] & index_mask, di = regs_[cpu_reg::edi] & index_mask;
        bool uses_si = false, uses_di = false, compares = false;
        switch (op) {
            case 0xA4:
            case 0xA5:
                write<T>(cpu_seg::es, di, read<T>(src, si, wide), wide);
                uses_si = uses_di = true;
                break;
            case 0xA6:
            case 0xA7:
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
            regs_[r] = (regs_[r] & ~index_mask) | ((at + step) & index_mask);
        };
        if (uses_si) advance(cpu_reg::esi, si);
        if (uses_di) advance(cpu_reg::edi, di);
        if (!rep_) return false;
        const uint32_t count = ((regs_[cpu_reg::ecx] & index_mask) - 1) & index_mask;
        regs_[cpu_reg::ecx] = (regs_[cpu_reg::ecx] & ~index_mask) | count;
        if (compares && zf() != (rep_ == 0xF3)) return false;
        if (count == 0) return false;
        // A long repetition goes on in the next run, from the instruction.
        if (left == 0) {
            jump_to(start_ip_);
            return true;
        }
        --left;
    }
}

// --- the run ---

template <class T, uint8_t N> CORE_INLINE void cpu_core::alu_rm_reg() {
    decode_modrm();
    const T r = alu<T>(N, read_rm<T>(), get<T>(reg_));
    if constexpr (N != 7) write_rm<T>(r);
}

template <class T, uint8_t N> CORE_INLINE void cpu_core::alu_reg_rm() {
    decode_modrm();
    const T r = alu<T>(N, get<T>(reg_), read_rm<T>());
    if constexpr (N != 7) set<T>(reg_, r);
}

template <class T, uint8_t N> CORE_INLINE void cpu_core::alu_acc_imm() {
    const T r = alu<T>(N, get<T>(cpu_reg::eax), fetch<T>());
    if constexpr (N != 7) set<T>(cpu_reg::eax, r);
}

template <uint8_t CC> CORE_INLINE void cpu_core::jump_short_if() {
    const int8_t rel = int8_t(fetch8());
    if (condition(CC)) jump_near(op32_ ? next_ip() + uint32_t(int32_t(rel)) : uint16_t(next_ip() + rel));
}

CORE_INLINE bool cpu_core::execute(uint64_t& left, core_stop& stop) {
    seg_override_ = -1;
    op32_ = false;
    addr32_ = false;
    rep_ = 0;
    const auto invalid = [&] {
        jump_to(start_ip_);
        stop = core_stop::invalid_opcode;
        return true;
    };
    for (unsigned prefixes = 0;; ++prefixes) {
        // An instruction is at most 15 bytes long.
        if (prefixes == 15) fault();
        const uint8_t op = fetch8();
        switch (op) {
            // Prefixes.
            case 0x26: seg_override_ = cpu_seg::es; continue;
            case 0x2E: seg_override_ = cpu_seg::cs; continue;
            case 0x36: seg_override_ = cpu_seg::ss; continue;
            case 0x3E: seg_override_ = cpu_seg::ds; continue;
            case 0x64: seg_override_ = cpu_seg::fs; continue;
            case 0x65: seg_override_ = cpu_seg::gs; continue;
            case 0x66: op32_ = true; continue;
            case 0x67: addr32_ = true; continue;
            case 0xF0: continue;  // LOCK: one processor, nothing to lock
            case 0xF2:
            case 0xF3: rep_ = op; continue;

            // ALU r/m and register, accumulator and immediate: one case
            // each, the operation known where it is compiled.
#define CORE_ALU_OPCODES(n)                                                      \
    case (n) * 8 + 0: alu_rm_reg<uint8_t, n>(); return false;                    \
    case (n) * 8 + 1:                                                            \
        if (op32_) alu_rm_reg<uint32_t, n>();                                    \
        else alu_rm_reg<uint16_t, n>();                                          \
        return false;                                                            \
    case (n) * 8 + 2: alu_reg_rm<uint8_t, n>(); return false;                    \
    case (n) * 8 + 3:                                                            \
        if (op32_) alu_reg_rm<uint32_t, n>();                                    \
        else alu_reg_rm<uint16_t, n>();                                          \
        return false;                                                            \
    case (n) * 8 + 4: alu_acc_imm<uint8_t, n>(); return false;                   \
    case (n) * 8 + 5:                                                            \
        if (op32_) alu_acc_imm<uint32_t, n>();                                   \
        else alu_acc_imm<uint16_t, n>();                                         \
        return false;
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
            case 0x06: push_op(segs_[cpu_seg::es]); return false;
            case 0x0E: push_op(segs_[cpu_seg::cs]); return false;
            case 0x16: push_op(segs_[cpu_seg::ss]); return false;
            case 0x1E: push_op(segs_[cpu_seg::ds]); return false;
            case 0x07: load_segment(cpu_seg::es, uint16_t(pop_op())); return false;
            case 0x17: load_segment(cpu_seg::ss, uint16_t(pop_op())); return false;
            case 0x1F: load_segment(cpu_seg::ds, uint16_t(pop_op())); return false;
            case 0x0F: return step_0f(stop);

            // Decimal adjustment.
            case 0x27:
            case 0x2F: {
                const uint8_t al = get<uint8_t>(0);
                const bool carry = cf(), adjust = af();
                uint8_t r = al;
                bool c = false, a = false;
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
                if (adjust) r = op == 0x37 ? uint16_t(ax + 0x106) : uint16_t(ax - 0x106);
                set_reg16(0, uint16_t(r & 0xFF0F));
                sync_flags();
                set_flag(flag::adjust, adjust);
                set_flag(flag::carry, adjust);
                return false;
            }

            case 0x40: case 0x41: case 0x42: case 0x43:
            case 0x44: case 0x45: case 0x46: case 0x47:
            case 0x48: case 0x49: case 0x4A: case 0x4B:
            case 0x4C: case 0x4D: case 0x4E: case 0x4F: {
                const uint8_t r = op & 7;
                const bool down = op & 8;
                if (op32_) regs_[r] = inc_dec<uint32_t>(regs_[r], down);
                else set_reg16(r, inc_dec<uint16_t>(uint16_t(regs_[r]), down));
                return false;
            }
            case 0x50: case 0x51: case 0x52: case 0x53:
            case 0x54: case 0x55: case 0x56: case 0x57:
                // PUSH SP pushes SP as it was before the push.
                push_op(regs_[op & 7]);
                return false;
            case 0x58: case 0x59: case 0x5A: case 0x5B:
            case 0x5C: case 0x5D: case 0x5E: case 0x5F: {
                const uint32_t v = pop_op();
                if (op32_) regs_[op & 7] = v;
                else set_reg16(op & 7, uint16_t(v));
                return false;
            }
            case 0x60: {  // PUSHA
                const uint32_t sp = regs_[cpu_reg::esp];
                for (uint8_t r = 0; r < 8; ++r) push_op(r == cpu_reg::esp ? sp : regs_[r]);
                return false;
            }
            case 0x61:  // POPA: the stored SP is skipped
                for (int r = 7; r >= 0; --r) {
                    const uint32_t v = pop_op();
                    if (r == cpu_reg::esp) continue;
                    if (op32_) regs_[r] = v;
                    else set_reg16(uint8_t(r), uint16_t(v));
                }
                return false;
            case 0x62: {  // BOUND
                decode_modrm();
                if (mod_ == 3) return invalid();
                bool outside;
                if (op32_) {
                    const auto i = int32_t(regs_[reg_]);
                    outside = i < int32_t(read<uint32_t>(ea_seg_, ea_off_, addr32_)) ||
                              i > int32_t(read<uint32_t>(ea_seg_, ea_plus(4), addr32_));
                } else {
                    const auto i = int16_t(regs_[reg_]);
                    outside = i < int16_t(read<uint16_t>(ea_seg_, ea_off_, addr32_)) ||
                              i > int16_t(read<uint16_t>(ea_seg_, ea_plus(2), addr32_));
                }
                if (outside) interrupt(5, start_ip_);
                return false;
            }
            case 0x68: push_op(fetch_imm()); return false;
            case 0x6A: push_op(uint32_t(int32_t(int8_t(fetch8())))); return false;
            case 0x69:
            case 0x6B:
                decode_modrm();
                if (op32_) {
                    const uint32_t a = read_rm<uint32_t>();
                    const uint32_t b = op == 0x69 ? fetch32() : uint32_t(int32_t(int8_t(fetch8())));
                    regs_[reg_] = multiply_signed<uint32_t>(a, b);
                } else {
                    const uint16_t a = read_rm<uint16_t>();
                    const uint16_t b = op == 0x69 ? fetch16() : uint16_t(int8_t(fetch8()));
                    set_reg16(reg_, multiply_signed<uint16_t>(a, b));
                }
                return false;
            case 0x6C: case 0x6D: case 0x6E: case 0x6F:
            case 0xA4: case 0xA5: case 0xA6: case 0xA7:
            case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF: {
                // The budget goes by the object, so that the run keeps its
                // own count in a register.
                repetitions_left_ = left;
                bool more;
                if (!(op & 1)) more = string_op<uint8_t>(op);
                else if (op32_) more = string_op<uint32_t>(op);
                else more = string_op<uint16_t>(op);
                left = repetitions_left_;
                if (more) stop = core_stop::limit;
                return more;
            }

#define CORE_JCC_SHORT(cc) \
    case 0x70 + (cc): jump_short_if<cc>(); return false;
            CORE_JCC_SHORT(0x0) CORE_JCC_SHORT(0x1) CORE_JCC_SHORT(0x2) CORE_JCC_SHORT(0x3)
            CORE_JCC_SHORT(0x4) CORE_JCC_SHORT(0x5) CORE_JCC_SHORT(0x6) CORE_JCC_SHORT(0x7)
            CORE_JCC_SHORT(0x8) CORE_JCC_SHORT(0x9) CORE_JCC_SHORT(0xA) CORE_JCC_SHORT(0xB)
            CORE_JCC_SHORT(0xC) CORE_JCC_SHORT(0xD) CORE_JCC_SHORT(0xE) CORE_JCC_SHORT(0xF)
#undef CORE_JCC_SHORT

            case 0x80:
            case 0x82: {
                decode_modrm();
                const uint8_t a = read_rm<uint8_t>();
                const uint8_t r = alu<uint8_t>(reg_, a, fetch8());
                if (reg_ != 7) write_rm<uint8_t>(r);
                return false;
            }
            case 0x81:
            case 0x83:
                decode_modrm();
                if (op32_) {
                    const uint32_t a = read_rm<uint32_t>();
                    const uint32_t b = op == 0x81 ? fetch32() : uint32_t(int32_t(int8_t(fetch8())));
                    const uint32_t r = alu<uint32_t>(reg_, a, b);
                    if (reg_ != 7) write_rm<uint32_t>(r);
                } else {
                    const uint16_t a = read_rm<uint16_t>();
                    const uint16_t b = op == 0x81 ? fetch16() : uint16_t(int8_t(fetch8()));
                    const uint16_t r = alu<uint16_t>(reg_, a, b);
                    if (reg_ != 7) write_rm<uint16_t>(r);
                }
                return false;
            case 0x84:
                decode_modrm();
                alu<uint8_t>(4, read_rm<uint8_t>(), get<uint8_t>(reg_));
                return false;
            case 0x85:
                decode_modrm();
                if (op32_) alu<uint32_t>(4, read_rm<uint32_t>(), regs_[reg_]);
                else alu<uint16_t>(4, read_rm<uint16_t>(), uint16_t(regs_[reg_]));
                return false;
            case 0x86: {
                decode_modrm();
                const uint8_t a = read_rm<uint8_t>();
                write_rm<uint8_t>(get<uint8_t>(reg_));
                set<uint8_t>(reg_, a);
                return false;
            }
            case 0x87:
                decode_modrm();
                if (op32_) {
                    const uint32_t a = read_rm<uint32_t>();
                    write_rm<uint32_t>(regs_[reg_]);
                    regs_[reg_] = a;
                } else {
                    const uint16_t a = read_rm<uint16_t>();
                    write_rm<uint16_t>(uint16_t(regs_[reg_]));
                    set_reg16(reg_, a);
                }
                return false;
            case 0x88: decode_modrm(); write_rm<uint8_t>(get<uint8_t>(reg_)); return false;
            case 0x89:
                decode_modrm();
                if (op32_) write_rm<uint32_t>(regs_[reg_]);
                else write_rm<uint16_t>(uint16_t(regs_[reg_]));
                return false;
            case 0x8A: decode_modrm(); set<uint8_t>(reg_, read_rm<uint8_t>()); return false;
            case 0x8B:
                decode_modrm();
                if (op32_) regs_[reg_] = read_rm<uint32_t>();
                else set_reg16(reg_, read_rm<uint16_t>());
                return false;
            case 0x8C:
                decode_modrm();
                if (reg_ > 5) return invalid();
                if (mod_ == 3 && op32_) regs_[rm_] = segs_[reg_];
                else write_rm<uint16_t>(segs_[reg_]);
                return false;
            case 0x8D:
                decode_modrm();
                if (mod_ == 3) return invalid();
                if (op32_) regs_[reg_] = ea_off_;
                else set_reg16(reg_, uint16_t(ea_off_));
                return false;
            case 0x8E:
                decode_modrm();
                if (reg_ > 5 || reg_ == cpu_seg::cs) return invalid();
                load_segment(reg_, read_rm<uint16_t>());
                return false;
            case 0x8F: {
                // The operand's address is worked out after the pop.
                const uint32_t v = pop_op();
                decode_modrm();
                if (reg_ != 0) {
                    set_reg16(cpu_reg::esp, uint16_t(regs_[cpu_reg::esp] - (op32_ ? 4 : 2)));
                    return invalid();
                }
                if (op32_) write_rm<uint32_t>(v);
                else write_rm<uint16_t>(uint16_t(v));
                return false;
            }
            case 0x90: return false;
            case 0x91: case 0x92: case 0x93:
            case 0x94: case 0x95: case 0x96: case 0x97: {
                const uint8_t r = op & 7;
                if (op32_) {
                    std::swap(regs_[0], regs_[r]);
                } else {
                    const uint16_t a = uint16_t(regs_[0]);
                    set_reg16(0, uint16_t(regs_[r]));
                    set_reg16(r, a);
                }
                return false;
            }
            case 0x98:
                if (op32_) regs_[0] = uint32_t(int32_t(int16_t(regs_[0])));
                else set_reg16(0, uint16_t(int8_t(regs_[0])));
                return false;
            case 0x99:
                if (op32_) regs_[cpu_reg::edx] = (regs_[0] & 0x80000000u) ? 0xFFFFFFFFu : 0;
                else set_reg16(cpu_reg::edx, (regs_[0] & 0x8000) ? 0xFFFF : 0);
                return false;
            case 0x9A: {
                const uint32_t off = fetch_imm();
                const uint16_t seg = fetch16();
                if (op32_ && off > 0xFFFF) fault();
                push_op(segs_[cpu_seg::cs]);
                push_op(next_ip());
                load_segment(cpu_seg::cs, seg);
                jump_to(uint16_t(off));
                return false;
            }
            case 0x9B: return false;  // WAIT: no coprocessor to wait for
            case 0x9C:
                if (op32_) push32(eflags() & 0x00FCFFFF);
                else push16(flags());
                return false;
            case 0x9D:
                if (op32_) set_eflags(pop32());
                else set_flags(pop16());
                return false;
            case 0x9E: {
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
                const uint32_t off = addr32_ ? fetch32() : fetch16();
                const uint8_t s = uint8_t(data_segment(cpu_seg::ds));
                switch (op) {
                    case 0xA0: set<uint8_t>(0, read<uint8_t>(s, off, addr32_)); break;
                    case 0xA1:
                        if (op32_) regs_[0] = read<uint32_t>(s, off, addr32_);
                        else set_reg16(0, read<uint16_t>(s, off, addr32_));
                        break;
                    case 0xA2: write<uint8_t>(s, off, get<uint8_t>(0), addr32_); break;
                    default:
                        if (op32_) write<uint32_t>(s, off, regs_[0], addr32_);
                        else write<uint16_t>(s, off, uint16_t(regs_[0]), addr32_);
                        break;
                }
                return false;
            }
            case 0xA8: alu<uint8_t>(4, get<uint8_t>(0), fetch8()); return false;
            case 0xA9:
                if (op32_) alu<uint32_t>(4, regs_[0], fetch32());
                else alu<uint16_t>(4, uint16_t(regs_[0]), fetch16());
                return false;
            case 0xB0: case 0xB1: case 0xB2: case 0xB3:
            case 0xB4: case 0xB5: case 0xB6: case 0xB7:
                set<uint8_t>(op & 7, fetch8());
                return false;
            case 0xB8: case 0xB9: case 0xBA: case 0xBB:
            case 0xBC: case 0xBD: case 0xBE: case 0xBF:
                if (op32_) regs_[op & 7] = fetch32();
                else set_reg16(op & 7, fetch16());
                return false;

            case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
                decode_modrm();
                const bool bytes = !(op & 1);
                // The count comes after the operand's displacement.
                const auto count = [&]() -> uint8_t {
                    if (op <= 0xC1) return fetch8();
                    return op <= 0xD1 ? 1 : get<uint8_t>(cpu_reg::ecx);
                };
                if (bytes) {
                    const uint8_t v = read_rm<uint8_t>();
                    write_rm<uint8_t>(shift<uint8_t>(reg_, v, count()));
                } else if (op32_) {
                    const uint32_t v = read_rm<uint32_t>();
                    write_rm<uint32_t>(shift<uint32_t>(reg_, v, count()));
                } else {
                    const uint16_t v = read_rm<uint16_t>();
                    write_rm<uint16_t>(shift<uint16_t>(reg_, v, count()));
                }
                return false;
            }
            case 0xC2:
            case 0xC3: {
                const uint16_t release = op == 0xC2 ? fetch16() : 0;
                const uint32_t target = pop_op();
                jump_near(target);
                set_reg16(cpu_reg::esp, uint16_t(regs_[cpu_reg::esp] + release));
                return false;
            }
            case 0xC4:
            case 0xC5: {
                decode_modrm();
                if (mod_ == 3) return invalid();
                const uint32_t off = op32_ ? read<uint32_t>(ea_seg_, ea_off_, addr32_)
                                           : read<uint16_t>(ea_seg_, ea_off_, addr32_);
                const uint16_t seg = read<uint16_t>(ea_seg_, ea_plus(op32_ ? 4 : 2), addr32_);
                if (op32_) regs_[reg_] = off;
                else set_reg16(reg_, uint16_t(off));
                load_segment(op == 0xC4 ? cpu_seg::es : cpu_seg::ds, seg);
                return false;
            }
            case 0xC6:
                decode_modrm();
                if (reg_ != 0) return invalid();
                write_rm<uint8_t>(fetch8());
                return false;
            case 0xC7:
                decode_modrm();
                if (reg_ != 0) return invalid();
                if (op32_) write_rm<uint32_t>(fetch32());
                else write_rm<uint16_t>(fetch16());
                return false;
            case 0xC8: {  // ENTER
                const uint16_t size = fetch16();
                const uint8_t level = fetch8() & 31;
                const uint32_t n = op32_ ? 4 : 2;
                push_op(regs_[cpu_reg::ebp]);
                const uint16_t frame = uint16_t(regs_[cpu_reg::esp]);
                if (level > 0) {
                    uint16_t bp = uint16_t(regs_[cpu_reg::ebp]);
                    for (uint8_t i = 1; i < level; ++i) {
                        bp = uint16_t(bp - n);
                        push_op(op32_ ? read<uint32_t>(cpu_seg::ss, bp, false)
                                      : read<uint16_t>(cpu_seg::ss, bp, false));
                    }
                    push_op(frame);
                }
                set_reg16(cpu_reg::ebp, frame);
                set_reg16(cpu_reg::esp, uint16_t(regs_[cpu_reg::esp] - size));
                return false;
            }
            case 0xC9: {  // LEAVE
                set_reg16(cpu_reg::esp, uint16_t(regs_[cpu_reg::ebp]));
                const uint32_t v = pop_op();
                if (op32_) regs_[cpu_reg::ebp] = v;
                else set_reg16(cpu_reg::ebp, uint16_t(v));
                return false;
            }
            case 0xCA:
            case 0xCB: {
                const uint16_t release = op == 0xCA ? fetch16() : 0;
                const uint32_t target = pop_op();
                const uint16_t seg = uint16_t(pop_op());
                if (target > 0xFFFF) fault();
                jump_to(uint16_t(target));
                load_segment(cpu_seg::cs, seg);
                set_reg16(cpu_reg::esp, uint16_t(regs_[cpu_reg::esp] + release));
                return false;
            }
            case 0xCC: interrupt(3, next_ip()); return false;
            case 0xCD: {
                const uint8_t vector = fetch8();
                interrupt(vector, next_ip());
                return false;
            }
            case 0xCE:
                if (of()) interrupt(4, next_ip());
                return false;
            case 0xCF: {  // IRET
                const uint32_t target = pop_op();
                const uint16_t seg = uint16_t(pop_op());
                const uint32_t f = pop_op();
                if (target > 0xFFFF) fault();
                jump_to(uint16_t(target));
                load_segment(cpu_seg::cs, seg);
                if (op32_) set_eflags(f);
                else set_flags(uint16_t(f));
                return false;
            }
            case 0xD4: {  // AAM
                const uint8_t base = fetch8();
                if (base == 0) {
                    interrupt(0, start_ip_);
                    return false;
                }
                const uint8_t al = get<uint8_t>(0);
                const uint8_t r = al % base;
                set_reg16(0, uint16_t((al / base) << 8 | r));
                set_lazy<uint8_t>(logic, r, 0, 0);
                return false;
            }
            case 0xD5: {  // AAD
                const uint8_t base = fetch8();
                const uint8_t r = uint8_t(get<uint8_t>(0) + get<uint8_t>(4) * base);
                set_reg16(0, r);
                set_lazy<uint8_t>(logic, r, 0, 0);
                return false;
            }
            case 0xD6: set<uint8_t>(0, cf() ? 0xFF : 0x00); return false;  // SALC
            case 0xD7: {  // XLAT
                const uint32_t off = addr32_ ? regs_[cpu_reg::ebx] + get<uint8_t>(0)
                                             : uint16_t(regs_[cpu_reg::ebx] + get<uint8_t>(0));
                set<uint8_t>(0, read<uint8_t>(uint8_t(data_segment(cpu_seg::ds)), off, addr32_));
                return false;
            }
            case 0xD8: case 0xD9: case 0xDA: case 0xDB:
            case 0xDC: case 0xDD: case 0xDE: case 0xDF:
                // No coprocessor: its instructions pass without effect.
                decode_modrm();
                return false;

            case 0xE0:
            case 0xE1:
            case 0xE2:
            case 0xE3: {
                const int8_t rel = int8_t(fetch8());
                const uint32_t mask = addr32_ ? 0xFFFFFFFFu : 0xFFFFu;
                uint32_t count = regs_[cpu_reg::ecx] & mask;
                bool jump;
                if (op == 0xE3) {
                    jump = count == 0;
                } else {
                    count = (count - 1) & mask;
                    regs_[cpu_reg::ecx] = (regs_[cpu_reg::ecx] & ~mask) | count;
                    jump = count != 0;
                    if (op == 0xE0) jump = jump && !zf();
                    if (op == 0xE1) jump = jump && zf();
                }
                if (jump) jump_near(op32_ ? next_ip() + uint32_t(int32_t(rel)) : uint16_t(next_ip() + rel));
                return false;
            }
            case 0xE4: set<uint8_t>(0, port_in8(fetch8())); return false;
            case 0xE5: {
                const uint8_t port = fetch8();
                if (op32_) regs_[0] = port_in(port, 4);
                else set_reg16(0, uint16_t(port_in(port, 2)));
                return false;
            }
            case 0xEC: set<uint8_t>(0, port_in8(uint16_t(regs_[cpu_reg::edx]))); return false;
            case 0xED:
                if (op32_) regs_[0] = port_in(uint16_t(regs_[cpu_reg::edx]), 4);
                else set_reg16(0, uint16_t(port_in(uint16_t(regs_[cpu_reg::edx]), 2)));
                return false;
            case 0xE6:
            case 0xE7: fetch8(); return false;  // OUT: no device listens
            case 0xEE:
            case 0xEF: return false;
            case 0xE8: {
                const uint32_t rel = op32_ ? fetch32() : fetch16();
                const uint32_t target = op32_ ? next_ip() + rel : uint16_t(next_ip() + rel);
                if (op32_ && target > 0xFFFF) fault();
                push_op(next_ip());
                jump_to(uint16_t(target));
                return false;
            }
            case 0xE9: {
                const uint32_t rel = op32_ ? fetch32() : fetch16();
                jump_near(op32_ ? next_ip() + rel : uint16_t(next_ip() + rel));
                return false;
            }
            case 0xEA: {
                const uint32_t off = fetch_imm();
                const uint16_t seg = fetch16();
                if (off > 0xFFFF) fault();
                jump_to(uint16_t(off));
                load_segment(cpu_seg::cs, seg);
                return false;
            }
            case 0xEB: {
                const int8_t rel = int8_t(fetch8());
                jump_near(op32_ ? next_ip() + uint32_t(int32_t(rel)) : uint16_t(next_ip() + rel));
                return false;
            }
            case 0xF1: interrupt(1, next_ip()); return false;
            case 0xF4:
                stop = core_stop::halted;
                return true;
            case 0xF5: set_flag(flag::carry, !cf()); return false;
            case 0xF6:
                decode_modrm();
                group3<uint8_t>();
                return false;
            case 0xF7:
                decode_modrm();
                if (op32_) group3<uint32_t>();
                else group3<uint16_t>();
                return false;
            case 0xF8: set_flag(flag::carry, false); return false;
            case 0xF9: set_flag(flag::carry, true); return false;
            case 0xFA: eflags_ &= ~flag::interrupt; return false;
            case 0xFB: eflags_ |= flag::interrupt; return false;
            case 0xFC: eflags_ &= ~flag::direction; return false;
            case 0xFD: eflags_ |= flag::direction; return false;
            case 0xFE:
                decode_modrm();
                if (reg_ > 1) return invalid();
                write_rm<uint8_t>(inc_dec<uint8_t>(read_rm<uint8_t>(), reg_ == 1));
                return false;
            case 0xFF:
                decode_modrm();
                switch (reg_) {
                    case 0:
                    case 1:
                        if (op32_) write_rm<uint32_t>(inc_dec<uint32_t>(read_rm<uint32_t>(), reg_ == 1));
                        else write_rm<uint16_t>(inc_dec<uint16_t>(read_rm<uint16_t>(), reg_ == 1));
                        return false;
                    case 2: {
                        const uint32_t target = op32_ ? read_rm<uint32_t>() : read_rm<uint16_t>();
                        if (op32_ && target > 0xFFFF) fault();
                        push_op(next_ip());
                        jump_to(uint16_t(target));
                        return false;
                    }
                    case 4: jump_near(op32_ ? read_rm<uint32_t>() : read_rm<uint16_t>()); return false;
                    case 3:
                    case 5: {
                        if (mod_ == 3) return invalid();
                        const uint32_t off = op32_ ? read<uint32_t>(ea_seg_, ea_off_, addr32_)
                                                   : read<uint16_t>(ea_seg_, ea_off_, addr32_);
                        const uint16_t seg = read<uint16_t>(ea_seg_, ea_plus(op32_ ? 4 : 2), addr32_);
                        if (off > 0xFFFF) fault();
                        if (reg_ == 3) {
                            push_op(segs_[cpu_seg::cs]);
                            push_op(next_ip());
                        }
                        jump_to(uint16_t(off));
                        load_segment(cpu_seg::cs, seg);
                        return false;
                    }
                    case 6: push_op(op32_ ? read_rm<uint32_t>() : read_rm<uint16_t>()); return false;
                    default: return invalid();
                }
            default:
                // 63h ARPL and the opcodes no processor of this kind has.
                return invalid();
        }
    }
}

CORE_INLINE bool cpu_core::step(uint64_t& left, core_stop& stop) {
    // The instruction's bytes through a pointer: straight from memory, or
    // from a copy where they run past the end of the code segment and wrap.
    // Behind an instruction that did not jump, the pointer already stands
    // on the next one.
    const bool near_end = ip_ > 0xFFFF - sizeof window_;
    if (!pc_follows_ || near_end) [[unlikely]] {
        if (!near_end) {
            pc_ = mem_ + base_[cpu_seg::cs] + ip_;
        } else {
            for (unsigned i = 0; i < sizeof window_; ++i) {
                window_[i] = mem_[base_[cpu_seg::cs] + uint16_t(ip_ + i)];
            }
            pc_ = window_;
        }
    }
    pc_start_ = pc_;
    jumped_ = false;
    const bool ends = execute(left, stop);
    pc_follows_ = !jumped_ && !near_end;
    if (!jumped_) ip_ = next_ip();
    return ends;
}

core_stop cpu_core::run(uint64_t limit, bool from_rom) {
    uint64_t left = limit;
    core_stop stop = core_stop::limit;
    try {
        while (left != 0) {
            if (base_[cpu_seg::cs] + ip_ - rom_base < rom_end - rom_base) [[unlikely]] {
                if (!from_rom) {
                    stop = core_stop::rom;
                    break;
                }
            }
            from_rom = false;
            --left;
            start_ip_ = ip_;
            // Single-step: INT 1 behind the instruction, unless it raised
            // an interrupt itself.
            const bool traced = eflags_ & flag::trap;
            interrupted_ = false;
            if (step(left, stop)) break;
            if (traced && !interrupted_) [[unlikely]] interrupt(1, ip_);
        }
    } catch (const fault_raised&) {
        ip_ = start_ip_;
        pc_follows_ = false;
        stop = core_stop::fault;
    }
    executed_ = limit - left;
    return stop;
}

bool cpu_core::step_0f(core_stop& stop) {
    const auto invalid = [&] {
        jump_to(start_ip_);
        stop = core_stop::invalid_opcode;
        return true;
    };
    const uint8_t op = fetch8();
    switch (op) {
        case 0x01:
            // Of the descriptor-table group only SMSW runs in real mode and
            // tells nothing of protected mode: the machine status word of
            // a 486 in real mode, without a coprocessor.
            decode_modrm();
            if (reg_ != 4) return invalid();
            if (mod_ == 3 && op32_) regs_[rm_] = 0x00000010;
            else write_rm<uint16_t>(0x0010);
            return false;
        case 0x80: case 0x81: case 0x82: case 0x83:
        case 0x84: case 0x85: case 0x86: case 0x87:
        case 0x88: case 0x89: case 0x8A: case 0x8B:
        case 0x8C: case 0x8D: case 0x8E: case 0x8F: {
            const uint32_t rel = op32_ ? fetch32() : fetch16();
            if (condition(op & 0xF)) jump_near(op32_ ? next_ip() + rel : uint16_t(next_ip() + rel));
            return false;
        }
        case 0x90: case 0x91: case 0x92: case 0x93:
        case 0x94: case 0x95: case 0x96: case 0x97:
        case 0x98: case 0x99: case 0x9A: case 0x9B:
        case 0x9C: case 0x9D: case 0x9E: case 0x9F:
            decode_modrm();
            write_rm<uint8_t>(condition(op & 0xF) ? 1 : 0);
            return false;
        case 0xA0: push_op(segs_[cpu_seg::fs]); return false;
        case 0xA8: push_op(segs_[cpu_seg::gs]); return false;
        case 0xA1: load_segment(cpu_seg::fs, uint16_t(pop_op())); return false;
        case 0xA9: load_segment(cpu_seg::gs, uint16_t(pop_op())); return false;
        case 0xA3: case 0xAB: case 0xB3: case 0xBB: {
            decode_modrm();
            const uint8_t kind = (op >> 3) & 3;  // A3 BT, AB BTS, B3 BTR, BB BTC
            if (op32_) bit_test<uint32_t>(kind, regs_[reg_], true);
            else bit_test<uint16_t>(kind, uint16_t(regs_[reg_]), true);
            return false;
        }
        case 0xBA: {
            decode_modrm();
            if (reg_ < 4) return invalid();
            const uint8_t bit = fetch8();
            if (op32_) bit_test<uint32_t>(reg_ - 4, bit, false);
            else bit_test<uint16_t>(reg_ - 4, bit, false);
            return false;
        }
        case 0xA4: case 0xA5: case 0xAC: case 0xAD: {
            decode_modrm();
            const bool left = op < 0xA8;
            const auto count = [&]() -> uint8_t {
                return (op & 1) ? get<uint8_t>(cpu_reg::ecx) : fetch8();
            };
            if (op32_) {
                const uint32_t v = read_rm<uint32_t>();
                write_rm<uint32_t>(shift_double<uint32_t>(left, v, regs_[reg_], count()));
            } else {
                const uint16_t v = read_rm<uint16_t>();
                write_rm<uint16_t>(shift_double<uint16_t>(left, v, uint16_t(regs_[reg_]), count()));
            }
            return false;
        }
        case 0xAF:
            decode_modrm();
            if (op32_) regs_[reg_] = multiply_signed<uint32_t>(regs_[reg_], read_rm<uint32_t>());
            else set_reg16(reg_, multiply_signed<uint16_t>(uint16_t(regs_[reg_]), read_rm<uint16_t>()));
            return false;
        case 0xB0: {
            decode_modrm();
            const uint8_t d = read_rm<uint8_t>();
            alu<uint8_t>(7, get<uint8_t>(0), d);
            if (d == get<uint8_t>(0)) {
                write_rm<uint8_t>(get<uint8_t>(reg_));
            } else {
                write_rm<uint8_t>(d);
                set<uint8_t>(0, d);
            }
            return false;
        }
        case 0xB1:
            decode_modrm();
            if (op32_) {
                const uint32_t d = read_rm<uint32_t>();
                alu<uint32_t>(7, regs_[0], d);
                if (d == regs_[0]) {
                    write_rm<uint32_t>(regs_[reg_]);
                } else {
                    write_rm<uint32_t>(d);
                    regs_[0] = d;
                }
            } else {
                const uint16_t d = read_rm<uint16_t>();
                alu<uint16_t>(7, uint16_t(regs_[0]), d);
                if (d == uint16_t(regs_[0])) {
                    write_rm<uint16_t>(uint16_t(regs_[reg_]));
                } else {
                    write_rm<uint16_t>(d);
                    set_reg16(0, d);
                }
            }
            return false;
        case 0xB2: case 0xB4: case 0xB5: {  // LSS, LFS, LGS
            decode_modrm();
            if (mod_ == 3) return invalid();
            const uint32_t off = op32_ ? read<uint32_t>(ea_seg_, ea_off_, addr32_)
                                       : read<uint16_t>(ea_seg_, ea_off_, addr32_);
            const uint16_t seg = read<uint16_t>(ea_seg_, ea_plus(op32_ ? 4 : 2), addr32_);
            if (op32_) regs_[reg_] = off;
            else set_reg16(reg_, uint16_t(off));
            load_segment(op == 0xB2 ? cpu_seg::ss : op == 0xB4 ? cpu_seg::fs : cpu_seg::gs, seg);
            return false;
        }
        case 0xB6: case 0xB7: case 0xBE: case 0xBF: {  // MOVZX, MOVSX
            decode_modrm();
            uint32_t v;
            if (op & 1) {
                const uint16_t s = read_rm<uint16_t>();
                v = op == 0xBF ? uint32_t(int32_t(int16_t(s))) : s;
            } else {
                const uint8_t s = read_rm<uint8_t>();
                v = op == 0xBE ? uint32_t(int32_t(int8_t(s))) : s;
            }
            if (op32_) regs_[reg_] = v;
            else set_reg16(reg_, uint16_t(v));
            return false;
        }
        case 0xBC:
        case 0xBD: {  // BSF, BSR
            decode_modrm();
            const uint32_t v = op32_ ? read_rm<uint32_t>() : read_rm<uint16_t>();
            if (v != 0) {
                const uint32_t index = op == 0xBC ? uint32_t(std::countr_zero(v))
                                                  : uint32_t(31 - std::countl_zero(v));
                if (op32_) regs_[reg_] = index;
                else set_reg16(reg_, uint16_t(index));
            }
            if (op32_) set_lazy<uint32_t>(logic, v, 0, 0);
            else set_lazy<uint16_t>(logic, uint16_t(v), 0, 0);
            return false;
        }
        case 0xC0: {  // XADD
            decode_modrm();
            const uint8_t d = read_rm<uint8_t>();
            const uint8_t sum = alu<uint8_t>(0, d, get<uint8_t>(reg_));
            set<uint8_t>(reg_, d);
            write_rm<uint8_t>(sum);
            return false;
        }
        case 0xC1:
            decode_modrm();
            if (op32_) {
                const uint32_t d = read_rm<uint32_t>();
                const uint32_t sum = alu<uint32_t>(0, d, regs_[reg_]);
                regs_[reg_] = d;
                write_rm<uint32_t>(sum);
            } else {
                const uint16_t d = read_rm<uint16_t>();
                const uint16_t sum = alu<uint16_t>(0, d, uint16_t(regs_[reg_]));
                set_reg16(reg_, d);
                write_rm<uint16_t>(sum);
            }
            return false;
        case 0xC8: case 0xC9: case 0xCA: case 0xCB:
        case 0xCC: case 0xCD: case 0xCE: case 0xCF:
            regs_[op & 7] = __builtin_bswap32(regs_[op & 7]);
            return false;
        default:
            // CPUID, the protected-mode and system instructions, UD2, and
            // what is not there at all.
            return invalid();
    }
}

}  // namespace platform
