/*
 * Keeps the 1 MiB address space plus HMA in one host mapping and runs DOS memory management inside
 * it, so the MCB chain a DOS program walks is the allocator's only record of blocks. Each MCB is
 * one paragraph, and the next one lies at mcb + 1 + size; allocation, resizing and merging all
 * keep that sum intact. Freeing only marks a block, and neighbouring free blocks are joined later,
 * when a search or resize meets them. The upper memory link is the signature of the last
 * conventional MCB, so splits and merges must hand that signature on to whichever block ends up
 * last.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

// The upper memory as DOS lays it out: the 9FFFh block owned by DOS covers
// the video and ROM area, then two runs of UMBs separated by a DOS-owned
// "SC" block, the way a memory manager leaves them around a ROM hole.
constexpr uint16_t boundary_mcb = 0x9FFF;
constexpr uint16_t umb_run1 = memory::upper_start;
constexpr uint16_t umb_hole = 0xD800;
constexpr uint16_t umb_run2 = 0xDC00;

}  // namespace

void memory::deleter::operator()(uint8_t* p) const { munmap(p, size_bytes); }

memory::memory(const memory_layout& layout) : upper_memory_(layout.upper_memory) {
    // Anonymous pages arrive zeroed, so whatever is not written below, such as the DBCS table and
    // the InDOS flag, starts as zero.
    void* p = mmap(nullptr, size_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_.reset(static_cast<uint8_t*>(p));

    // List of lists: the first MCB is the word just before it.
    write16(lol_segment, lol_offset - 2, first_mcb_);
    // Every drive is a fixed disk to the programs that ask.
    for (uint16_t drive = 0; drive < 26; ++drive) {
        write8(dos_data::segment, uint16_t(dos_data::media_ids + drive), dos_data::fixed_disk_media);
    }
    set_screen_size(80, 25);

    // Without upper memory a single free block runs up to A000h: A000h - 0120h - 1 = 9EDFh
    // paragraphs.
    if (!upper_memory_) {
        write_mcb(first_mcb_, 'Z', mcb_owner_free, uint16_t(conventional_end - first_mcb_ - 1));
        return;
    }
    // Here the block is one paragraph shorter, 9EDEh, because 9FFFh holds the boundary MCB. It
    // starts as 'Z' to match umb_linked_ being false: the upper blocks exist behind it but a plain
    // walk stops here.
    write_mcb(first_mcb_, 'Z', mcb_owner_free, uint16_t(boundary_mcb - first_mcb_ - 1));
    write_mcb(boundary_mcb, 'M', mcb_owner_dos, uint16_t(umb_run1 - boundary_mcb - 1));
    set_block_name(boundary_mcb + 1, "SC");
    write_mcb(umb_run1, 'M', mcb_owner_free, uint16_t(umb_hole - umb_run1 - 1));
    write_mcb(umb_hole, 'M', mcb_owner_dos, uint16_t(umb_run2 - umb_hole - 1));
    set_block_name(umb_hole + 1, "SC");
    write_mcb(umb_run2, 'Z', mcb_owner_free, uint16_t(upper_end - umb_run2 - 1));
}

void memory::copy_in(uint16_t segment, uint16_t offset, std::span<const uint8_t> from) {
    uint32_t a = linear(segment, offset);
    // The highest address, FFFF:FFFF, is 10FFEFh, so the subtraction cannot go below zero.
    size_t n = std::min<size_t>(from.size(), size_bytes - a);
    if (n) std::memcpy(data_.get() + a, from.data(), n);
}

void memory::copy_out(uint16_t segment, uint16_t offset, std::span<uint8_t> to) const {
    uint32_t a = linear(segment, offset);
    size_t n = std::min<size_t>(to.size(), size_bytes - a);
    if (n) std::memcpy(to.data(), data_.get() + a, n);
}

// Bytes 5 to 15 are cleared, the name among them, so a name has to be set or restored after this
// call.
void memory::write_mcb(uint16_t mcb, uint8_t signature, uint16_t owner, uint16_t size) {
    write8(mcb, mcb_offset::signature, signature);
    write16(mcb, mcb_offset::owner, owner);
    write16(mcb, mcb_offset::size, size);
    std::memset(at(mcb, 5), 0, 11);
}

// Takes the segment of the block, not of its MCB. Longer names are cut to 8 bytes, and a name of
// exactly 8 has no NUL behind it.
void memory::set_block_name(uint16_t segment, std::string_view name) {
    uint8_t* field = at(uint16_t(segment - 1), mcb_offset::name);
    std::memset(field, 0, 8);
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), 8));
}

uint16_t memory::block_size(uint16_t segment) const {
    return read16(uint16_t(segment - 1), mcb_offset::size);
}

void memory::set_screen_size(uint16_t columns, uint16_t rows) {
    write16(bda::segment, bda::screen_columns, columns);
    write8(bda::segment, bda::screen_rows_minus_one, uint8_t(rows - 1));
}

// The boundary test finds the block in both link states, whether it is marked 'M' or 'Z'.
uint16_t memory::last_low_mcb() const {
    uint16_t m = first_mcb_;
    for (;;) {
        uint16_t next = uint16_t(m + 1 + read16(m, mcb_offset::size));
        if (next == boundary_mcb || read8(m, 0) != 'M') return m;
        m = next;
    }
}

bool memory::is_valid_mcb(uint16_t mcb) const {
    // The whole chain, upper memory included: a block allocated there stays
    // valid while the link is off again.
    uint16_t m = first_mcb_;
    for (;;) {
        uint8_t sig = read8(m, 0);
        if (sig != 'M' && sig != 'Z') return false;
        if (m == mcb) return true;
        uint16_t next = uint16_t(m + 1 + read16(m, mcb_offset::size));
        // With the link off, the 'Z' of the last conventional block is stepped over, but only if
        // the boundary MCB follows it. The 'Z' that ends the upper memory has F000h behind it, so
        // the walk ends there.
        if (sig == 'Z') {
            if (!upper_memory_ || umb_linked_ || next != boundary_mcb) return false;
        }
        m = next;
    }
}

// The MCB passed in must already be free, since the merged one is written with the free owner.
// Each round gains the neighbour's size plus its MCB paragraph and takes over its signature, so a
// 'Z' moves down with the merge.
void memory::merge_free_after(uint16_t mcb) {
    while (read8(mcb, 0) == 'M') {
        uint16_t next = uint16_t(mcb + 1 + read16(mcb, mcb_offset::size));
        if (next == boundary_mcb) return;  // never merge across the 640 KiB line
        if (read16(next, mcb_offset::owner) != mcb_owner_free) return;
        uint8_t sig = read8(next, 0);
        if (sig != 'M' && sig != 'Z') return;
        uint16_t merged = uint16_t(read16(mcb, mcb_offset::size) + 1 + read16(next, mcb_offset::size));
        write_mcb(mcb, sig, mcb_owner_free, merged);
    }
}

dos_result<uint16_t> memory::allocate(uint16_t paragraphs) {
    uint16_t fit = strategy_ & 0x3F;
    if (fit > strategy::last_fit) fit = strategy::best_fit;
    bool upper_wanted = upper_memory_ && umb_linked_ && (strategy_ & 0xC0) != 0;
    bool upper_only = upper_wanted && (strategy_ & strategy::upper_only);

    // With the link on, a strategy without the upper-memory bits searches
    // the whole chain as DOS does: conventional memory, then the UMBs.
    enum class area { conventional, upper, whole };
    const area low_area = upper_memory_ && umb_linked_ && (strategy_ & 0xC0) == 0
                              ? area::whole
                              : area::conventional;

    // Shared by both searches, so a failure after trying upper and then conventional memory
    // reports the larger of the two.
    uint16_t largest = 0;
    auto search = [&](area where) -> uint16_t {
        uint16_t chosen = 0;
        uint16_t chosen_size = 0;
        uint16_t m = first_mcb_;
        for (;;) {
            uint8_t sig = read8(m, 0);
            // A broken chain fails the whole search, even if a fitting block was already found.
            if (sig != 'M' && sig != 'Z') return 0;
            const bool in_upper = m >= boundary_mcb;
            const bool wanted = where == area::whole || in_upper == (where == area::upper);
            if (read16(m, mcb_offset::owner) == mcb_owner_free && wanted) {
                merge_free_after(m);
                sig = read8(m, 0);
                uint16_t size = read16(m, mcb_offset::size);
                largest = std::max(largest, size);
                if (size >= paragraphs) {
                    // First fit keeps the first match, last fit replaces it with each later one,
                    // and best fit takes only a strictly smaller one, so equal sizes go to the
                    // lowest address.
                    bool take = chosen == 0 || fit == strategy::last_fit ||
                                (fit == strategy::best_fit && size < chosen_size);
                    if (take) {
                        chosen = m;
                        chosen_size = size;
                    }
                }
            }
            if (sig == 'Z') break;
            m = uint16_t(m + 1 + read16(m, mcb_offset::size));
        }
        if (!chosen) return 0;
        uint8_t sig = read8(chosen, 0);
        // Before any program runs there is no PSP and DOS becomes the owner; load_program writes
        // the real owner afterwards.
        uint16_t owner = current_psp_ ? current_psp_ : mcb_owner_dos;
        if (chosen_size == paragraphs) {
            write_mcb(chosen, sig, owner, paragraphs);
            return uint16_t(chosen + 1);
        }
        // One paragraph goes to the second MCB, so rest may be 0. Taking 100h from the block at
        // 0120h of size 9EDEh leaves 9DDDh: first fit returns 0121h with the free MCB at 0221h,
        // last fit returns 9EFFh.
        uint16_t rest = uint16_t(chosen_size - paragraphs - 1);
        if (fit == strategy::last_fit) {
            // Last fit takes the top of the block and leaves the bottom free.
            write_mcb(chosen, 'M', mcb_owner_free, rest);
            uint16_t top = uint16_t(chosen + 1 + rest);
            write_mcb(top, sig, owner, paragraphs);
            return uint16_t(top + 1);
        }
        write_mcb(chosen, 'M', owner, paragraphs);
        write_mcb(uint16_t(chosen + 1 + paragraphs), sig, mcb_owner_free, rest);
        return uint16_t(chosen + 1);
    };

    // A chain whose low part ends in 'Z' keeps the upper part out of reach.
    if (upper_wanted) {
        // With the upper-first bit alone, a failure here falls through to conventional memory.
        if (uint16_t seg = search(area::upper)) return {seg, dos_error::none};
        if (upper_only) return {largest, dos_error::insufficient_memory};
    }
    if (uint16_t seg = search(low_area)) return {seg, dos_error::none};
    return {largest, dos_error::insufficient_memory};
}

uint16_t memory::free(uint16_t segment) {
    uint16_t mcb = uint16_t(segment - 1);
    if (segment == 0 || !is_valid_mcb(mcb)) return dos_error::invalid_block;
    write16(mcb, mcb_offset::owner, mcb_owner_free);
    return dos_error::none;
}

dos_result<uint16_t> memory::resize(uint16_t segment, uint16_t paragraphs) {
    uint16_t mcb = uint16_t(segment - 1);
    if (segment == 0 || !is_valid_mcb(mcb)) return {0, dos_error::invalid_block};
    uint16_t size = read16(mcb, mcb_offset::size);
    uint8_t sig = read8(mcb, 0);
    uint16_t owner = read16(mcb, mcb_offset::owner);
    if (paragraphs == size) return {paragraphs, dos_error::none};
    uint8_t name[8];
    std::memcpy(name, at(mcb, mcb_offset::name), 8);
    if (paragraphs < size) {
        uint16_t rest = uint16_t(size - paragraphs - 1);
        write_mcb(mcb, 'M', owner, paragraphs);
        // The shrunk block keeps its owner's name.
        std::memcpy(at(mcb, mcb_offset::name), name, 8);
        // The remainder inherits the old signature, since it is now the block before whatever
        // followed, and is joined at once with free space behind it.
        write_mcb(uint16_t(mcb + 1 + paragraphs), sig, mcb_owner_free, rest);
        merge_free_after(uint16_t(mcb + 1 + paragraphs));
        return {paragraphs, dos_error::none};
    }
    // Growing: the free block behind (merged with its free neighbours) must
    // make up the difference.
    uint32_t available = size;
    if (sig == 'M') {
        uint16_t next = uint16_t(mcb + 1 + size);
        if (next != boundary_mcb && read16(next, mcb_offset::owner) == mcb_owner_free) {
            // This merge stays in the chain even if the growth is then refused.
            merge_free_after(next);
            available += 1 + read16(next, mcb_offset::size);
        }
    }
    if (available < paragraphs) return {uint16_t(available), dos_error::insufficient_memory};
    // Only growth with a free block behind gets this far. For size 10h followed by 20h free,
    // available is 31h: asking for 31h absorbs that block and its signature, asking for 20h leaves
    // 10h free.
    uint16_t next = uint16_t(mcb + 1 + size);
    uint8_t next_sig = read8(next, 0);
    if (available == paragraphs) {
        write_mcb(mcb, next_sig, owner, paragraphs);
    } else {
        write_mcb(mcb, 'M', owner, paragraphs);
        write_mcb(uint16_t(mcb + 1 + paragraphs), next_sig, mcb_owner_free,
                  uint16_t(available - paragraphs - 1));
    }
    std::memcpy(at(mcb, mcb_offset::name), name, 8);
    return {paragraphs, dos_error::none};
}

uint16_t memory::set_strategy(uint16_t value) {
    // Only the fit bits are checked; a refused value leaves the old strategy in force.
    if ((value & 0x3F) > strategy::last_fit) return dos_error::invalid_function;
    strategy_ = value;
    return dos_error::none;
}

uint16_t memory::set_umb_link(bool linked) {
    if (!upper_memory_) return dos_error::invalid_function;
    umb_linked_ = linked;
    // The signature itself must change, because allocate and programs that walk the chain go by it
    // and not by umb_linked_.
    write8(last_low_mcb(), mcb_offset::signature, linked ? 'M' : 'Z');
    return dos_error::none;
}

// Clears 100h bytes whatever the block's size, and reads that size from the MCB, so the block must
// be allocated first.
void memory::build_psp(uint16_t segment, uint16_t parent, uint16_t environment,
                       std::span<const uint8_t> command_tail) {
    std::memset(at(segment, 0), 0, 0x100);
    write8(segment, psp_offset::int20, 0xCD);
    write8(segment, psp_offset::int20 + 1, 0x20);
    write16(segment, psp_offset::memory_top, uint16_t(segment + block_size(segment)));
    write16(segment, psp_offset::parent, parent);
    // FFh marks a handle slot as closed; load_program opens the standard handles afterwards.
    std::memset(at(segment, psp_offset::handle_table), 0xFF, 20);
    write16(segment, psp_offset::environment, environment);
    write16(segment, psp_offset::handle_count, 20);
    write16(segment, psp_offset::handle_table_pointer, psp_offset::handle_table);
    write16(segment, psp_offset::handle_table_pointer + 2, segment);
    // INT 21h followed by a far return, the entry programs can reach by a far call to PSP:0050h.
    write8(segment, 0x50, 0xCD);
    write8(segment, 0x51, 0x21);
    write8(segment, 0x52, 0xCB);
    // With 126 bytes the closing carriage return lands on offset FFh, the last byte of the PSP.
    // The length byte does not count it.
    size_t n = std::min<size_t>(command_tail.size(), 126);
    write8(segment, psp_offset::tail_length, uint8_t(n));
    std::copy_n(command_tail.begin(), n, at(segment, psp_offset::tail));
    write8(segment, uint16_t(psp_offset::tail + n), 0x0D);
}

}  // namespace platform
