// Where the entries of the shell's own environment block start and how long
// their names are, kept between look-ups, so that finding a variable costs
// the same in a block of a few bytes as in one of 30 KB.
//
// The index describes the block; it decides nothing. A look-up still
// applies the block's rules (the byte behind the name is "=", the name's
// bytes equal exactly or after national upper-casing) to the block's own
// bytes, in block order; the index only tells which entries have a name of
// the length asked for. The block routines keep it in step with every edit
// they make; whatever else may write the block (a program while it runs)
// drops it, and the next look-up takes it again from the block.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace shell {

struct env_index {
    static constexpr uint16_t no_name = 0xFFFF;  // an entry without "="
    struct entry {
        uint16_t offset;
        uint16_t name_length;  // offset of the first "=" in the entry
    };

    uint16_t segment = 0;  // the block described; 0 when nothing is kept
    uint16_t size = 0;     // its size in bytes when it was taken
    uint16_t end = 0;      // the offset of the empty entry that ends the entries
    std::vector<entry> entries;
    // The offsets of the entries by the length of their names, each list in
    // block order: a look-up visits only the names it could match, however
    // many others the block holds.
    std::unordered_map<uint16_t, std::vector<uint16_t>> by_name_length;

    bool describes(uint16_t seg, uint16_t block_size) const {
        return segment != 0 && segment == seg && size == block_size;
    }
    void forget() {
        segment = 0;
        entries.clear();
        by_name_length.clear();
    }
    // The offsets of the entries whose names are `length` bytes long.
    std::span<const uint16_t> with_name_length(uint16_t length) const;
    // Takes the index from the block's bytes (`block` is the whole block).
    void take(uint16_t seg, std::span<const uint8_t> block);

    // Edits the block routines made, told so the index stays true. Each
    // returns false when the edit is not one the index can follow (an
    // offset that is not an entry's start, say); the caller then forgets it.
    bool inserted(uint16_t offset, uint16_t bytes, uint16_t name_length);
    bool removed(uint16_t offset, uint16_t bytes);
    bool replaced(uint16_t offset, uint16_t old_bytes, uint16_t new_bytes, uint16_t name_length);
};

// The offset of the first "=" in an entry's text, or `env_index::no_name`.
uint16_t entry_name_length(std::span<const uint8_t> text);

}  // namespace shell
