// The XMS driver (INT 2Fh AX=4300h/4310h): extended memory of the size the
// settings give, 0 for no driver. Blocks are allocated in KiB (function
// 09h), freed (0Ah) and reached only by moves (0Bh) between them and
// conventional memory, described by a move record the caller lays out in
// its own memory.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace platform {

class memory;

// The codes the driver returns in BL when AX is 0.
namespace xms_error {
inline constexpr uint8_t none = 0x00;
inline constexpr uint8_t out_of_memory = 0xA0;
inline constexpr uint8_t out_of_handles = 0xA1;
inline constexpr uint8_t invalid_handle = 0xA2;
inline constexpr uint8_t invalid_source_handle = 0xA3;
inline constexpr uint8_t invalid_source_offset = 0xA4;
inline constexpr uint8_t invalid_destination_handle = 0xA5;
inline constexpr uint8_t invalid_destination_offset = 0xA6;
inline constexpr uint8_t invalid_length = 0xA7;
}  // namespace xms_error

// The 16-byte record of function 0Bh: length in bytes, then source and
// destination as a handle and a 32-bit offset each. Handle 0 is
// conventional memory, whose offset is a far pointer (offset word, then
// segment word).
struct xms_move_record {
    static constexpr uint16_t size_bytes = 16;
    uint32_t length = 0;
    uint16_t source_handle = 0;
    uint32_t source_offset = 0;
    uint16_t destination_handle = 0;
    uint32_t destination_offset = 0;

    static xms_move_record read(const memory& mem, uint16_t segment, uint16_t offset);
    void write(memory& mem, uint16_t segment, uint16_t offset) const;
    // A far pointer as the offset of handle 0.
    static uint32_t far_pointer(uint16_t segment, uint16_t offset) {
        return uint32_t(segment) << 16 | offset;
    }
};

class xms_driver {
  public:
    // Handles a driver gives out, as common drivers do by default.
    static constexpr uint16_t handle_limit = 32;

    xms_driver(uint32_t kib, memory& mem) : total_kib_(kib), free_kib_(kib), mem_(mem) {}

    // AX=4300h: AL 80h when a driver is there.
    bool installed() const { return total_kib_ != 0; }
    // AX=4310h: the driver's far entry point (segment in the high word);
    // 0:0 without a driver.
    uint32_t entry_point() const;
    uint32_t total_kib() const { return total_kib_; }
    // Function 08h: the largest free block and all free memory, in KiB.
    struct free_memory {
        uint32_t largest_kib;
        uint32_t total_kib;
    };
    free_memory query_free() const { return {free_kib_, free_kib_}; }

    struct allocation {
        uint16_t handle = 0;  // DX
        uint8_t error = xms_error::none;  // BL when AX is 0
        bool ok() const { return error == xms_error::none; }
    };
    // Function 09h: a block of `kib` KiB.
    allocation allocate(uint16_t kib);
    // Function 0Ah.
    uint8_t free(uint16_t handle);
    // Function 0Bh: copies `length` bytes as the record says; the length
    // must be even and both ranges must lie inside their memory.
    uint8_t move(const xms_move_record& record);

  private:
    std::vector<uint8_t>* block(uint16_t handle);

    uint32_t total_kib_;
    uint32_t free_kib_;
    memory& mem_;
    std::map<uint16_t, std::vector<uint8_t>> blocks_;
    uint16_t next_handle_ = 1;
};

}  // namespace platform
