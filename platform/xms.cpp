/*
 * Keeps extended memory as a map from handle to block, where each block holds its bytes in a host
 * vector and its place as a start in KiB. Allocation and resizing search the gaps between those
 * places, while moves reach the bytes through the vector and locks turn the place into an address.
 * The free total is a separate counter, so whatever changes a block's size must adjust it too.
 * Calls that fail return their error before changing a block or the counter.
 */
#include "platform/xms.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu.h"
#include "platform/memory.h"

namespace platform {

namespace {

// The entry lies in the ROM segment behind the interrupt entries.
constexpr uint16_t entry_offset = 0x0100;

}  // namespace

// Field offsets wrap within the segment: a record at FFFCh has its source handle at 0000h. `write`
// uses the same layout, so the two must change together.
xms_move_record xms_move_record::read(const memory& mem, uint16_t segment, uint16_t offset) {
    xms_move_record r;
    r.length = mem.read32(segment, offset);
    r.source_handle = mem.read16(segment, uint16_t(offset + 4));
    r.source_offset = mem.read32(segment, uint16_t(offset + 6));
    r.destination_handle = mem.read16(segment, uint16_t(offset + 10));
    r.destination_offset = mem.read32(segment, uint16_t(offset + 12));
    return r;
}

void xms_move_record::write(memory& mem, uint16_t segment, uint16_t offset) const {
    mem.write32(segment, offset, length);
    mem.write16(segment, uint16_t(offset + 4), source_handle);
    mem.write32(segment, uint16_t(offset + 6), source_offset);
    mem.write16(segment, uint16_t(offset + 10), destination_handle);
    mem.write32(segment, uint16_t(offset + 12), destination_offset);
}

uint32_t xms_driver::entry_point() const {
    return installed() ? xms_move_record::far_pointer(rom_segment, entry_offset) : 0;
}

bool xms_driver::room_at(uint32_t start_kib, uint32_t kib, uint16_t ignored) const {
    // Widened to 64 bits so the sum cannot wrap; past this check `start_kib + kib` is at most the
    // total and fits 32 bits below.
    if (start_kib + uint64_t(kib) > total_kib_) return false;
    for (const auto& [handle, b] : blocks_) {
        const uint32_t end = uint32_t(b.start_kib + b.bytes.size() / 1024);
        // Spans are half-open, so a block ending at 64 does not collide with one starting at 64.
        if (handle != ignored && b.start_kib < start_kib + kib && start_kib < end) return false;
    }
    return true;
}

std::vector<std::pair<uint32_t, uint32_t>> xms_driver::taken(uint16_t ignored) const {
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (const auto& [handle, b] : blocks_) {
        if (handle != ignored) {
            spans.emplace_back(b.start_kib, uint32_t(b.start_kib + b.bytes.size() / 1024));
        }
    }
    // The map is ordered by handle, not by place, and the callers walk the gaps from low to high.
    std::sort(spans.begin(), spans.end());
    return spans;
}

std::optional<uint32_t> xms_driver::place_for(uint32_t kib, uint16_t ignored) const {
    uint32_t from = 0;
    for (const auto& [start, end] : taken(ignored)) {
        if (start - from >= kib) return from;
        from = end;
    }
    if (total_kib_ - from >= kib) return from;
    return std::nullopt;
}

// Blocks at 10-20 and 50-60 of 100 KiB leave gaps of 10, 30 and 40, so the largest is 40 while 80
// are free. Handle 0 is never given out, so ignoring it leaves out no block.
xms_driver::free_memory xms_driver::query_free() const {
    uint32_t largest = 0, from = 0;
    for (const auto& [start, end] : taken(0)) {
        largest = std::max(largest, start - from);
        from = end;
    }
    return {std::max(largest, total_kib_ - from), free_kib_};
}

// The gap search decides, not the free total, since a block needs one unbroken place. A request
// for 0 KiB succeeds and still uses up a handle.
xms_driver::allocation xms_driver::allocate(uint16_t kib) {
    if (!installed()) return {0, xms_error::out_of_memory};
    if (blocks_.size() >= handle_limit) return {0, xms_error::out_of_handles};
    const auto place = place_for(kib);
    if (!place) return {0, xms_error::out_of_memory};
    while (next_handle_ == 0 || blocks_.contains(next_handle_)) ++next_handle_;
    // The counter moves on even after a block is freed, so a stale handle is not reused at once.
    // It may wrap to 0 here, which the loop above skips next time.
    const uint16_t handle = next_handle_++;
    block_entry& b = blocks_[handle];
    b.start_kib = *place;
    b.bytes.assign(size_t(kib) * 1024, 0);
    free_kib_ -= kib;
    return {handle, xms_error::none};
}

uint8_t xms_driver::free(uint16_t handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return xms_error::invalid_handle;
    if (it->second.locks) return xms_error::locked;
    // The size must be taken before the erase destroys the entry.
    free_kib_ += uint32_t(it->second.bytes.size() / 1024);
    blocks_.erase(it);
    return xms_error::none;
}

// The pointer aims into the map's entry and dies with the block.
std::vector<uint8_t>* xms_driver::block(uint16_t handle) {
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? nullptr : &it->second.bytes;
}

xms_driver::lock_result xms_driver::lock(uint16_t handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return {0, xms_error::invalid_handle};
    block_entry& b = it->second;
    if (b.locks == 0xFF) return {0, xms_error::lock_overflow};
    ++b.locks;
    // A block placed at 64 KiB gives 110000h + 10000h = 120000h.
    return {extended_start + b.start_kib * 1024, xms_error::none};
}

uint8_t xms_driver::unlock(uint16_t handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return xms_error::invalid_handle;
    if (it->second.locks == 0) return xms_error::not_locked;
    --it->second.locks;
    return xms_error::none;
}

xms_driver::handle_information xms_driver::information(uint16_t handle) const {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return {0, 0, 0, xms_error::invalid_handle};
    return {it->second.locks, uint8_t(handle_limit - blocks_.size()),
            uint16_t(it->second.bytes.size() / 1024), xms_error::none};
}

uint8_t xms_driver::reallocate(uint16_t handle, uint16_t kib) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return xms_error::invalid_handle;
    block_entry& b = it->second;
    if (b.locks) return xms_error::locked;
    const uint32_t had = uint32_t(b.bytes.size() / 1024);
    // It stays where it is when it fits there, else it takes the first
    // place it fits, its own room counted free.
    std::optional<uint32_t> place = b.start_kib;
    // With 256 KiB in all and blocks at 0-64 and 64-128, growing the first to 100 fails in place
    // and lands at 128; the free total goes from 128 to 92.
    if (!room_at(b.start_kib, kib, handle)) place = place_for(kib, handle);
    if (!place) return xms_error::out_of_memory;
    b.start_kib = *place;
    b.bytes.resize(size_t(kib) * 1024, 0);
    free_kib_ = free_kib_ + had - kib;
    return xms_error::none;
}

uint8_t xms_driver::move(const xms_move_record& r) {
    if (r.length % 2) return xms_error::invalid_length;
    // Where each side lies: a host buffer and the bytes it holds from there.
    struct side {
        uint8_t* at = nullptr;
        size_t room = 0;
    };
    auto locate = [&](uint16_t handle, uint32_t offset, uint8_t bad_handle,
                      uint8_t bad_offset, side& s) -> uint8_t {
        if (handle == 0) {
            const uint32_t linear = memory::linear(uint16_t(offset >> 16), uint16_t(offset));
            s.at = mem_.bytes().data() + linear;
            s.room = memory::size_bytes - linear;
            return xms_error::none;
        }
        std::vector<uint8_t>* b = block(handle);
        if (!b) return bad_handle;
        // An offset equal to the size passes with no room left, so only a move of length 0
        // succeeds there.
        if (offset > b->size()) return bad_offset;
        s.at = b->data() + offset;
        s.room = b->size() - offset;
        return xms_error::none;
    };
    side from, to;
    if (uint8_t e = locate(r.source_handle, r.source_offset, xms_error::invalid_source_handle,
                           xms_error::invalid_source_offset, from))
        return e;
    if (uint8_t e = locate(r.destination_handle, r.destination_offset,
                           xms_error::invalid_destination_handle,
                           xms_error::invalid_destination_offset, to))
        return e;
    // At offset 1020 of a 1 KiB block 4 bytes remain, so a length of 8 is refused whole, not cut
    // short.
    if (r.length > from.room || r.length > to.room) return xms_error::invalid_length;
    // Both sides may lie in the same block and overlap, hence `memmove`; an empty block's data
    // pointer may be null, hence the length test.
    if (r.length) std::memmove(to.at, from.at, r.length);
    return xms_error::none;
}

}  // namespace platform
