// The x86 processor, instruction by instruction: bytes, registers before,
// registers, flags and memory after, the expected values worked out from
// the instruction set's definition.
#include "platform/cpu_core.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {
namespace {

// A register of the case tables: 32-bit, 16-bit and 8-bit views,
// segments, IP and the flags.
enum class r {
    // The order is load-bearing: value_of and set_value turn an enumerator into a register number
    // by subtracting the first of its row, and name_of indexes its table with it. The 32-bit row
    // runs in the processor's own encoding, eax 0 to edi 7.
    eax, ecx, edx, ebx, esp, ebp, esi, edi,
    // Follows the 32-bit row in the same order, so ax is 8 and si is 14, which gives register
    // number 6 after subtracting ax.
    ax, cx, dx, bx, sp, bp, si, di,
    // These byte registers follow no encoding order and are picked out by name in the switches, so
    // a new one needs a case there and a string in name_of.
    al, cl, ah, bl, bh,
    // In the processor's segment encoding, es 0 to gs 5. The switches send these to their default
    // branch, which subtracts es: ds is 24 - 21 = 3.
    es, cs, ss, ds, fs, gs,
    ip, flags
};

// A register and its value, used both to load a register before the run and to state what it must
// hold afterwards.
struct setting {
    r reg;
    uint32_t value;
};

// A run of bytes at a linear address, which is an index into the memory vector and not a
// segment:offset pair. Nothing checks its range, so address plus length must stay inside
// cpu_core::memory_size.
struct bytes_at {
    uint32_t linear;
    std::vector<uint8_t> bytes;
};

// Masks at the bit positions of the flags in EFLAGS. The interrupt flag is spelt ifl because `if`
// is a keyword.
constexpr uint32_t cf = 0x001, pf = 0x004, af = 0x010, zf = 0x040, sf = 0x080, tf = 0x100,
                   ifl = 0x200, df = 0x400, of = 0x800;
// The six status flags, 8D5h together. TF, IF and DF are left out, so a case about those has to
// give a mask of its own.
constexpr uint32_t arithmetic = cf | pf | af | zf | sf | of;

// One row of the tables, filled by position: to set a late field such as the memory or the stop, a
// row must also spell out those before it. That is why many rows that list no flags carry a 0 as
// their mask.
struct core_case {
    const char* what;
    // May be empty when the case places its instruction through memory_before instead, as the one
    // that starts at IP FFFFh does.
    std::vector<uint8_t> code;  // at CS:IP = 1000:0100
    // Applied in order on top of the fixture's defaults, so of two entries that overlap, such as
    // EAX and AL, the later one wins.
    std::vector<setting> before;
    // Only the registers listed are compared; a change to any other goes unnoticed.
    std::vector<setting> after;
    // The flags of `after` compared: those the instruction defines.
    uint32_t flag_mask = arithmetic;
    // Written after the code, so it can also supply or overwrite instruction bytes.
    std::vector<bytes_at> memory_before{};
    std::vector<bytes_at> memory_after{};
    // By default the run must end because its allowance is used up, not because the processor
    // refused something.
    core_stop stop = core_stop::limit;
    // Has to be exact where the stop is the limit: the memory behind the code is zero, and zero
    // bytes decode as an ADD to memory, so one instruction too many would move IP and might change
    // flags or data.
    uint64_t instructions = 1;
};

// Linear 10000h, 20000h and 30000h: each segment has its 64 KB to itself, so a stray write through
// one does not land in another.
constexpr uint32_t code_segment = 0x1000, data_segment = 0x2000, stack_segment = 0x3000;

// Reads a register in the view the case names, widened to 32 bits, so that the test can compare
// every kind of register the same way.
uint32_t value_of(const cpu_core& c, r reg) {
    const auto i = static_cast<unsigned>(reg);
    // The comparisons rely on the enum's row order: whatever passes this line and the next is a
    // byte register, a segment, IP or the flags.
    if (reg <= r::edi) return c.reg32(uint8_t(i));
    if (reg <= r::di) return c.reg16(uint8_t(i - unsigned(r::ax)));
    switch (reg) {
        case r::al: return c.reg16(cpu_reg::eax) & 0xFF;
        case r::cl: return c.reg16(cpu_reg::ecx) & 0xFF;
        case r::ah: return c.reg16(cpu_reg::eax) >> 8;
        case r::bl: return c.reg16(cpu_reg::ebx) & 0xFF;
        case r::bh: return c.reg16(cpu_reg::ebx) >> 8;
        case r::ip: return c.ip();
        case r::flags: return c.eflags();
        // Only segments are left here, as every other enumerator has been handled above.
        default: return c.segment(uint8_t(i - unsigned(r::es)));
    }
}

// The counterpart of value_of, with the same split by rows; the two must agree on every
// enumerator, or a case would load one register and check another.
void set_value(cpu_core& c, r reg, uint32_t v) {
    const auto i = static_cast<unsigned>(reg);
    if (reg <= r::edi) return c.set_reg32(uint8_t(i), v);
    if (reg <= r::di) return c.set_reg16(uint8_t(i - unsigned(r::ax)), uint16_t(v));
    // Replaces half of a 16-bit register and keeps the other half: with AX at 1234h, setting AH to
    // 56h gives 5634h. The value must fit in a byte, because the low branch ORs it in unmasked.
    const auto byte = [&](uint8_t n, bool high) {
        const uint16_t w = c.reg16(n);
        c.set_reg16(n, high ? uint16_t((w & 0x00FF) | (v << 8)) : uint16_t((w & 0xFF00) | v));
    };
    switch (reg) {
        case r::al: return byte(cpu_reg::eax, false);
        case r::cl: return byte(cpu_reg::ecx, false);
        case r::ah: return byte(cpu_reg::eax, true);
        case r::bl: return byte(cpu_reg::ebx, false);
        case r::bh: return byte(cpu_reg::ebx, true);
        case r::ip: return c.set_ip(uint16_t(v));
        case r::flags: return c.set_eflags(v);
        default: return c.set_segment(uint8_t(i - unsigned(r::es)), uint16_t(v));
    }
}

// Gives the name used in failure messages. The table holds one string per enumerator in the enum's
// order, so the two lists have to change together.
const char* name_of(r reg) {
    static const char* const names[] = {
        "eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", "ax", "cx",
        "dx",  "bx",  "sp",  "bp",  "si",  "di",  "al",  "cl",  "ah", "bl",
        "bh",  "es",  "cs",  "ss",  "ds",  "fs",  "gs",  "ip",  "flags"};
    return names[static_cast<unsigned>(reg)];
}

// Values are compared as this text so that a failure prints them as the case titles write them:
// 8D5h, not 2261. Eight digits, the h and the terminator need 10 of the 16 characters.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", v);
    return text;
}

// Vector n points at 0n00:0n00 + n, somewhere no case puts code.
uint32_t vector_target(uint8_t n) { return uint32_t(0x0500 + n) << 16 | (0x10u * n); }

// Runs one table row per test. googletest builds a new fixture for each, so no memory or register
// content passes from one case to the next.
class processor : public ::testing::TestWithParam<core_case> {
  protected:
    // Must stay declared before the core: members are initialised in this order, and the core is
    // constructed on this vector. The tests write code and data here and look for the results
    // here, so both sides work on the same bytes.
    std::vector<uint8_t> memory = std::vector<uint8_t>(cpu_core::memory_size);
    cpu_core core{memory};

    // Sets the state that the tables take for granted; changing a value here invalidates expected
    // addresses and stack pointers in many rows.
    void SetUp() override {
        // Fills the real-mode interrupt table at linear 0, four bytes per vector, offset word
        // first and low byte first. Vector 21h points at 0521:0210, so the bytes at 84h are 10 02
        // 21 05. A different target for each vector lets a case tell which interrupt was taken.
        for (unsigned n = 0; n < 256; ++n) {
            const uint32_t v = vector_target(uint8_t(n));
            for (unsigned b = 0; b < 4; ++b) memory[n * 4 + b] = uint8_t(v >> (8 * b));
        }
        core.set_segment(cpu_seg::cs, code_segment);
        core.set_segment(cpu_seg::ds, data_segment);
        // ES equals DS, so string cases find source and destination in one segment and keep them
        // apart by offset alone.
        core.set_segment(cpu_seg::es, data_segment);
        core.set_segment(cpu_seg::ss, stack_segment);
        // An interrupt pushes six bytes, which takes SP from 0100h to 00FAh; frame and at_vector
        // both build on that.
        core.set_reg16(cpu_reg::esp, 0x0100);
        core.set_ip(0x0100);
        // Bit 1 of the flags is always set on x86, so saved flag images in the tables include
        // 0002h.
        core.set_eflags(0x0002);
    }
};

// Loads registers, then code, then data, runs the core for the allowed count and compares the stop
// reason, registers and memory. It uses EXPECT throughout, so one failing case reports all its
// differences at once.
TEST_P(processor, runs_the_instruction_as_defined) {
    const core_case& c = GetParam();
    // Comes before the code is placed, because a case may move IP and the code has to follow it.
    for (const setting& s : c.before) set_value(core, s.reg, s.value);
    // Takes the segment from the constant and not from the core, so a case must not set CS
    // beforehand. With the default IP this is 10100h.
    const uint32_t code_at = code_segment * 16 + core.ip();
    std::copy(c.code.begin(), c.code.end(), memory.begin() + code_at);
    // A linear copy cannot wrap at the end of a segment. The case at IP FFFFh therefore gives its
    // two bytes as separate entries, at 1FFFFh and at 10000h.
    for (const bytes_at& m : c.memory_before) {
        std::copy(m.bytes.begin(), m.bytes.end(), memory.begin() + m.linear);
    }
    const core_stop why = core.run(c.instructions);
    // The cast lets a mismatch show the two stop reasons as plain numbers.
    EXPECT_EQ(int(why), int(c.stop)) << c.what;
    for (const setting& s : c.after) {
        const uint32_t got = value_of(core, s.reg);
        // Both sides are masked, so flags that the instruction leaves undefined cannot fail a
        // case. With a mask of 0 a flags entry would check nothing.
        if (s.reg == r::flags) {
            EXPECT_EQ(hex(got & c.flag_mask), hex(s.value & c.flag_mask))
                << c.what << ": flags " << hex(got);
        } else {
            EXPECT_EQ(hex(got), hex(s.value)) << c.what << ": " << name_of(s.reg);
        }
    }
    // Bytes outside the listed ranges are not looked at. Cases that care about overrun list the
    // neighbours too, as REP STOSB does with a zero on either side of its three bytes.
    for (const bytes_at& m : c.memory_after) {
        for (size_t i = 0; i < m.bytes.size(); ++i) {
            EXPECT_EQ(hex(memory[m.linear + i]), hex(m.bytes[i]))
                << c.what << ": byte at " << hex(uint32_t(m.linear + i));
        }
    }
}

// Linear bases 20000h and 30000h, to which the memory entries add their offsets.
constexpr uint32_t ds0 = data_segment * 16, ss0 = stack_segment * 16;

// The return frame an interrupt leaves at SS:00FAh (SP was 0100h): IP, CS,
// flags.
bytes_at frame(uint16_t ip, uint16_t flags) {
    // IP is pushed last and so lies lowest. The bytes 00 10 are CS 1000h and must match
    // code_segment. frame(0x0102, 0x0002) gives 02 01 00 10 02 00.
    return {ss0 + 0xFA, {uint8_t(ip), uint8_t(ip >> 8), 0x00, 0x10, uint8_t(flags),
                         uint8_t(flags >> 8)}};
}

// The registers expected once interrupt n has been entered and nothing of its handler has run,
// added to those the case passes in. For 21h these are CS 0521h, IP 0210h and SP 00FAh, the latter
// only if the case starts with SP at 0100h.
std::vector<setting> at_vector(uint8_t n, std::vector<setting> more = {}) {
    const uint32_t v = vector_target(n);
    more.push_back({r::cs, v >> 16});
    more.push_back({r::ip, v & 0xFFFF});
    more.push_back({r::sp, 0xFA});
    return more;
}

// Sums, differences and decimal adjustment. ADC AL,FFh on 10h with the carry makes 110h: AL is 10h
// again but CF is set, so a carry derived by comparing the result with the operand would be wrong.
// DAA on 9Ah adds 6 for the low digit and 60h because AL was above 99h, giving 100h, hence AL 0
// with CF. The logic rows leave AF out of their masks and DAA leaves out OF, as these are
// undefined there.
const core_case arithmetic_cases[] = {
    {"ADD AL,1 from FFh carries out of both nibbles", {0x04, 0x01}, {{r::al, 0xFF}},
     {{r::al, 0x00}, {r::flags, cf | pf | af | zf}}},
    {"ADD AL,1 from 7Fh overflows", {0x04, 0x01}, {{r::al, 0x7F}},
     {{r::al, 0x80}, {r::flags, of | sf | af}}},
    {"ADC AX,0 with the carry in from FFFFh", {0x15, 0x00, 0x00}, {{r::ax, 0xFFFF}, {r::flags, cf}},
     {{r::ax, 0x0000}, {r::flags, cf | pf | af | zf}}},
    {"ADC AL,FFh with the carry in: a carry out though the sum equals the operand",
     {0x14, 0xFF}, {{r::al, 0x10}, {r::flags, cf}}, {{r::al, 0x10}, {r::flags, cf | af}}},
    {"SUB AL,1 from 0 borrows", {0x2C, 0x01}, {{r::al, 0x00}},
     {{r::al, 0xFF}, {r::flags, cf | pf | af | sf}}},
    {"SUB AL,1 from 80h overflows", {0x2C, 0x01}, {{r::al, 0x80}},
     {{r::al, 0x7F}, {r::flags, of | af}}},
    {"SBB AL,5 from 5 with the borrow in", {0x1C, 0x05}, {{r::al, 0x05}, {r::flags, cf}},
     {{r::al, 0xFF}, {r::flags, cf | pf | af | sf}}},
    {"SBB AL,0 from 0 without the borrow", {0x1C, 0x00}, {{r::al, 0x00}},
     {{r::al, 0x00}, {r::flags, pf | zf}}},
    {"CMP AX,BX below: AX stays", {0x39, 0xD8}, {{r::ax, 1}, {r::bx, 2}},
     {{r::ax, 1}, {r::flags, cf | pf | af | sf}}},
    {"CMP AX,BX signed overflow", {0x39, 0xD8}, {{r::ax, 0x8000}, {r::bx, 1}},
     {{r::flags, of | pf | af}}},
    {"CMP AX,BX equal", {0x39, 0xD8}, {{r::ax, 0x1234}, {r::bx, 0x1234}},
     {{r::flags, zf | pf}}},
    {"NEG AL of 1", {0xF6, 0xD8}, {{r::al, 1}}, {{r::al, 0xFF}, {r::flags, cf | pf | af | sf}}},
    {"NEG AL of 0 clears the carry", {0xF6, 0xD8}, {{r::al, 0}, {r::flags, cf}},
     {{r::al, 0}, {r::flags, zf | pf}}},
    {"NEG AL of 80h overflows", {0xF6, 0xD8}, {{r::al, 0x80}},
     {{r::al, 0x80}, {r::flags, of | sf | cf}}},
    {"INC AX keeps the carry", {0x40}, {{r::ax, 0xFFFF}, {r::flags, cf}},
     {{r::ax, 0}, {r::flags, cf | pf | af | zf}}},
    {"INC AX from 7FFFh overflows", {0x40}, {{r::ax, 0x7FFF}},
     {{r::ax, 0x8000}, {r::flags, of | sf | af | pf}}},
    {"DEC AX from 8000h overflows, the carry kept clear", {0x48}, {{r::ax, 0x8000}},
     {{r::ax, 0x7FFF}, {r::flags, of | af | pf}}},
    {"DEC byte [BX] in memory", {0xFE, 0x0F}, {{r::bx, 0x10}},
     {{r::flags, zf | pf}}, arithmetic, {{ds0 + 0x10, {0x01}}}, {{ds0 + 0x10, {0x00}}}},
    {"AND AL,0Fh clears the carry and overflow", {0x24, 0x0F}, {{r::al, 0xF3}, {r::flags, cf | of}},
     {{r::al, 0x03}, {r::flags, pf}}, cf | pf | zf | sf | of},
    {"XOR AX,AX", {0x31, 0xC0}, {{r::ax, 0x1234}}, {{r::ax, 0}, {r::flags, zf | pf}},
     cf | pf | zf | sf | of},
    {"DAA after 9Ah adjusts both digits", {0x27}, {{r::al, 0x9A}},
     {{r::al, 0x00}, {r::flags, cf | af | zf | pf}}, cf | af | zf | pf | sf},
    {"AAA carries into AH", {0x37}, {{r::ax, 0x000B}}, {{r::ax, 0x0101}, {r::flags, cf | af}},
     cf | af},
    {"AAM 10 splits AL", {0xD4, 0x0A}, {{r::al, 47}}, {{r::ax, 0x0407}, {r::flags, 0}},
     zf | sf | pf},
    {"AAD 10 joins AH and AL", {0xD5, 0x0A}, {{r::ax, 0x0407}}, {{r::ax, 47}}},
};

// Counts are taken modulo 32, not modulo the operand size: 33 shifts by 1, while 17 empties a
// 16-bit register. OF is compared only for single-bit shifts, and CF is skipped where the count
// exceeds the width. RCL and RCR turn through the carry, so a byte comes round after 9 steps. RCR
// of 0005h by 3 with CF set goes through 8002h and C001h to 6000h, and the last bit out leaves CF
// set.
const core_case shift_cases[] = {
    {"SHL AL,1 carries the top bit out and overflows", {0xD0, 0xE0}, {{r::al, 0x81}},
     {{r::al, 0x02}, {r::flags, cf | of}}, cf | of | zf | sf | pf},
    {"SHL AL,CL with CL=0 changes nothing", {0xD2, 0xE0},
     {{r::al, 0x81}, {r::cl, 0}, {r::flags, arithmetic}},
     {{r::al, 0x81}, {r::flags, arithmetic}}},
    {"SHL AX,CL counts modulo 32: 33 is 1", {0xD3, 0xE0}, {{r::ax, 0x4000}, {r::cl, 33}},
     {{r::ax, 0x8000}, {r::flags, of | sf | pf}}, cf | of | zf | sf | pf},
    {"SHL AX,CL by 17 shifts everything out", {0xD3, 0xE0}, {{r::ax, 0xFFFF}, {r::cl, 17}},
     {{r::ax, 0}, {r::flags, zf | pf}}, zf | sf | pf},
    {"SHR AL,1: the overflow flag is the old top bit", {0xD0, 0xE8}, {{r::al, 0x81}},
     {{r::al, 0x40}, {r::flags, cf | of}}, cf | of | zf | sf | pf},
    {"SHR AL,4", {0xC0, 0xE8, 0x04}, {{r::al, 0xF8}}, {{r::al, 0x0F}, {r::flags, cf | pf}},
     cf | zf | sf | pf},
    {"SAR AL,1 keeps the sign", {0xD0, 0xF8}, {{r::al, 0x81}},
     {{r::al, 0xC0}, {r::flags, cf | sf | pf}}, cf | of | zf | sf | pf},
    {"SAR AX,CL by 20 fills with the sign", {0xD3, 0xF8}, {{r::ax, 0x8000}, {r::cl, 20}},
     {{r::ax, 0xFFFF}, {r::flags, sf | pf}}, zf | sf | pf},
    {"ROL AL,1", {0xD0, 0xC0}, {{r::al, 0x81}}, {{r::al, 0x03}, {r::flags, cf | of}}, cf | of},
    {"ROR AL,1", {0xD0, 0xC8}, {{r::al, 0x01}}, {{r::al, 0x80}, {r::flags, cf | of}}, cf | of},
    {"ROL AL,CL by 8 leaves AL and sets the carry from bit 0", {0xD2, 0xC0},
     {{r::al, 0x01}, {r::cl, 8}}, {{r::al, 0x01}, {r::flags, cf}}, cf},
    {"ROL leaves the other flags", {0xD0, 0xC0}, {{r::al, 0x40}, {r::flags, zf | sf}},
     {{r::al, 0x80}, {r::flags, zf | sf | of}}},
    {"RCL AL,1 through the carry", {0xD0, 0xD0}, {{r::al, 0x80}},
     {{r::al, 0x00}, {r::flags, cf | of}}, cf | of},
    {"RCR AL,1 through the carry", {0xD0, 0xD8}, {{r::al, 0x01}, {r::flags, cf}},
     {{r::al, 0x80}, {r::flags, cf | of}}, cf | of},
    {"RCL AL,CL by 9 is a full turn", {0xD2, 0xD0}, {{r::al, 0x55}, {r::cl, 9}, {r::flags, cf}},
     {{r::al, 0x55}, {r::flags, cf}}, cf},
    {"RCR AX,CL by 3", {0xD3, 0xD8}, {{r::ax, 0x0005}, {r::cl, 3}, {r::flags, cf}},
     {{r::ax, 0x6000}, {r::flags, cf}}, cf},
    {"SHLD EAX,EBX,4", {0x66, 0x0F, 0xA4, 0xD8, 0x04},
     {{r::eax, 0x12345678}, {r::ebx, 0x9ABCDEF0}}, {{r::eax, 0x23456789}, {r::flags, cf}}, cf},
    {"SHRD AX,BX,CL by 4", {0x0F, 0xAD, 0xD8}, {{r::ax, 0x1234}, {r::bx, 0xABCD}, {r::cl, 4}},
     {{r::ax, 0xD123}, {r::flags, 0}}, cf},
};

// A product defines only CF and OF, set when the upper half carries information: 64 * 2 is 128,
// too big for a signed byte. Division leaves the status flags undefined, so those rows list none.
// 263 / 2 is 131 remainder 1, AL 83h and AH 01h; -7 / 2 is -3 remainder -1, AX FFFDh. A failed
// division leaves its operands alone and pushes the address of the DIV itself, 0100h, not of the
// next instruction.
const core_case multiply_cases[] = {
    {"MUL BL into AH", {0xF6, 0xE3}, {{r::al, 0x80}, {r::bl, 2}},
     {{r::ax, 0x0100}, {r::flags, cf | of}}, cf | of},
    {"MUL BL within AL", {0xF6, 0xE3}, {{r::al, 2}, {r::bl, 3}}, {{r::ax, 6}, {r::flags, 0}},
     cf | of},
    {"MUL BX into DX:AX", {0xF7, 0xE3}, {{r::ax, 0xFFFF}, {r::bx, 0xFFFF}},
     {{r::dx, 0xFFFE}, {r::ax, 0x0001}, {r::flags, cf | of}}, cf | of},
    {"MUL EBX into EDX:EAX", {0x66, 0xF7, 0xE3}, {{r::eax, 0x80000000}, {r::ebx, 4}},
     {{r::edx, 2}, {r::eax, 0}, {r::flags, cf | of}}, cf | of},
    {"IMUL BL: -1 * 2 fits", {0xF6, 0xEB}, {{r::al, 0xFF}, {r::bl, 2}},
     {{r::ax, 0xFFFE}, {r::flags, 0}}, cf | of},
    {"IMUL BL: 64 * 2 does not fit in AL", {0xF6, 0xEB}, {{r::al, 0x40}, {r::bl, 2}},
     {{r::ax, 0x0080}, {r::flags, cf | of}}, cf | of},
    {"IMUL AX,BX,-3", {0x6B, 0xC3, 0xFD}, {{r::bx, 5}}, {{r::ax, 0xFFF1}, {r::flags, 0}},
     cf | of},
    {"IMUL AX,BX truncated", {0x0F, 0xAF, 0xC3}, {{r::ax, 0x100}, {r::bx, 0x100}},
     {{r::ax, 0}, {r::flags, cf | of}}, cf | of},
    {"DIV BL", {0xF6, 0xF3}, {{r::ax, 263}, {r::bl, 2}}, {{r::ax, 0x0183}}},
    {"DIV BX", {0xF7, 0xF3}, {{r::dx, 1}, {r::ax, 0}, {r::bx, 3}}, {{r::ax, 0x5555}, {r::dx, 1}}},
    {"DIV ECX", {0x66, 0xF7, 0xF1}, {{r::edx, 1}, {r::eax, 0}, {r::ecx, 0x10}},
     {{r::eax, 0x10000000}, {r::edx, 0}}},
    {"IDIV BL rounds toward zero", {0xF6, 0xFB}, {{r::ax, 0xFFF9}, {r::bl, 2}},
     {{r::ax, 0xFFFD}}},
    {"DIV BL by zero: INT 0 with the return address at the DIV", {0xF6, 0xF3},
     {{r::ax, 5}, {r::bl, 0}, {r::flags, ifl | 0x0002}}, at_vector(0, {{r::ax, 5}}),
     0, {}, {frame(0x0100, ifl | 0x0002)}},
    {"DIV BL with a quotient over 255: INT 0", {0xF6, 0xF3}, {{r::ax, 0x0200}, {r::bl, 2}},
     at_vector(0, {{r::ax, 0x0200}}), 0, {}, {frame(0x0100, 0x0002)}},
    {"IDIV BL of -32768 by -1: INT 0", {0xF6, 0xFB}, {{r::ax, 0x8000}, {r::bl, 0xFF}},
     at_vector(0), 0, {}, {frame(0x0100, 0x0002)}},
    {"AAM 0: INT 0", {0xD4, 0x00}, {{r::ax, 0x0012}}, at_vector(0, {{r::ax, 0x0012}}), 0, {},
     {frame(0x0100, 0x0002)}},
};

// A repeated instruction runs one repetition per instruction the run
// allows: the cases allow exactly as many as the instruction needs.
const core_case string_cases[] = {
    {"REP STOSB forward", {0xF3, 0xAA}, {{r::cx, 3}, {r::al, 0x5A}, {r::di, 0x10}},
     {{r::cx, 0}, {r::di, 0x13}, {r::ip, 0x102}}, 0, {},
     {{ds0 + 0x0F, {0x00, 0x5A, 0x5A, 0x5A, 0x00}}}, core_stop::limit, 3},
    {"REP STOSB backward with DF", {0xF3, 0xAA},
     {{r::cx, 3}, {r::al, 0x5A}, {r::di, 0x12}, {r::flags, df | 0x0002}},
     {{r::cx, 0}, {r::di, 0x0F}}, 0, {}, {{ds0 + 0x0F, {0x00, 0x5A, 0x5A, 0x5A, 0x00}}},
     core_stop::limit, 3},
    {"REP STOSW with CX=0 does nothing", {0xF3, 0xAB}, {{r::cx, 0}, {r::ax, 0x1234}, {r::di, 0x10}},
     {{r::cx, 0}, {r::di, 0x10}, {r::ip, 0x102}}, 0, {}, {{ds0 + 0x10, {0x00, 0x00}}}},
    {"REP MOVSB copies DS:SI to ES:DI", {0xF3, 0xA4},
     {{r::cx, 3}, {r::si, 0}, {r::di, 0x100}},
     {{r::cx, 0}, {r::si, 3}, {r::di, 0x103}}, 0, {{ds0, {'a', 'b', 'c'}}},
     {{ds0 + 0x100, {'a', 'b', 'c'}}}, core_stop::limit, 3},
    {"MOVSW with an ES override taken for the source", {0x26, 0xA5},
     {{r::es, 0x2100}, {r::si, 0}, {r::di, 0x10}},
     {{r::si, 2}, {r::di, 0x12}}, 0, {{0x21000, {0x34, 0x12}}}, {{0x21010, {0x34, 0x12}}}},
    {"REPE CMPSB stops at the first difference", {0xF3, 0xA6},
     {{r::cx, 3}, {r::si, 0}, {r::di, 0x100}},
     {{r::cx, 1}, {r::si, 2}, {r::di, 0x102}, {r::flags, cf | sf | pf}}, cf | zf | sf,
     {{ds0, {'a', 'x', 'c'}}, {ds0 + 0x100, {'a', 'y', 'c'}}}, {}, core_stop::limit, 2},
    {"REPNE SCASB finds the NUL", {0xF2, 0xAE}, {{r::cx, 10}, {r::al, 0}, {r::di, 0}},
     {{r::cx, 7}, {r::di, 3}, {r::flags, zf}}, zf, {{ds0, {'a', 'b', 0, 'c'}}}, {},
     core_stop::limit, 3},
    {"LODSW", {0xAD}, {{r::si, 0}}, {{r::ax, 0x1234}, {r::si, 2}}, 0, {{ds0, {0x34, 0x12}}}},
    {"REP STOSB of 100 stops after 10 with IP on the instruction", {0xF3, 0xAA},
     {{r::cx, 100}, {r::di, 0}}, {{r::cx, 90}, {r::di, 10}, {r::ip, 0x100}}, 0, {}, {},
     core_stop::limit, 10},
    {"REP STOSB with ECX under 67h", {0x67, 0xF3, 0xAA},
     {{r::ecx, 2}, {r::edi, 0x10}, {r::al, 7}}, {{r::ecx, 0}, {r::edi, 0x12}}, 0, {},
     {{ds0 + 0x10, {7, 7}}}, core_stop::limit, 2},
    {"STOSB with 16-bit DI wraps inside the segment", {0xAA},
     {{r::edi, 0x1FFFF}, {r::al, 9}}, {{r::edi, 0x10000}}, 0, {}, {{ds0 + 0xFFFF, {9}}}},
};

// The 386 and 486 forms: 66h selects 32-bit operands and 67h 32-bit addresses. Offsets wrap at
// FFFFh with 16-bit addressing but are a fault with 32-bit addressing. BTS on memory takes BX as a
// bit index beyond the word: 17 is bit 1 of the word at offset 2, so byte 2 becomes 02h. LOOP
// under 67h takes ECX from 10000h to FFFFh and jumps; without it only CX counts, 1 becomes 0 and
// the loop ends with the upper half intact.
const core_case wide_cases[] = {
    {"ADD EAX,1 from FFFFFFFFh", {0x66, 0x05, 0x01, 0x00, 0x00, 0x00}, {{r::eax, 0xFFFFFFFF}},
     {{r::eax, 0}, {r::flags, cf | pf | af | zf}}},
    {"MOV EAX,imm32", {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12}, {}, {{r::eax, 0x12345678}, {r::ip, 0x106}}},
    {"MOV AX,[EBX+ECX*4] through a SIB byte", {0x67, 0x8B, 0x04, 0x8B},
     {{r::ebx, 0x10}, {r::ecx, 2}}, {{r::ax, 0x1234}, {r::ip, 0x104}}, 0,
     {{ds0 + 0x18, {0x34, 0x12}}}},
    {"MOV EAX,[ESP+4] reads the stack segment", {0x67, 0x66, 0x8B, 0x44, 0x24, 0x04},
     {{r::esp, 0x100}}, {{r::eax, 0xCAFEBABE}}, 0, {{ss0 + 0x104, {0xBE, 0xBA, 0xFE, 0xCA}}}},
    {"MOV AX,[disp32]", {0x67, 0x8B, 0x05, 0x20, 0x00, 0x00, 0x00}, {}, {{r::ax, 0x4321}}, 0,
     {{ds0 + 0x20, {0x21, 0x43}}}},
    {"MOV AL,[EBX] beyond FFFFh is a fault", {0x67, 0x8A, 0x03}, {{r::ebx, 0x10000}},
     {{r::ip, 0x100}}, 0, {}, {}, core_stop::fault},
    {"MOV AX,[EBX] running past FFFFh is a fault", {0x67, 0x8B, 0x03}, {{r::ebx, 0xFFFF}},
     {{r::ip, 0x100}}, 0, {}, {}, core_stop::fault},
    {"MOV AX,[BX] at FFFFh wraps inside the segment", {0x8B, 0x07}, {{r::bx, 0xFFFF}},
     {{r::ax, 0x1234}}, 0, {{ds0 + 0xFFFF, {0x34}}, {ds0, {0x12}}}},
    {"MOV AL,[BX+1] wraps to offset 0", {0x8A, 0x47, 0x01}, {{r::bx, 0xFFFF}}, {{r::al, 0x77}},
     0, {{ds0, {0x77}}}},
    {"MOV AL,[BP+2] reads the stack segment", {0x8A, 0x46, 0x02}, {{r::bp, 0x10}},
     {{r::al, 0x66}}, 0, {{ss0 + 0x12, {0x66}}}},
    {"MOVZX EAX,BL", {0x66, 0x0F, 0xB6, 0xC3}, {{r::eax, 0xFFFFFFFF}, {r::bl, 0x80}},
     {{r::eax, 0x80}}},
    {"MOVSX EAX,BL", {0x66, 0x0F, 0xBE, 0xC3}, {{r::bl, 0x80}}, {{r::eax, 0xFFFFFF80}}},
    {"CWDE", {0x66, 0x98}, {{r::eax, 0x8000}}, {{r::eax, 0xFFFF8000}}},
    {"CDQ", {0x66, 0x99}, {{r::eax, 0x80000000}}, {{r::edx, 0xFFFFFFFF}}},
    {"BSF AX,BX", {0x0F, 0xBC, 0xC3}, {{r::bx, 0x0010}}, {{r::ax, 4}, {r::flags, 0}}, zf},
    {"BSR EAX,EBX", {0x66, 0x0F, 0xBD, 0xC3}, {{r::ebx, 0x00010010}}, {{r::eax, 16}, {r::flags, 0}}, zf},
    {"BSF of zero sets ZF and leaves the destination", {0x0F, 0xBC, 0xC3}, {{r::ax, 7}, {r::bx, 0}},
     {{r::ax, 7}, {r::flags, zf}}, zf},
    {"BT AX,BX", {0x0F, 0xA3, 0xD8}, {{r::ax, 4}, {r::bx, 2}}, {{r::flags, cf}}, cf},
    {"BTS word [0],BX reaches the next word", {0x0F, 0xAB, 0x1E, 0x00, 0x00}, {{r::bx, 17}},
     {{r::flags, 0}}, cf, {}, {{ds0, {0x00, 0x00, 0x02, 0x00}}}},
    {"BTR AX,3 by immediate", {0x0F, 0xBA, 0xF0, 0x03}, {{r::ax, 0xFFFF}},
     {{r::ax, 0xFFF7}, {r::flags, cf}}, cf},
    {"BSWAP EAX", {0x0F, 0xC8}, {{r::eax, 0x12345678}}, {{r::eax, 0x78563412}}},
    {"XADD AX,BX", {0x0F, 0xC1, 0xD8}, {{r::ax, 1}, {r::bx, 2}}, {{r::ax, 3}, {r::bx, 1}}},
    {"CMPXCHG CX,BX equal: stores BX", {0x0F, 0xB1, 0xD9}, {{r::ax, 5}, {r::cx, 5}, {r::bx, 9}},
     {{r::cx, 9}, {r::ax, 5}, {r::flags, zf | pf}}, zf},
    {"CMPXCHG CX,BX different: loads AX", {0x0F, 0xB1, 0xD9}, {{r::ax, 4}, {r::cx, 5}, {r::bx, 9}},
     {{r::cx, 5}, {r::ax, 5}, {r::flags, 0}}, zf},
    {"PUSH FS, POP GS", {0x0F, 0xA0, 0x0F, 0xA9}, {{r::fs, 0x1234}}, {{r::gs, 0x1234}, {r::sp, 0x100}},
     0, {}, {}, core_stop::limit, 2},
    {"MOV AX,FS:[0]", {0x64, 0xA1, 0x00, 0x00}, {{r::fs, 0x4000}}, {{r::ax, 0xBEEF}}, 0,
     {{0x40000, {0xEF, 0xBE}}}},
    {"PUSHAD stores ESP as it was", {0x66, 0x60}, {{r::esp, 0x100}, {r::eax, 0x11111111}},
     {{r::sp, 0xE0}}, 0, {}, {{ss0 + 0xFC, {0x11, 0x11, 0x11, 0x11}}, {ss0 + 0xEC, {0x00, 0x01, 0, 0}}}},
    {"LOOP with ECX under 67h", {0x67, 0xE2, 0xFD}, {{r::ecx, 0x10000}},
     {{r::ecx, 0xFFFF}, {r::ip, 0x100}}},
    {"LOOP counts CX alone without 67h", {0xE2, 0xFE}, {{r::ecx, 0x10001}},
     {{r::ecx, 0x10000}, {r::ip, 0x102}}},
    {"JECXZ", {0x67, 0xE3, 0x10}, {{r::ecx, 0}}, {{r::ip, 0x113}}},
    {"Jcc near: JNE rel16", {0x0F, 0x85, 0x00, 0x10}, {{r::flags, 0x0002}}, {{r::ip, 0x1104}}},
    {"SETC AL", {0x0F, 0x92, 0xC0}, {{r::flags, cf}}, {{r::al, 1}}},
};

// Interrupts, stack, far loads and stops. The saved flags still hold IF and TF, while the handler
// starts with both clear; that is why a traced instruction does not trace its handler as well. INT
// 21h saves 0102h, behind itself, but BOUND saves 0100h, its own address. POPF of FFFFh reads back
// as 7FD7h, without bits 3, 5 and 15. The jump into the ROM is allowed 5 instructions, so its stop
// cannot be mistaken for the limit.
const core_case control_cases[] = {
    {"INT 21h pushes the flags, CS and IP and clears IF and TF", {0xCD, 0x21},
     {{r::flags, ifl | tf | cf | 0x0002}}, at_vector(0x21, {{r::flags, cf}}), cf | ifl | tf,
     {}, {frame(0x0102, ifl | tf | cf | 0x0002)}},
    {"INT3", {0xCC}, {}, at_vector(3), 0, {}, {frame(0x0101, 0x0002)}},
    {"INTO with OF set", {0xCE}, {{r::flags, of | 0x0002}}, at_vector(4), 0, {},
     {frame(0x0101, of | 0x0002)}},
    {"INTO with OF clear goes on", {0xCE}, {}, {{r::ip, 0x101}, {r::cs, code_segment}}},
    {"BOUND out of range: INT 5 at the instruction", {0x62, 0x07}, {{r::ax, 11}, {r::bx, 0}},
     at_vector(5), 0, {{ds0, {0, 0, 10, 0}}}, {frame(0x0100, 0x0002)}},
    {"BOUND inside goes on", {0x62, 0x07}, {{r::ax, 10}, {r::bx, 0}}, {{r::ip, 0x102}}, 0,
     {{ds0, {0, 0, 10, 0}}}},
    {"single-step: INT 1 behind the instruction", {0x90}, {{r::flags, tf | 0x0002}},
     at_vector(1), tf, {}, {frame(0x0101, tf | 0x0002)}},
    {"single-step: the handler's first instruction runs next, untraced", {0x90},
     {{r::flags, tf | 0x0002}}, {{r::cs, 0x0501}, {r::ip, 0x12}, {r::al, 0x77}}, 0,
     {{0x5020, {0xB0, 0x77}}}, {}, core_stop::limit, 2},
    {"IRET takes back IP, CS and flags", {0xCF}, {{r::sp, 0xFA}},
     {{r::ip, 0x0102}, {r::cs, 0x1000}, {r::sp, 0x100}, {r::flags, cf | 0x0002}}, cf,
     {{ss0 + 0xFA, {0x02, 0x01, 0x00, 0x10, 0x03, 0x00}}}},
    {"POPF keeps bits 12-14 and never bit 15", {0x9D}, {},
     {{r::flags, 0x7FD7}}, 0xFFFF, {{ss0 + 0x100, {0xFF, 0xFF}}}},
    {"PUSH SP pushes SP before the push", {0x54}, {}, {{r::sp, 0xFE}}, 0, {},
     {{ss0 + 0xFE, {0x00, 0x01}}}},
    {"PUSH imm8 sign-extends", {0x6A, 0xFE}, {}, {{r::sp, 0xFE}}, 0, {}, {{ss0 + 0xFE, {0xFE, 0xFF}}}},
    {"ENTER 4,0 builds a frame", {0xC8, 0x04, 0x00, 0x00}, {{r::bp, 0x1234}},
     {{r::bp, 0xFE}, {r::sp, 0xFA}}, 0, {}, {{ss0 + 0xFE, {0x34, 0x12}}}},
    {"LEAVE", {0xC9}, {{r::bp, 0xF0}}, {{r::bp, 0x5678}, {r::sp, 0xF2}}, 0,
     {{ss0 + 0xF0, {0x78, 0x56}}}},
    {"LES BX,[0]", {0xC4, 0x1E, 0x00, 0x00}, {}, {{r::bx, 0x1234}, {r::es, 0x5678}}, 0,
     {{ds0, {0x34, 0x12, 0x78, 0x56}}}},
    {"XLAT", {0xD7}, {{r::bx, 0x10}, {r::al, 2}}, {{r::al, 0x77}}, 0, {{ds0 + 0x12, {0x77}}}},
    {"an instruction across the end of the code segment", {}, {{r::ip, 0xFFFF}},
     {{r::al, 0x42}, {r::ip, 0x0001}}, 0, {{0x1FFFF, {0xB0}}, {0x10000, {0x42}}}},
    {"HLT stops the run behind it", {0xF4}, {}, {{r::ip, 0x101}}, 0, {}, {}, core_stop::halted},
    {"WAIT and a coprocessor instruction pass", {0x9B, 0xD9, 0x06, 0x34, 0x12}, {},
     {{r::ip, 0x105}}, 0, {}, {}, core_stop::limit, 2},
    {"IN AL from a port without a device reads FFh", {0xE4, 0x60}, {{r::al, 0}}, {{r::al, 0xFF}}},
    {"OUT is ignored", {0xEE}, {}, {{r::ip, 0x101}}},
    {"LOCK is accepted", {0xF0, 0x01, 0xD8}, {{r::ax, 1}, {r::bx, 2}}, {{r::ax, 3}}},
    {"a jump into the ROM stops before it runs", {0xEA, 0x21, 0x00, 0x00, 0xF0}, {},
     {{r::cs, 0xF000}, {r::ip, 0x21}}, 0, {}, {}, core_stop::rom, 5},
};

// Here the core hands a stop reason to its caller and enters no interrupt, with IP still on the
// first byte, prefixes included. A refused store must leave nothing half done: the word at
// EFFF:000F would put 34h at EFFFFh before touching the ROM at F0000h, and that byte must remain
// 0. FFFF:0010 is linear 100000h, which has to be real memory and not wrap to 0. Fifteen prefixes
// and a NOP make 16 bytes, one over the limit of 15.
const core_case refused_cases[] = {
    {"CPUID is an invalid opcode", {0x0F, 0xA2}, {}, {{r::ip, 0x100}}, 0, {}, {},
     core_stop::invalid_opcode},
    {"LGDT is an invalid opcode", {0x0F, 0x01, 0x16, 0x00, 0x00}, {}, {{r::ip, 0x100}}, 0, {},
     {}, core_stop::invalid_opcode},
    {"MOV CR0,EAX is an invalid opcode", {0x0F, 0x22, 0xC0}, {}, {{r::ip, 0x100}}, 0, {}, {},
     core_stop::invalid_opcode},
    {"UD2 is an invalid opcode", {0x0F, 0x0B}, {}, {{r::ip, 0x100}}, 0, {}, {},
     core_stop::invalid_opcode},
    {"MOV CS,AX is an invalid opcode", {0x8E, 0xC8}, {}, {{r::ip, 0x100}}, 0, {}, {},
     core_stop::invalid_opcode},
    {"LEA with a register operand is an invalid opcode", {0x8D, 0xC0}, {}, {{r::ip, 0x100}}, 0,
     {}, {}, core_stop::invalid_opcode},
    {"a prefix on an invalid opcode: IP at the prefix", {0x66, 0x0F, 0xFF}, {}, {{r::ip, 0x100}},
     0, {}, {}, core_stop::invalid_opcode},
    {"a byte stored into the ROM is a fault", {0x26, 0xC6, 0x06, 0x00, 0x00, 0x00},
     {{r::es, 0xF000}}, {{r::ip, 0x100}}, 0, {}, {}, core_stop::fault},
    {"a word stored across the start of the ROM is a fault",
     {0x26, 0xC7, 0x06, 0x0F, 0x00, 0x34, 0x12}, {{r::es, 0xEFFF}}, {{r::ip, 0x100}}, 0, {},
     {{0xEFFFF, {0x00}}}, core_stop::fault},
    {"a push into the ROM is a fault", {0x50}, {{r::ss, 0xF000}}, {{r::ip, 0x100}, {r::sp, 0x100}},
     0, {}, {}, core_stop::fault},
    {"the HMA may be written", {0x26, 0xC6, 0x06, 0x10, 0x00, 0x5A}, {{r::es, 0xFFFF}},
     {{r::ip, 0x106}}, 0, {}, {{0x100000, {0x5A}}}},
    {"a near jump beyond FFFFh with 66h is a fault", {0x66, 0xE9, 0x00, 0x00, 0x01, 0x00}, {},
     {{r::ip, 0x100}}, 0, {}, {}, core_stop::fault},
    {"fifteen prefixes make an instruction too long: a fault",
     {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26,
      0x90},
     {}, {{r::ip, 0x100}}, 0, {}, {}, core_stop::fault},
};

// Builds the test's name from its title. googletest accepts only letters, digits and underscores
// there and needs names to be unique; the leading index ensures that even where two titles become
// equal. The first arithmetic row starts with 0_ADD_AL_1_from_FFh.
const auto name_case = [](const ::testing::TestParamInfo<core_case>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char* p = info.param.what; *p; ++p) {
        const char c = *p;
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
};

// Each table becomes a group of its own, whose name precedes the test's, so a filter can run one
// table alone. The index starts again at 0 in each group, and a new table runs only once it has a
// line here.
INSTANTIATE_TEST_SUITE_P(arithmetic, processor, ::testing::ValuesIn(arithmetic_cases), name_case);
INSTANTIATE_TEST_SUITE_P(shifts, processor, ::testing::ValuesIn(shift_cases), name_case);
INSTANTIATE_TEST_SUITE_P(multiply, processor, ::testing::ValuesIn(multiply_cases), name_case);
INSTANTIATE_TEST_SUITE_P(strings, processor, ::testing::ValuesIn(string_cases), name_case);
INSTANTIATE_TEST_SUITE_P(wide, processor, ::testing::ValuesIn(wide_cases), name_case);
INSTANTIATE_TEST_SUITE_P(control, processor, ::testing::ValuesIn(control_cases), name_case);
INSTANTIATE_TEST_SUITE_P(refused, processor, ::testing::ValuesIn(refused_cases), name_case);

// Software tells a 486 by whether AC, bit 18, can be changed, and looks for CPUID by trying ID,
// bit 21. AC sticks and ID reads back as 0, which agrees with CPUID being refused as an invalid
// opcode in the table above.
TEST(processor_flags, ac_toggles_and_id_does_not) {
    std::vector<uint8_t> memory(cpu_core::memory_size);
    cpu_core core(memory);
    core.set_eflags(0x00240002);  // AC and ID
    EXPECT_EQ(core.eflags(), 0x00040002u);
}

// Port 3DAh is the VGA input status, with display enable in bit 0 and vertical retrace in bit 3. A
// program that polls it for a change would wait forever on a constant value.
TEST(processor_ports, the_retrace_bits_change_at_every_read) {
    std::vector<uint8_t> memory(cpu_core::memory_size);
    cpu_core core(memory);
    core.set_segment(cpu_seg::cs, 0x1000);
    core.set_ip(0);
    // IN AL,DX; MOV AH,AL; IN AL,DX
    const uint8_t code[] = {0xEC, 0x88, 0xC4, 0xEC};
    std::copy(std::begin(code), std::end(code), memory.begin() + 0x10000);
    // Port numbers above FFh do not fit an immediate IN, so the port goes through DX.
    core.set_reg16(cpu_reg::edx, 0x3DA);
    core.run(3);
    const uint16_t ax = core.reg16(cpu_reg::eax);
    // AH holds the first reading and AL the second. The XOR of 09h demands that bits 0 and 3 both
    // flipped and that no other bit did, whichever state came first.
    EXPECT_EQ((ax >> 8) ^ (ax & 0xFF), 0x09);
}

// A repetition larger than one allowance must be resumable: its progress lives in CX and DI, and
// IP stays on the prefix until the count is used up.
TEST(processor_repeat, a_long_repetition_goes_on_in_the_next_run) {
    std::vector<uint8_t> memory(cpu_core::memory_size);
    cpu_core core(memory);
    core.set_segment(cpu_seg::cs, 0x1000);
    core.set_segment(cpu_seg::es, 0x2000);
    core.set_ip(0);
    memory[0x10000] = 0xF3;  // REP STOSB
    memory[0x10001] = 0xAA;
    core.set_reg16(cpu_reg::ecx, 0xFFFF);
    core.set_reg16(cpu_reg::eax, 0xEE);
    EXPECT_EQ(core.run(1000), core_stop::limit);
    // Each repetition counts as one executed instruction, so a long REP cannot outrun the limit.
    EXPECT_EQ(core.executed(), 1000u);
    EXPECT_EQ(core.ip(), 0);
    // The allowance applies to each call and is not a running total: 64535 more repetitions
    // complete the 65535. IP then moves past the two bytes without needing another instruction.
    EXPECT_EQ(core.run(0xFFFF - 1000), core_stop::limit);
    EXPECT_EQ(core.reg16(cpu_reg::ecx), 0);
    EXPECT_EQ(core.ip(), 2);
    // The last of the 65535 stores lands at offset FFFEh; the untouched byte at FFFFh shows that
    // neither run made one store too many.
    EXPECT_EQ(memory[0x20000 + 0xFFFE], 0xEE);
    EXPECT_EQ(memory[0x20000 + 0xFFFF], 0x00);
}

}  // namespace
}  // namespace platform
