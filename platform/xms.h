// The XMS driver (INT 2Fh AX=4300h/4310h): extended memory of the size the
// settings give, 0 for no driver. Blocks are allocated in KiB (function
// 09h), freed (0Ah), grown or shrunk (0Fh) and reached by moves (0Bh)
// between them and conventional memory, described by a move record the
// caller lays out in its own memory. Each block has its place in the
// extended memory above the HMA, first fit, which a lock (0Ch) gives out
// as a 32-bit address and keeps while the block is locked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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
inline constexpr uint8_t not_locked = 0xAA;
inline constexpr uint8_t locked = 0xAB;
inline constexpr uint8_t lock_overflow = 0xAC;
inline constexpr uint8_t no_upper_memory = 0xB1;        // function 10h: none to give
inline constexpr uint8_t invalid_upper_segment = 0xB2;  // 11h, 12h: not one it gave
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
    // The linear address where the extended memory starts: the first
    // byte above the HMA.
    static constexpr uint32_t extended_start = 0x110000;

    // Function 08h: the largest free block and all free memory, in KiB.
    struct free_memory {
        uint32_t largest_kib;
        uint32_t total_kib;
    };
    free_memory query_free() const;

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
    // Function 0Ch: the block's 32-bit linear address, counted up to 255
    // locks; a locked block neither moves nor goes.
    struct lock_result {
        uint32_t address = 0;  // DX:BX
        uint8_t error = xms_error::none;
        bool ok() const { return error == xms_error::none; }
    };
    lock_result lock(uint16_t handle);
    // Function 0Dh.
    uint8_t unlock(uint16_t handle);
    // Function 0Eh: its lock count, the handles still to be had, its size.
    struct handle_information {
        uint8_t locks = 0;         // BH
        uint8_t free_handles = 0;  // BL
        uint16_t kib = 0;          // DX
        uint8_t error = xms_error::none;
    };
    handle_information information(uint16_t handle) const;
    // Function 0Fh: the block takes `kib` KiB, its bytes kept as far as
    // they fit, in its place or another; a locked block cannot.
    uint8_t reallocate(uint16_t handle, uint16_t kib);

  private:
    struct block_entry {
        uint32_t start_kib = 0;  // its place, from extended_start
        std::vector<uint8_t> bytes;
        uint8_t locks = 0;
    };
    std::vector<uint8_t>* block(uint16_t handle);
    // The places of the blocks but `ignored`, as (start, end) in KiB, in
    // their order.
    std::vector<std::pair<uint32_t, uint32_t>> taken(uint16_t ignored) const;
    // The first free place of `kib` KiB, leaving `ignored` out of the
    // blocks that take room; none when no gap is that large.
    std::optional<uint32_t> place_for(uint32_t kib, uint16_t ignored = 0) const;
    // Whether `kib` KiB from `start_kib` lie in no block but `ignored`.
    bool room_at(uint32_t start_kib, uint32_t kib, uint16_t ignored) const;

    uint32_t total_kib_;
    uint32_t free_kib_;
    memory& mem_;
    std::map<uint16_t, block_entry> blocks_;
    uint16_t next_handle_ = 1;
};

}  // namespace platform
