/*
 * Records where each entry of one environment block starts and groups these offsets by name
 * length, so that a search compares only names of the right length. `take` builds both lists from
 * the bytes; `inserted`, `removed` and `replaced` then adjust them to an edit without reading the
 * block. Both lists must stay in ascending order, because they are searched by halving. An edit
 * that does not fit returns false before anything is changed, and the caller has to drop the
 * index.
 */
#include "shell/state/environment_index.h"

#include <algorithm>
#include <cstring>

namespace shell {

namespace {

// The entry that starts at `offset`, or the end of the list when none does.
std::vector<env_index::entry>::iterator entry_at(std::vector<env_index::entry>& entries,
                                                 uint16_t offset) {
    auto it =
        std::lower_bound(entries.begin(), entries.end(), offset,
                         [](const env_index::entry& e, uint16_t off) { return e.offset < off; });
    return it != entries.end() && it->offset == offset ? it : entries.end();
}

// All later entries move by the same distance, so their order is kept.
void shift_from(std::vector<env_index::entry>& entries,
                std::vector<env_index::entry>::iterator from, int32_t by) {
    for (; from != entries.end(); ++from) from->offset = uint16_t(from->offset + by);
}

// Moves every listed offset from `offset` on by `by` bytes.
void shift_lists(std::unordered_map<uint16_t, std::vector<uint16_t>>& lists, uint16_t offset,
                 int32_t by) {
    for (auto& [length, offsets] : lists) {
        for (auto it = std::lower_bound(offsets.begin(), offsets.end(), offset);
             it != offsets.end(); ++it)
            *it = uint16_t(*it + by);
    }
}

void list_offset(std::unordered_map<uint16_t, std::vector<uint16_t>>& lists, uint16_t length,
                 uint16_t offset) {
    std::vector<uint16_t>& offsets = lists[length];
    // Inserted at its sorted place, since an entry added in the middle of the block may precede
    // others of the same name length.
    offsets.insert(std::lower_bound(offsets.begin(), offsets.end(), offset), offset);
}

void unlist_offset(std::unordered_map<uint16_t, std::vector<uint16_t>>& lists, uint16_t length,
                   uint16_t offset) {
    auto found = lists.find(length);
    if (found == lists.end()) return;
    std::vector<uint16_t>& offsets = found->second;
    auto it = std::lower_bound(offsets.begin(), offsets.end(), offset);
    if (it != offsets.end() && *it == offset) offsets.erase(it);
    if (offsets.empty()) lists.erase(found);
}

}  // namespace

// The span points into the list itself and must not be used after the next edit or `take`.
std::span<const uint16_t> env_index::with_name_length(uint16_t length) const {
    auto found = by_name_length.find(length);
    if (found == by_name_length.end()) return {};
    return found->second;
}

// Counts up to the first "=": `PATH=C:\` gives 4, and an entry that begins with "=" gives 0.
uint16_t entry_name_length(std::span<const uint8_t> text) {
    const void* eq = std::memchr(text.data(), '=', text.size());
    return eq ? uint16_t(static_cast<const uint8_t*>(eq) - text.data()) : env_index::no_name;
}

void env_index::take(uint16_t seg, std::span<const uint8_t> block) {
    entries.clear();
    segment = seg;
    size = uint16_t(block.size());
    // The walk of the block routines: an entry runs to its NUL, or to the
    // block's end when a damaged block has none.
    size_t off = 0;
    while (off < block.size() && block[off] != 0) {
        const uint8_t* start = block.data() + off;
        const void* nul = std::memchr(start, 0, block.size() - off);
        const size_t text =
            nul ? size_t(static_cast<const uint8_t*>(nul) - start) : block.size() - off;
        entries.push_back({uint16_t(off), entry_name_length(std::span(start, text))});
        off += text + 1;
    }
    // An entry without a NUL takes the offset one past the block, so the end is cut back to its
    // size.
    end = uint16_t(std::min(off, block.size()));
    by_name_length.clear();
    // The entries come in block order, so appending leaves each list sorted.
    for (const entry& e : entries) by_name_length[e.name_length].push_back(e.offset);
}

bool env_index::inserted(uint16_t offset, uint16_t bytes, uint16_t name_length) {
    // An insertion is accepted at the end of the variables or at the start of an entry, not inside
    // one.
    auto it = offset == end ? entries.end() : entry_at(entries, offset);
    if (it == entries.end() && offset != end) return false;
    it = entries.insert(it, {offset, name_length});
    shift_from(entries, it + 1, bytes);
    // Shifted before the new offset is listed, or that would move too. With entries at 0 and 4, 4
    // bytes inserted at 4 give 0, 4 and 8.
    shift_lists(by_name_length, offset, bytes);
    list_offset(by_name_length, name_length, offset);
    end = uint16_t(end + bytes);
    return true;
}

bool env_index::removed(uint16_t offset, uint16_t bytes) {
    auto it = entry_at(entries, offset);
    // The second test refuses a removal that reaches past the variables, which would take `end`
    // below `offset`.
    if (it == entries.end() || bytes > end - offset) return false;
    unlist_offset(by_name_length, it->name_length, offset);
    it = entries.erase(it);
    shift_from(entries, it, -int32_t(bytes));
    // The removed offset is already off its list, so only later ones move: removing 4 bytes at 4
    // from 0, 4 and 8 leaves 0 and 4.
    shift_lists(by_name_length, uint16_t(offset + 1), -int32_t(bytes));
    end = uint16_t(end - bytes);
    return true;
}

bool env_index::replaced(uint16_t offset, uint16_t old_bytes, uint16_t new_bytes,
                         uint16_t name_length) {
    auto it = entry_at(entries, offset);
    if (it == entries.end()) return false;
    unlist_offset(by_name_length, it->name_length, offset);
    it->name_length = name_length;
    const int32_t growth = int32_t(new_bytes) - int32_t(old_bytes);
    // The entry keeps its own offset, only those behind it move; growing from 9 to 10 bytes shifts
    // them by 1.
    shift_from(entries, it + 1, growth);
    shift_lists(by_name_length, uint16_t(offset + 1), growth);
    // Listed anew because a changed name may belong to another length.
    list_offset(by_name_length, name_length, offset);
    end = uint16_t(end + growth);
    return true;
}

}  // namespace shell
