/*
 * Composes random assembly text in nasm's syntax, one instruction form at a time. build() draws
 * one of nine generators for each form; a generator spells its operands through imm(), operand()
 * and memory() and appends lines with emit(), together with the flags the comparison must ignore.
 * The generators share the pointer registers: pointers() and strings() load them with bounded
 * values, memory() relies on those bounds, and results go to the AX, CX and DX families so the
 * bounds hold. Draws come from one seeded generator, so adding or reordering a draw changes the
 * rest of a seed's stream.
 */
#include "instruction_streams.h"

#include <cstdio>

namespace cpu_test {

namespace {

// In the order of the processor's condition codes, 0 to 15; they complete both "j" and "set".
const char* const conditions[] = {"o", "no", "b",  "ae", "e", "ne", "be", "a",
                                  "s", "ns", "pe", "po", "l", "ge", "le", "g"};
const char* const alu_operations[] = {"add", "adc", "sub", "sbb", "cmp", "and", "or", "xor", "test"};
// Three empty entries of seven keep the default segment in 3 of 7 operands. CS is absent because
// memory() also supplies destinations, and a write through it would land in the code.
const char* const overrides[] = {"", "", "", "es:", "fs:", "gs:", "ss:"};

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(v));
    return text;
}

// nasm's size keyword of an operand of `bits` bits.
const char* size_name(unsigned bits) { return bits == 8 ? "byte" : bits == 16 ? "word" : "dword"; }

// These operations leave AF undefined, unlike the adding and subtracting ones.
bool logical(const std::string& op) { return op == "and" || op == "or" || op == "xor" || op == "test"; }

}  // namespace

// Keeps the low bits of a single draw, so the constant fits the operand: 0x12345678 becomes 0x5678
// for 16 bits.
std::string stream_builder::imm(unsigned bits) {
    const uint32_t v = uint32_t(random_());
    return hex(bits == 8 ? v & 0xFF : bits == 16 ? v & 0xFFFF : v);
}

// BL and BH are left out: writing either would change BX, which memory() uses as a pointer.
std::string stream_builder::reg8() { return one_of({"al", "ah", "cl", "ch", "dl", "dh"}); }

// A written register must not be a pointer, so BX, SI, DI and BP can only be read. SP is in
// neither list, which leaves the stack to the stack instructions.
std::string stream_builder::reg16(bool written) {
    return written ? one_of({"ax", "cx", "dx"}) : one_of({"ax", "bx", "cx", "dx", "si", "di", "bp"});
}

std::string stream_builder::reg32(bool written) {
    return written ? one_of({"eax", "ecx", "edx"})
                   : one_of({"eax", "ebx", "ecx", "edx", "esi", "edi", "ebp"});
}

// For 8 bits a source may be BL or BH too; reg8() itself offers just the registers that may be
// written.
std::string stream_builder::operand(unsigned bits, bool written) {
    if (bits == 8) return written ? reg8() : one_of({"al", "ah", "bl", "bh", "cl", "ch", "dl", "dh"});
    return bits == 16 ? reg16(written) : reg32(written);
}

// A memory operand whose offset stays well inside its segment.
std::string stream_builder::memory(const char* size) {
    std::string address;
    // One address in five uses 32-bit registers, some with a scaled index. With pointers at most
    // 0x3FFF, the largest is 0x3FFF + 2 * 0x3FFF + 0x3FFF = 0xFFFC, where a dword still ends at
    // 0xFFFF. Raising a pointer or displacement limit breaks this.
    if (pick(5) == 0) {
        address = one_of({"ebx+esi*2", "esi", "edi+ebx", "ebp+edi*2", "ebx+edi", "esi*2"});
    } else {
        address = one_of({"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bx", "bp"});
    }
    // No displacement, one of at most 0x7F, which fits a signed byte, or a larger one up to
    // 0x3FFF.
    switch (pick(3)) {
        case 0: break;
        case 1: address += "+" + hex(pick(0x80)); break;
        default: address += "+" + hex(pick(0x4000)); break;
    }
    return std::string(size) + " [" + one_of(overrides) + address + "]";
}

std::vector<stream_line> stream_builder::build(size_t count) {
    // labels_ is not reset with the lines, so label names stay unique across several calls on one
    // builder.
    lines_.clear();
    for (size_t i = 0; i < count; ++i) {
        switch (pick(9)) {
            case 0: alu(); break;
            case 1: shift(); break;
            case 2: multiply_divide(); break;
            case 3: bits(); break;
            case 4: strings(); break;
            case 5: stack_and_flags(); break;
            case 6: branches(); break;
            case 7: decimal_and_moves(); break;
            default: pointers(); break;
        }
    }
    return lines_;
}

void stream_builder::alu() {
    const std::string op = one_of(alu_operations);
    const uint32_t undefined = logical(op) ? flag::af : 0;
    static constexpr unsigned widths[] = {8, 16, 16, 32};  // words the commonest
    const unsigned bits = widths[pick(4)];
    const char* size = size_name(bits);
    switch (pick(6)) {
        case 0: emit(op + " " + operand(bits, true) + ", " + operand(bits, false), undefined); break;
        case 1: emit(op + " " + operand(bits, true) + ", " + imm(bits), undefined); break;
        case 2: emit(op + " " + operand(bits, true) + ", " + memory(size), undefined); break;
        case 3: emit(op + " " + memory(size) + ", " + operand(bits, false), undefined); break;
        case 4: emit(op + " " + memory(size) + ", " + imm(bits), undefined); break;
        default: {
            // The one-operand forms, and the sign-extended byte immediate.
            const char* unary = one_of({"inc", "dec", "neg", "not"});
            // Half of these draws are a unary operation on a register. Of the rest, half become
            // the byte immediate, -128 to 127, unless the width is 8 or the operation is test,
            // which has no such encoding; what remains is a unary operation on memory.
            if (pick(2)) {
                emit(std::string(unary) + " " + operand(bits, true));
            } else if (bits != 8 && op != "test" && pick(2)) {
                emit(op + " " + operand(bits, true) + ", byte " + std::to_string(int(pick(256)) - 128), undefined);
            } else {
                emit(std::string(unary) + " " + memory(size));
            }
        }
    }
}

void stream_builder::shift() {
    const char* op = one_of({"rol", "ror", "rcl", "rcr", "shl", "shr", "sar"});
    // The four rotates are the names beginning with r. They leave AF alone, while the shifts make
    // it undefined.
    const bool rotate = op[0] == 'r';
    const unsigned bits = width();
    const char* size = size_name(bits);
    const std::string target = pick(3) ? operand(bits, true) : memory(size);
    // OF is defined for a count of one only, so other counts add it to the mask.
    const uint32_t by_count = rotate ? flag::of : flag::of | flag::af;
    switch (pick(3)) {
        case 0: emit(std::string(op) + " " + target + ", 1", rotate ? 0 : flag::af); break;
        case 1: {
            // Counts run past 31 to exercise the processor's masking to five bits: 33 acts as 1,
            // so OF is compared, and the mask must be chosen from the masked count.
            const uint32_t count = pick(40);
            const uint32_t masked = count & 31;
            emit(std::string(op) + " " + target + ", " + std::to_string(count),
                 masked == 1 ? (rotate ? 0 : flag::af) : by_count);
            break;
        }
        // The value of CL is not known here, so the mask is the one for counts other than one.
        default: emit(std::string(op) + " " + target + ", cl", by_count); break;
    }
}

void stream_builder::multiply_divide() {
    // Multiplication defines only CF and OF.
    const uint32_t product_flags = flag::sf | flag::zf | flag::af | flag::pf;
    switch (pick(6)) {
        case 0: {
            const unsigned bits = width();
            const char* size = size_name(bits);
            const std::string source = pick(2) ? operand(bits, false) : memory(size);
            emit(std::string(one_of({"mul", "imul"})) + " " + source, product_flags);
            break;
        }
        case 1:
            emit("imul " + reg16(true) + ", " + operand(16, false) + ", " + imm(16), product_flags);
            break;
        case 2:
            if (pick(2)) {
                emit("imul " + reg32(true) + ", " + (pick(2) ? operand(32, false) : memory("dword")),
                     product_flags);
            } else {
                emit("imul " + reg16(true) + ", " + (pick(2) ? operand(16, false) : memory("word")) +
                         (pick(2) ? ", byte " + std::to_string(int(pick(256)) - 128) : ""),
                     product_flags);
            }
            break;
        case 3:  // unsigned: the divisor odd, so never zero; the high half clear
            switch (pick(3)) {
                // With the high half zero and the divisor at least 1, the quotient fits: 0xFF / 1
                // is still 0xFF. The set-up lines must stay directly before the division, as
                // another form could change these registers.
                case 0: emit("or cl, 1"); emit("xor ah, ah"); emit("div cl", flag::arithmetic); break;
                case 1: emit("or cx, 1"); emit("xor dx, dx"); emit("div cx", flag::arithmetic); break;
                default: emit("or ecx, 1"); emit("xor edx, edx"); emit("div ecx", flag::arithmetic); break;
            }
            break;
        case 4:  // signed: a positive even divisor of at least two, the dividend sign-extended
            switch (pick(3)) {
                // The first mask clears the sign and the lowest bit, and the or sets bit 1: CL =
                // 0x81 becomes 0, then 2. A divisor of two or more keeps the quotient in range, as
                // -128 / 2 = -64; dividing by -1 would overflow.
                case 0: emit("and cl, 0x7e"); emit("or cl, 2"); emit("cbw"); emit("idiv cl", flag::arithmetic); break;
                case 1: emit("and cx, 0x7ffe"); emit("or cx, 2"); emit("cwd"); emit("idiv cx", flag::arithmetic); break;
                default: emit("and ecx, 0x7ffffffe"); emit("or ecx, 2"); emit("cdq"); emit("idiv ecx", flag::arithmetic); break;
            }
            break;
        default:
            // AAM divides AL by its operand, so the base starts at 1; zero would raise a divide
            // error.
            emit("aam " + std::to_string(1 + pick(255)), flag::of | flag::af | flag::cf);
            break;
    }
}

void stream_builder::bits() {
    // The bit tests are compared on CF alone.
    const uint32_t all_but_carry = flag::arithmetic & ~flag::cf;
    switch (pick(6)) {
        case 0: {
            const char* op = one_of({"bt", "bts", "btr", "btc"});
            if (pick(2)) {
                emit(std::string(op) + " " + reg16(true) + ", " + reg16(false), all_but_carry);
            } else if (pick(3) == 0) {
                // The register's bit offset reaches up to 4 KiB either side.
                emit(std::string(op) + " " + memory("word") + ", " + reg16(true), all_but_carry);
            } else if (pick(2)) {
                emit(std::string(op) + " " + reg32(true) + ", " + std::to_string(pick(32)), all_but_carry);
            } else {
                emit(std::string(op) + " " + memory("word") + ", " + std::to_string(pick(16)), all_but_carry);
            }
            break;
        }
        case 1: {
            // The source never zero (the result would be undefined).
            const std::string source = reg16(true);
            emit("bts " + source + ", " + std::to_string(pick(16)), all_but_carry);
            emit(std::string(one_of({"bsf", "bsr"})) + " " + reg16(true) + ", " + source,
                 flag::arithmetic & ~flag::zf);
            break;
        }
        case 2: {
            const bool wide = pick(2);
            // The 16-bit form stays below 16, since a count above the operand size gives an
            // undefined result.
            const uint32_t count = wide ? pick(32) : pick(16);
            const char* op = one_of({"shld", "shrd"});
            emit(std::string(op) + " " + (wide ? reg32(true) : reg16(true)) + ", " +
                     (wide ? reg32(false) : reg16(false)) + ", " + std::to_string(count),
                 count == 1 ? flag::af : flag::af | flag::of);
            break;
        }
        case 3:
            emit(std::string(one_of({"movzx", "movsx"})) + " " + reg16(true) + ", " +
                 (pick(2) ? one_of({"al", "bh", "cl", "dh", "bl"}) : memory("byte")));
            break;
        case 4:
            emit(std::string(one_of({"movzx", "movsx"})) + " " + reg32(true) + ", " +
                 (pick(2) ? operand(16, false) : memory("word")));
            break;
        default:
            if (pick(2)) {
                emit("bswap " + reg32(true));
            } else {
                const char* op = one_of({"xadd", "cmpxchg"});
                const unsigned width = pick(2) ? 16 : 32;
                // Both operands come from the writable registers, since xadd stores into its
                // second operand as well. Both operations define all the arithmetic flags, so
                // nothing is masked.
                emit(std::string(op) + " " + (pick(2) ? operand(width, true) : memory(size_name(width))) +
                     ", " + operand(width, true));
            }
    }
}

void stream_builder::strings() {
    // SI and DI are reloaded so the run starts from known offsets, 0x1000 to 0x3EFF. At most 20
    // dwords, 80 bytes, are then touched in either direction, which stays between 0xFB0 and
    // 0x3F4F.
    emit("mov si, " + hex(0x1000 + pick(0x2F00)));
    emit("mov di, " + hex(0x1000 + pick(0x2F00)));
    // With 32-bit addressing the whole of ECX counts.
    const bool wide = pick(4) == 0;
    // A count of zero is possible and makes a repeated instruction do nothing. Loading ECX also
    // clears its upper half, which a load of CX would leave as it was.
    emit(std::string(wide ? "mov ecx, " : "mov cx, ") + std::to_string(pick(21)));
    emit(pick(2) ? "cld" : "std");
    const char suffix = "bwd"[pick(3)];
    const std::string s = std::string(1, suffix) + (wide ? " ; a32" : "");
    const std::string a32 = wide ? "a32 " : "";
    switch (pick(6)) {
        case 0: emit("rep " + a32 + "movs" + s); break;
        case 1: emit("rep " + a32 + "stos" + s); break;
        case 2: emit(a32 + "lods" + s); break;
        case 3: emit(std::string(one_of({"repe ", "repne "})) + a32 + "cmps" + s); break;
        // The override moves only the source; the destination of movs remains ES:DI. There is no
        // a32 here, so CX counts, and it holds the count even after a load of ECX.
        case 4: emit("rep " + std::string(one_of({"es ", "fs ", "gs ", "ss "})) + "movs" + s); break;
        default: emit(std::string(one_of({"repe ", "repne "})) + a32 + "scas" + s); break;
    }
}

// Pushes are paired with pops of the same size within a form, so SP ends where it began and forms
// can follow one another in any order.
void stream_builder::stack_and_flags() {
    switch (pick(9)) {
        case 0: emit("push " + (pick(2) ? reg16(false) : imm(16))); emit("pop " + reg16(true)); break;
        case 7:
            emit("push " + (pick(2) ? memory("word") : "byte " + std::to_string(int(pick(256)) - 128)));
            emit("pop " + (pick(2) ? memory("word") : reg16(true)));
            break;
        case 8: {
            const char* s = one_of({"es", "ds", "ss", "fs", "gs", "cs"});
            switch (pick(3)) {
                case 0: emit(std::string("mov ") + reg16(true) + ", " + s); break;
                case 1: emit(std::string("mov ") + memory("word") + ", " + s); break;
                default:
                    emit(std::string("push ") + s);
                    // CS cannot be popped, so its value goes to AX. The other segment registers
                    // get back the value just pushed and do not change.
                    emit(std::string("pop ") + (s == std::string("cs") ? "ax" : s));
            }
            break;
        }
        case 1: emit("push " + reg32(false)); emit("pop " + reg32(true)); break;
        case 2:
            emit(pick(2) ? "pusha" : "pushad");
            emit("add " + reg16(true) + ", " + imm(16));
            // Looks two lines back, past the add, to match the width of the pusha or pushad. A
            // line emitted in between would make this test read the wrong one. The add changes a
            // register that the pop must restore.
            emit(lines_[lines_.size() - 2].text == "pusha" ? "popa" : "popad");
            break;
        case 3: emit("pushf"); emit("pop ax"); break;
        // 0x0cd5 keeps CF, PF, AF, ZF, SF, DF and OF. The trap flag is cleared, so popf cannot
        // start single-stepping.
        case 4: emit("and ax, 0x0cd5"); emit("push ax"); emit("popf"); break;
        case 5: emit(pick(2) ? "lahf" : "sahf"); break;
        default: {
            const std::string size = std::to_string(2 * pick(16));
            emit("enter " + size + ", " + std::to_string(pick(2)));
            // After enter, BP points at the saved BP, so offsets 0 to 6 read that word and the
            // stack above it. leave then restores both SP and BP, keeping BP usable as a pointer.
            emit("mov " + reg16(true) + ", [bp+" + std::to_string(pick(4) * 2) + "]");
            emit("leave");
        }
    }
}

void stream_builder::branches() {
    // A number is used up even by the forms that need no label; only uniqueness matters.
    const std::string label = ".l" + std::to_string(labels_++);
    switch (pick(6)) {
        case 0: emit("j" + std::string(one_of(conditions)) + " " + label); break;
        case 1: emit("set" + std::string(one_of(conditions)) + " " + (pick(3) ? reg8() : memory("byte"))); return;
        case 2: emit(std::string(one_of({"loop", "loope", "loopne", "jcxz"})) + " " + label); break;
        // The call goes to the very next line, and the pop removes the return address, leaving it
        // in AX where the comparison sees it.
        case 3: emit("call " + label); emit(label + ":"); emit("pop ax"); return;
        case 4: emit("jmp short " + label); break;
        default: emit(one_of({"cmc", "clc", "stc"})); return;
    }
    // A taken branch skips this inc, so whether it was taken shows in a register as well as in IP.
    // The target lies ahead, so even the loop forms run once.
    emit("inc " + reg16(true));
    emit(label + ":");
}

void stream_builder::decimal_and_moves() {
    switch (pick(8)) {
        case 0: emit(one_of({"daa", "das"}), flag::of); break;
        case 1: emit(one_of({"aaa", "aas"}), flag::of | flag::sf | flag::zf | flag::pf); break;
        // AAD multiplies by its operand, so unlike for AAM a base of zero is allowed.
        case 2: emit("aad " + std::to_string(pick(256)), flag::of | flag::af | flag::cf); break;
        case 3: emit(one_of({"cbw", "cwd", "cwde", "cdq", "xlatb"})); break;
        // Both sides are written, so both registers must be writable ones.
        case 4: emit("xchg " + operand(16, true) + ", " + (pick(2) ? operand(16, true) : memory("word"))); break;
        // With an empty size memory() begins with a space, which substr(1) drops: " [es:bx+si]"
        // becomes "[es:bx+si]". lea computes the address without accessing it.
        case 5: emit("lea " + reg16(true) + ", " + memory("").substr(1)); break;
        case 6: {
            const bool wide = pick(2);
            emit("mov " + memory(wide ? "dword" : "word") + ", " + imm(wide ? 32 : 16));
            break;
        }
        default: emit("mov " + operand(32, true) + ", " + imm(32)); break;
    }
}

void stream_builder::pointers() {
    // Gives 0x1000 to 0x3FFF. The upper limit is what memory() counts on; the lower one leaves 4
    // KiB below for the bit tests with a negative register offset. Only the low half of the
    // register changes.
    emit(std::string("mov ") + one_of({"bx", "si", "di", "bp"}) + ", " + hex(0x1000 + pick(0x3000)));
}

}  // namespace cpu_test
