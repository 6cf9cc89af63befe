#include "platform/xms.h"

#include <cstring>

#include "platform/cpu.h"
#include "platform/memory.h"

namespace platform {

namespace {

// The entry lies in the ROM segment behind the interrupt entries.
constexpr uint16_t entry_offset = 0x0100;

}  // namespace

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

xms_driver::allocation xms_driver::allocate(uint16_t kib) {
    if (!installed() || kib > free_kib_) return {0, xms_error::out_of_memory};
    if (blocks_.size() >= handle_limit) return {0, xms_error::out_of_handles};
    while (next_handle_ == 0 || blocks_.contains(next_handle_)) ++next_handle_;
    const uint16_t handle = next_handle_++;
    blocks_[handle].assign(size_t(kib) * 1024, 0);
    free_kib_ -= kib;
    return {handle, xms_error::none};
}

uint8_t xms_driver::free(uint16_t handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return xms_error::invalid_handle;
    free_kib_ += uint32_t(it->second.size() / 1024);
    blocks_.erase(it);
    return xms_error::none;
}

std::vector<uint8_t>* xms_driver::block(uint16_t handle) {
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? nullptr : &it->second;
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
    if (r.length > from.room || r.length > to.room) return xms_error::invalid_length;
    if (r.length) std::memmove(to.at, from.at, r.length);
    return xms_error::none;
}

}  // namespace platform
