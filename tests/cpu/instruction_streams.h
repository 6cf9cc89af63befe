// Random instruction streams for comparing the processor with a reference
// one, step by step: assembly text built from a table of instruction forms,
// each line tagged with the flags it leaves undefined, so a comparison can
// leave those out.
//
// The streams stay inside what both processors define alike: the pointer
// registers (BX, SI, DI, BP) hold small values, so no memory operand comes
// near the end of a segment; divisions are set up so they neither divide
// by zero nor overflow; nothing writes a segment register, the trap flag or
// the code.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cpu_test {

// The arithmetic flags, and the masks of those left undefined.
namespace flag {
inline constexpr uint32_t cf = 0x0001, pf = 0x0004, af = 0x0010, zf = 0x0040, sf = 0x0080,
                          df = 0x0400, of = 0x0800;
inline constexpr uint32_t arithmetic = cf | pf | af | zf | sf | of;
}  // namespace flag

struct stream_line {
    std::string text;
    uint32_t undefined_flags = 0;
};

// The segments the streams run with.
inline constexpr uint16_t code_segment = 0x1000, data_segment = 0x2000, extra_segment = 0x3000,
                          stack_segment = 0x4000, f_segment = 0x5000, g_segment = 0x6000;
inline constexpr uint32_t data_begin = 0x20000, data_end = 0x70000;

class stream_builder {
  public:
    explicit stream_builder(uint32_t seed) : random_(seed) {}

    // `count` instruction forms (some take a set-up line or two before them).
    std::vector<stream_line> build(size_t count);

  private:
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
    template <size_t N>
    const char* one_of(const char* const (&names)[N]) {
        return names[pick(N)];
    }
    // 8, 16 or 32, alike often.
    unsigned width() { return 8u << pick(3); }
    std::string imm(unsigned bits);
    std::string memory(const char* size);
    std::string reg8();
    std::string reg16(bool written);
    std::string reg32(bool written);
    std::string operand(unsigned bits, bool written);
    void emit(std::string text, uint32_t undefined = 0) { lines_.push_back({std::move(text), undefined}); }
    void alu();
    void shift();
    void multiply_divide();
    void bits();
    void strings();
    void stack_and_flags();
    void branches();
    void decimal_and_moves();
    void pointers();

    std::mt19937 random_;
    std::vector<stream_line> lines_;
    unsigned labels_ = 0;
};

}  // namespace cpu_test
