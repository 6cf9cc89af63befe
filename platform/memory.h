// The real-mode address space and DOS memory management: the MCB chain,
// allocation strategies, the upper-memory link, PSPs and the BIOS data area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

// Published offsets of the program segment prefix.
namespace psp_offset {
inline constexpr uint16_t int20 = 0x00;
inline constexpr uint16_t memory_top = 0x02;
inline constexpr uint16_t terminate_address = 0x0A;
inline constexpr uint16_t break_address = 0x0E;
inline constexpr uint16_t critical_error_address = 0x12;
inline constexpr uint16_t parent = 0x16;
inline constexpr uint16_t handle_table = 0x18;  // the 20-byte built-in table
inline constexpr uint16_t environment = 0x2C;
inline constexpr uint16_t saved_stack = 0x2E;  // SP, then SS, at the last EXEC
inline constexpr uint16_t handle_count = 0x32;
inline constexpr uint16_t handle_table_pointer = 0x34;
inline constexpr uint16_t fcb1 = 0x5C;
inline constexpr uint16_t fcb2 = 0x6C;
inline constexpr uint16_t tail_length = 0x80;
inline constexpr uint16_t tail = 0x81;
}  // namespace psp_offset

// Published offsets of a memory control block.
namespace mcb_offset {
inline constexpr uint16_t signature = 0;  // 'M' or 'Z'
inline constexpr uint16_t owner = 1;      // PSP segment, 0 free, 8 DOS
inline constexpr uint16_t size = 3;       // paragraphs behind the MCB
inline constexpr uint16_t name = 8;       // 8 bytes, NUL-padded
}  // namespace mcb_offset

// Fields of the BIOS data area at segment 0040h.
namespace bda {
inline constexpr uint16_t segment = 0x0040;
inline constexpr uint16_t screen_columns = 0x4A;  // word
inline constexpr uint16_t cursor_positions = 0x50;  // 8 words, column then row
inline constexpr uint16_t cursor_shape = 0x60;  // word: end line, start line
inline constexpr uint16_t active_page = 0x62;  // byte
inline constexpr uint16_t timer_ticks = 0x6C;  // dword, 18.2 Hz since midnight
inline constexpr uint16_t midnight_flag = 0x70;  // byte
inline constexpr uint16_t screen_rows_minus_one = 0x84;  // byte
}  // namespace bda

// DOS's own data below the first MCB, in the segment of the list of lists
// and the device headers (interrupt_vectors.h), behind the headers: the
// head of the swappable data area (the critical-error flag, then the InDOS
// flag AH=34h points at), the empty DBCS lead-byte table AX=6300h points
// at, and the media ID byte of each drive (AH=1Bh/1Ch), A: first.
namespace dos_data {
inline constexpr uint16_t segment = 0x0070;
inline constexpr uint16_t critical_error_flag = 0x0150;
inline constexpr uint16_t indos_flag = 0x0151;
inline constexpr uint16_t dbcs_table = 0x0154;  // two zero bytes: no lead-byte ranges
inline constexpr uint16_t media_ids = 0x0158;   // 26 bytes
inline constexpr uint8_t fixed_disk_media = 0xF8;
}  // namespace dos_data

inline constexpr uint16_t mcb_owner_free = 0;
inline constexpr uint16_t mcb_owner_dos = 8;

// INT 21h AX=5801h values: fit in the low bits, 40h upper memory only,
// 80h upper memory first.
namespace strategy {
inline constexpr uint16_t first_fit = 0x00;
inline constexpr uint16_t best_fit = 0x01;
inline constexpr uint16_t last_fit = 0x02;
inline constexpr uint16_t upper_only = 0x40;
inline constexpr uint16_t upper_first = 0x80;
}  // namespace strategy

struct memory_layout {
    bool upper_memory = true;  // UMBs from C800h to EFFFh as DOS lays them out
};

// One contiguous, page-aligned byte array of 1 MiB plus the HMA. Segments
// and offsets address it the way the CPU would; the x86 processor runs
// over it directly.
class memory {
public:
    static constexpr uint32_t size_bytes = 0x110000;
    static constexpr uint16_t conventional_end = 0xA000;  // 640 KiB
    static constexpr uint16_t upper_start = 0xC800;
    static constexpr uint16_t upper_end = 0xF000;

    explicit memory(const memory_layout& layout = {});
    memory(const memory&) = delete;
    memory& operator=(const memory&) = delete;

    std::span<uint8_t> bytes() { return {data_.get(), size_bytes}; }

    static uint32_t linear(uint16_t segment, uint16_t offset) {
        return (uint32_t(segment) << 4) + offset;
    }
    uint8_t* at(uint16_t segment, uint16_t offset) { return data_.get() + linear(segment, offset); }
    // The shell reads and writes its DOS structures a byte or word at a
    // time: these stay inline. No segment and offset reach past the HMA.
    uint8_t read8(uint16_t segment, uint16_t offset) const {
        return data_.get()[linear(segment, offset)];
    }
    uint16_t read16(uint16_t segment, uint16_t offset) const {
        const uint32_t a = linear(segment, offset);
        return uint16_t(data_.get()[a] | (data_.get()[a + 1] << 8));
    }
    uint32_t read32(uint16_t segment, uint16_t offset) const {
        return read16(segment, offset) | (uint32_t(read16(segment, uint16_t(offset + 2))) << 16);
    }
    void write8(uint16_t segment, uint16_t offset, uint8_t value) {
        data_.get()[linear(segment, offset)] = value;
    }
    void write16(uint16_t segment, uint16_t offset, uint16_t value) {
        const uint32_t a = linear(segment, offset);
        data_.get()[a] = uint8_t(value);
        data_.get()[a + 1] = uint8_t(value >> 8);
    }
    void write32(uint16_t segment, uint16_t offset, uint32_t value) {
        write16(segment, offset, uint16_t(value));
        write16(segment, uint16_t(offset + 2), uint16_t(value >> 16));
    }
    // Copies between the address space and host buffers; ranges that would
    // leave the address space are cut at its end.
    void copy_in(uint16_t segment, uint16_t offset, std::span<const uint8_t> from);
    void copy_out(uint16_t segment, uint16_t offset, std::span<uint8_t> to) const;

    // --- DOS memory services (INT 21h AH=48h, 49h, 4Ah, AX=5800h-5803h) ---

    // AH=48h. On failure `value` holds the largest block available.
    dos_result<uint16_t> allocate(uint16_t paragraphs);
    // AH=49h
    uint16_t free(uint16_t segment);
    // AH=4Ah. On failure `value` holds the largest size the block can take.
    dos_result<uint16_t> resize(uint16_t segment, uint16_t paragraphs);
    uint16_t get_strategy() const { return strategy_; }  // AX=5800h
    uint16_t set_strategy(uint16_t value);                // AX=5801h
    bool get_umb_link() const { return umb_linked_; }     // AX=5802h
    uint16_t set_umb_link(bool linked);                   // AX=5803h
    bool has_upper_memory() const { return upper_memory_; }

    // AH=52h: the first MCB of the chain (the word before the list of lists).
    uint16_t first_mcb() const { return first_mcb_; }
    uint16_t list_of_lists_segment() const { return lol_segment; }
    uint16_t list_of_lists_offset() const { return lol_offset; }

    // The PSP of the running program (AH=50h, 51h/62h).
    uint16_t current_psp() const { return current_psp_; }
    void set_current_psp(uint16_t segment) { current_psp_ = segment; }

    // Builds a PSP in the block at `segment` (its MCB must exist).
    void build_psp(uint16_t segment, uint16_t parent, uint16_t environment,
                   std::span<const uint8_t> command_tail);
    // Writes the 8-byte name field of the block's MCB.
    void set_block_name(uint16_t segment, std::string_view name);
    uint16_t block_size(uint16_t segment) const;  // paragraphs, from the MCB

    // Fill-in of the BIOS data area for an 80x25 colour screen.
    void set_screen_size(uint16_t columns, uint16_t rows);

private:
    static constexpr uint16_t lol_segment = 0x0070;
    static constexpr uint16_t lol_offset = 0x0026;
    static constexpr uint16_t dos_data_end = 0x0120;  // first MCB

    void write_mcb(uint16_t mcb, uint8_t signature, uint16_t owner, uint16_t size);
    void merge_free_after(uint16_t mcb);
    // The MCB whose successor is the 9FFFh boundary block, if upper memory exists.
    uint16_t last_low_mcb() const;
    bool is_valid_mcb(uint16_t mcb) const;

    struct deleter {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, deleter> data_;
    uint16_t first_mcb_ = dos_data_end;
    uint16_t strategy_ = strategy::first_fit;
    bool upper_memory_ = true;
    bool umb_linked_ = false;
    uint16_t current_psp_ = 0;
};

}  // namespace platform
