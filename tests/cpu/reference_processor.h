// The reference the processor is compared with: an x86 emulator library
// (used by the tests only), in 16-bit mode over a memory of its own.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace cpu_test {

// Registers as the comparison sees them: the eight general ones whole,
// the six segment registers, IP and the flags.
struct register_file {
    std::array<uint32_t, 8> general{};  // EAX ECX EDX EBX ESP EBP ESI EDI
    std::array<uint16_t, 6> segment{};  // ES CS SS DS FS GS
    uint32_t ip = 0;
    uint32_t flags = 0x0202;
};

inline constexpr const char* general_names[8] = {"eax", "ecx", "edx", "ebx",
                                                 "esp", "ebp", "esi", "edi"};
inline constexpr const char* segment_names[6] = {"es", "cs", "ss", "ds", "fs", "gs"};

class reference_processor {
  public:
    static constexpr uint32_t memory_size = 0x110000;

    explicit reference_processor(std::span<const uint8_t> image) : memory_(image.begin(), image.end()) {
        memory_.resize(memory_size);
        if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK)
            throw std::runtime_error("the reference processor does not open");
        if (uc_mem_map_ptr(uc_, 0, memory_size, UC_PROT_ALL, memory_.data()) != UC_ERR_OK)
            throw std::runtime_error("the reference processor's memory does not map");
    }
    ~reference_processor() { uc_close(uc_); }
    reference_processor(const reference_processor&) = delete;
    reference_processor& operator=(const reference_processor&) = delete;

    void load(const register_file& r) {
        for (size_t i = 0; i < 8; ++i) write(general_ids[i], r.general[i]);
        for (size_t i = 0; i < 6; ++i) write(segment_ids[i], r.segment[i]);
        write(UC_X86_REG_EFLAGS, r.flags);
        write(UC_X86_REG_EIP, r.ip);
    }
    register_file registers() {
        register_file r;
        for (size_t i = 0; i < 8; ++i) r.general[i] = read(general_ids[i]);
        for (size_t i = 0; i < 6; ++i) r.segment[i] = uint16_t(read(segment_ids[i]));
        r.ip = read(UC_X86_REG_IP);
        r.flags = read(UC_X86_REG_EFLAGS);
        return r;
    }
    void set_flags(uint32_t flags) { write(UC_X86_REG_EFLAGS, flags); }
    // One instruction; false when the library refused it.
    bool step() {
        const register_file r = registers();
        const uint64_t at = (uint64_t(r.segment[1]) << 4) + r.ip;
        return uc_emu_start(uc_, at, memory_size + 0x1000, 0, 1) == UC_ERR_OK;
    }
    std::span<const uint8_t> memory() const { return memory_; }

  private:
    static constexpr std::array<int, 8> general_ids{UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                                                    UC_X86_REG_EBX, UC_X86_REG_ESP, UC_X86_REG_EBP,
                                                    UC_X86_REG_ESI, UC_X86_REG_EDI};
    static constexpr std::array<int, 6> segment_ids{UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                                                    UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};
    void write(int id, uint32_t value) { uc_reg_write(uc_, id, &value); }
    uint32_t read(int id) {
        uint32_t value = 0;
        uc_reg_read(uc_, id, &value);
        return value;
    }

    std::vector<uint8_t> memory_;
    uc_engine* uc_ = nullptr;
};

}  // namespace cpu_test
