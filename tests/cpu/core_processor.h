// The processor under test, over a memory of its own, seen the way the
// comparison sees the reference.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/cpu_core.h"
#include "reference_processor.h"

namespace cpu_test {

class core_processor {
  public:
    explicit core_processor(std::span<const uint8_t> image)
        : memory_(image.begin(), image.end()), core_(memory_) {}

    void load(const register_file& r) {
        for (uint8_t i = 0; i < 8; ++i) core_.set_reg32(i, r.general[i]);
        for (uint8_t i = 0; i < 6; ++i) core_.set_segment(i, r.segment[i]);
        core_.set_ip(uint16_t(r.ip));
        core_.set_eflags(r.flags);
    }
    register_file registers() const {
        register_file r;
        for (uint8_t i = 0; i < 8; ++i) r.general[i] = core_.reg32(i);
        for (uint8_t i = 0; i < 6; ++i) r.segment[i] = core_.segment(i);
        r.ip = core_.ip();
        r.flags = core_.eflags();
        return r;
    }
    void set_flags(uint32_t flags) { core_.set_eflags(flags); }
    // One instruction (one repetition of a repeated one); false when the
    // processor stopped on it.
    bool step() { return core_.run(1) == platform::core_stop::limit; }
    platform::core_stop run(uint64_t limit) { return core_.run(limit); }
    std::span<const uint8_t> memory() const { return memory_; }

  private:
    std::vector<uint8_t> memory_;
    platform::cpu_core core_;
};

}  // namespace cpu_test
