// The x86 processor over memory and registers of arbitrary bytes: a
// bounded run (its ROM stops served as the platform serves them, by the
// IRET or RETF there) never reaches outside the address space (the
// sanitizer sees the array's ends), never changes the ROM, and never runs
// more instructions than it was allowed.
//
// The input: 4 bytes for each of the eight general registers, 2 for each
// of ES, CS, SS, DS, FS, GS, 2 for IP, 4 for EFLAGS; the rest, repeated,
// fills the whole address space.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "platform/cpu_core.h"

namespace {

constexpr size_t register_bytes = 8 * 4 + 6 * 2 + 2 + 4;
constexpr uint64_t instruction_budget = 20000;

template <class T> T take(const uint8_t*& p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::cpu_core;
    if (size <= register_bytes) return 0;
    // Exactly the address space, on the heap: a step past either end is
    // the sanitizer's finding.
    static std::vector<uint8_t> memory(cpu_core::memory_size);
    const uint8_t* fill = data + register_bytes;
    const size_t fill_size = size - register_bytes;
    for (size_t at = 0; at < memory.size(); at += fill_size) {
        std::memcpy(memory.data() + at, fill, std::min(fill_size, memory.size() - at));
    }
    const std::vector<uint8_t> rom(memory.begin() + cpu_core::rom_base,
                                   memory.begin() + cpu_core::rom_end);

    cpu_core core(memory);
    const uint8_t* p = data;
    for (uint8_t r = 0; r < 8; ++r) core.set_reg32(r, take<uint32_t>(p));
    for (uint8_t s = 0; s < 6; ++s) core.set_segment(s, take<uint16_t>(p));
    core.set_ip(take<uint16_t>(p));
    core.set_eflags(take<uint32_t>(p));

    uint64_t left = instruction_budget;
    bool from_rom = false;
    while (left != 0) {
        const platform::core_stop why = core.run(left, from_rom);
        FUZZ_CHECK(core.executed() <= left);
        left -= core.executed();
        if (why == platform::core_stop::rom) {
            // What the platform does at a ROM entry: the instruction there
            // runs next (at most once per stop, so the loop ends).
            if (left == 0) break;
            from_rom = true;
            --left;
            continue;
        }
        from_rom = false;
        if (why != platform::core_stop::halted && why != platform::core_stop::limit) break;
        if (why == platform::core_stop::halted && left > 0) --left;
    }
    FUZZ_CHECK(std::equal(rom.begin(), rom.end(), memory.begin() + cpu_core::rom_base));
    FUZZ_CHECK((core.eflags() & 0x0002) != 0);
    FUZZ_CHECK((core.eflags() & ~uint32_t(0x00047FD7)) == 0);
    return 0;
}
