// The XMS driver (INT 2Fh AX=4300h/4310h): extended memory of the size the
// settings give, 0 for no driver. Programs see how much is free; the blocks
// themselves come with their users.
#pragma once

#include <cstdint>

namespace platform {

class xms_driver {
  public:
    explicit xms_driver(uint32_t kib) : total_kib_(kib), free_kib_(kib) {}

    // AX=4300h: AL 80h when a driver is there.
    bool installed() const { return total_kib_ != 0; }
    uint32_t total_kib() const { return total_kib_; }
    // Function 08h: the largest free block and all free memory, in KiB.
    struct free_memory {
        uint32_t largest_kib;
        uint32_t total_kib;
    };
    free_memory query_free() const { return {free_kib_, free_kib_}; }

  private:
    uint32_t total_kib_;
    uint32_t free_kib_;
};

}  // namespace platform
