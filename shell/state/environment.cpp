/*
 * Finds, adds, changes and removes NAME=value entries in the memory of a DOS environment block,
 * and creates, sizes, moves and frees such blocks. An edit takes a bounded view of the block,
 * moves the bytes between the edit and the first free byte, and only then writes its text.
 * Look-ups of plain names in the shell's own block go through an index kept in the shell state; an
 * edit must be reported to it after the bytes have changed, or the index dropped. Setting a
 * variable runs from env_set through env_change to env_insert or env_replace.
 */
#include "shell/state/environment.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "shell/state/country_info.h"
#include "shell/state/environment_index.h"
#include "shell/state/reporting.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id environment_full = 24;
constexpr message_id no_environment = 26;

// The result can still be 0, when there is no PSP or it names no environment; callers test for
// that.
uint16_t resolve(shell_state& sh, uint16_t segment) {
    return segment ? segment : env_segment(sh);
}

// Byte access bounded by the block: outside it every byte reads as NUL, so
// a damaged block can never make a walk leave it.
struct block_view {
    shell_state& sh;
    uint16_t seg;
    uint16_t size;

    // The block is contiguous in the address space, which holds a whole
    // 64 KiB behind any segment, so its bytes are read in place.
    uint8_t at(uint32_t off) const { return off < size ? sh.mem().at(seg, 0)[off] : 0; }
    // Neither bounded nor checked: the offset is cut to 16 bits, so callers compare it with `size`
    // first.
    uint8_t* ptr(uint32_t off) const { return sh.mem().at(seg, uint16_t(off)); }
    void put(uint32_t off, uint8_t b) const {
        if (off < size) sh.mem().write8(seg, uint16_t(off), b);
    }
    // An empty string counts 1. Text that reaches the block's end without a NUL counts one byte
    // more than is there, so a walk may land on size + 1 and has to test with "<", not "!=".
    uint16_t length(uint32_t off) const {  // NUL included
        uint32_t p = off;
        while (p < size && at(p) != 0) ++p;
        return uint16_t(p - off + 1);
    }
    void write_text(uint32_t off, std::string_view s) const {
        for (size_t i = 0; i < s.size(); ++i) put(off + uint32_t(i), uint8_t(s[i]));
    }
    // An overlapping move inside the block.
    void move(uint32_t to, uint32_t from, uint32_t n) const {
        if (from >= size || to >= size) return;
        // Clamped at both ends: in a block of 64 bytes, moving 34 bytes from 30 to 40 copies only
        // 24. What would fall off the end is lost, so callers check for room beforehand.
        n = std::min({n, uint32_t(size) - from, uint32_t(size) - to});
        if (n) std::memmove(ptr(to), ptr(from), n);
    }
};

// With no block the size is 0, so every bounded read gives NUL and a walk ends at once.
block_view view(shell_state& sh, uint16_t segment) {
    uint16_t seg = resolve(sh, segment);
    return block_view{sh, seg, env_block_size(sh, seg)};
}

// The index of the shell's own block, taken from the block when none is
// kept; null for every other block (the context segment's lists are small
// and edited by offset).
env_index* kept_index(shell_state& sh, const block_view& b) {
    if (!b.seg || b.seg != env_segment(sh)) return nullptr;
    env_index& index = sh.env_names;
    // The check sees only segment and size. Changed bytes in the same block go unnoticed here,
    // which is why every edit has to be followed or the index forgotten.
    if (!index.describes(b.seg, b.size)) index.take(b.seg, std::span(b.ptr(0), b.size));
    return &index;
}

// The index when it describes this block, to be told of an edit.
env_index* followed_index(shell_state& sh, const block_view& b) {
    // Unlike `kept_index` this never builds an index: one taken after the edit would already
    // contain it, and reporting the edit would then count it twice.
    return sh.env_names.describes(b.seg, b.size) ? &sh.env_names : nullptr;
}

// An index that refuses an edit no longer fits the block, so it is dropped and the next look-up
// takes a new one.
void follow(env_index* index, bool followed) {
    if (index && !followed) index->forget();
}

// The length of the name of an entry made of `name`, "=" and a value.
uint16_t name_length_of(std::string_view name) {
    // Stops at the first "=" just as the index does when it reads an entry, so `A=B` counts as a
    // name of length 1.
    const size_t eq = name.find('=');
    return uint16_t(eq == std::string_view::npos ? name.size() : eq);
}

// Names the index can answer for: one with "=" or NUL in it could match
// across an entry's first "=" or its end, which only the byte walk sees.
bool plain_name(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '=' || c == '\0'; });
}

struct name_match {
    // 10h is the first exact hit and 04h a further one; 20h is the first case-folded hit and 08h a
    // further one.
    int flags = 0;
    int32_t hit = -1;  // the entry whose value a look-up returns
    // Set only if a folded hit comes before any exact one, so it can stay -1 although 20h is set.
    int32_t first_folded = -1;
};

// One pass over the entries whose name has the length of `name`: exact and
// case-folded hits as `env_match_name` counts them.
name_match match_entries(shell_state& sh, const block_view& b, std::string_view name) {
    name_match m;
    const uint32_t len = uint32_t(name.size());
    auto consider = [&](uint32_t off) {
        const uint8_t* text = b.ptr(off);
        // Both callers pass only entries with "=" at off + len inside the block, so the comparison
        // cannot run past its end.
        if (std::memcmp(text, name.data(), len) == 0) {
            if (!(m.flags & (0x10 | 0x04))) m.hit = int32_t(off);
            // Two exact hits give 14h, and 14h AND 7 is 4, which counts as not found; two folded
            // hits give 28h and still count as found.
            m.flags |= (m.flags & 0x10) ? 0x04 : 0x10;
            return;
        }
        for (uint32_t i = 0; i < len; ++i) {
            if (text[i] == uint8_t(name[i])) continue;  // the same either way
            if (nls_upcase(sh, text[i]) != nls_upcase(sh, uint8_t(name[i]))) return;
        }
        if (m.flags == 0) m.first_folded = int32_t(off);
        m.flags |= (m.flags & 0x20) ? 0x08 : 0x20;
    };
    if (env_index* index = plain_name(name) ? kept_index(sh, b) : nullptr) {
        // Entries without "=" are listed under `no_name`, so a name of that length or more must
        // not be looked up there.
        if (len < env_index::no_name)
            for (uint16_t offset : index->with_name_length(uint16_t(len))) consider(offset);
    } else {
        uint32_t off = 0;
        while (off < b.size && b.at(off) != 0) {
            // Looks at the byte behind the name's length, not for the first "=", so the name `A=B`
            // matches the entry `A=B=C`.
            if (b.at(off + len) == '=') consider(off);
            off += b.length(off);
        }
    }
    // An exact hit wins even when a folded one stands earlier in the block.
    if (m.hit < 0) m.hit = m.first_folded;
    return m;
}

// Keeps the low 16 bits as a signed number: 40000 becomes -25536, which the size checks of insert
// and replace refuse.
int16_t as_signed(int32_t v) {
    return int16_t(uint16_t(v));
}

}  // namespace

uint16_t env_segment(shell_state& sh) {
    return sh.psp ? sh.mem().read16(sh.psp, platform::psp_offset::environment) : 0;
}

uint16_t env_block_size(shell_state& sh, uint16_t segment) {
    uint16_t seg = resolve(sh, segment);
    if (!seg) return 0;
    // The memory control block lies one paragraph in front of the block and holds its size in
    // paragraphs.
    uint16_t paragraphs = sh.mem().read16(uint16_t(seg - 1), platform::mcb_offset::size);
    // 4096 paragraphs are 65536 bytes, one more than 16 bits can hold.
    if (paragraphs >= 4096) return 65535;
    return uint16_t(paragraphs * 16);
}

// The offset of the empty string that closes the variables, which is also where a new one is
// added: `A=1` and `B=2` take 4 bytes each, so it is 8. An empty or absent block gives 0.
uint16_t env_end_of_vars(shell_state& sh, uint16_t segment) {
    block_view b = view(sh, segment);
    if (env_index* index = kept_index(sh, b)) return index->end;
    uint32_t off = 0;
    while (off < b.size && b.at(off) != 0) off += b.length(off);
    return uint16_t(std::min<uint32_t>(off, b.size));
}

uint16_t env_entry_length(shell_state& sh, uint16_t segment, uint16_t offset) {
    return view(sh, segment).length(offset);
}

// The offset need not be the start of an entry; `env_copy_value` and `env_get` pass the start of
// the value.
std::string env_entry_text(shell_state& sh, uint16_t segment, uint16_t offset) {
    block_view b = view(sh, segment);
    if (offset >= b.size) return {};
    const char* text = reinterpret_cast<const char*>(b.ptr(offset));
    const size_t room = size_t(b.size - offset);
    const void* nul = std::memchr(text, 0, room);
    return std::string(text, nul ? size_t(static_cast<const char*>(nul) - text) : room);
}

uint16_t env_string_at(shell_state& sh, uint16_t segment, uint16_t n) {
    block_view b = view(sh, segment);
    uint32_t end = env_end_of_vars(sh, segment);
    uint16_t count = uint16_t(b.at(end + 1) | (b.at(end + 2) << 8));
    // n equal to the count is allowed and gives the byte behind the last counted string, which
    // `env_first_free` relies on.
    if (n > count) return 0;
    // With the empty string at 8, the count is at 9 and 10 and the first counted string at 11.
    uint32_t off = end + 3;
    for (uint16_t i = 0; i < n && off < b.size; ++i) off += b.length(off);
    return uint16_t(std::min<uint32_t>(off, b.size));
}

// Changes only the count word, low byte first; adding or removing the string's own bytes is up to
// the caller. A delta of 0 just reads the count.
uint16_t env_string_count(shell_state& sh, uint16_t segment, int16_t delta) {
    block_view b = view(sh, segment);
    uint32_t end = env_end_of_vars(sh, segment);
    uint16_t count = uint16_t((b.at(end + 1) | (b.at(end + 2) << 8)) + delta);
    b.put(end + 1, uint8_t(count));
    b.put(end + 2, uint8_t(count >> 8));
    return count;
}

// Free space starts behind the counted strings, not behind the variables, so edits must carry the
// count and those strings along.
uint16_t env_first_free(shell_state& sh, uint16_t segment) {
    block_view b = view(sh, segment);
    uint32_t end = env_end_of_vars(sh, segment);
    uint16_t count = uint16_t(b.at(end + 1) | (b.at(end + 2) << 8));
    return env_string_at(sh, segment, count);
}

uint16_t env_free_bytes(shell_state& sh, uint16_t segment) {
    uint16_t size = env_block_size(sh, segment);
    uint16_t first = env_first_free(sh, segment);
    return first < size ? uint16_t(size - first) : 0;
}

int env_find(shell_state& sh, uint16_t segment, std::string_view name) {
    block_view b = view(sh, segment);
    if (!b.seg) return -1;
    if (env_index* index = plain_name(name) ? kept_index(sh, b) : nullptr) {
        if (name.size() >= env_index::no_name) return -1;
        for (uint16_t offset : index->with_name_length(uint16_t(name.size())))
            if (std::memcmp(b.ptr(offset), name.data(), name.size()) == 0) return offset;
        return -1;
    }
    // The bytes in place: an entry whose "=" would lie past the block's
    // end cannot match.
    const uint8_t* bytes = b.ptr(0);
    uint32_t off = 0;
    while (off < b.size && bytes[off] != 0) {
        const uint32_t equals = off + uint32_t(name.size());
        // The "=" is tested against the block's end first, which also keeps the comparison of the
        // name inside the block.
        if (equals < b.size && bytes[equals] == '=' &&
            std::memcmp(bytes + off, name.data(), name.size()) == 0) {
            return int(off);
        }
        while (off < b.size && bytes[off] != 0) ++off;
        ++off;
    }
    return -1;
}

int env_match_name(shell_state& sh, uint16_t segment, std::string* name) {
    if (!name) return 1;
    block_view b = view(sh, segment);
    if (!b.seg) return 3;
    const name_match m = match_entries(sh, b, *name);
    if (m.flags == 0) return 2;
    // Without an exact hit, the first folded hit found the flags empty and set `first_folded`, so
    // it is valid here. The stored spelling has the same length as the name.
    if (!(m.flags & (0x10 | 0x04)))
        name->assign(reinterpret_cast<const char*>(b.ptr(uint32_t(m.first_folded))), name->size());
    return m.flags;
}

std::optional<std::string> env_copy_value(shell_state& sh, uint16_t segment,
                                          std::string_view name) {
    int off = env_find(sh, segment, name);
    if (off < 0) return std::nullopt;
    // The 1 steps over the "=". An entry with nothing behind it gives an empty string, while a
    // missing entry gives no value at all.
    return env_entry_text(sh, segment, uint16_t(off + name.size() + 1));
}

// The offset must be the start of an entry or the end of the variables. Results are 0 for done,
// also when no value is given, 1 for no room, 50 for no name and 53 for no block.
int env_insert(shell_state& sh, uint16_t segment, uint16_t offset, opt_text name, opt_text value) {
    block_view b = view(sh, segment);
    if (!b.seg) return 53;
    if (!value) return 0;
    if (!name) return 50;
    // The 2 are the "=" and the NUL, so `C` with value `3` needs 4 bytes.
    int16_t needed = as_signed(int32_t(name->size() + value->size() + 2));
    if (env_free_bytes(sh, segment) < uint16_t(std::max<int16_t>(needed, 0)) || needed <= 1)
        return 1;
    uint32_t first_free = env_first_free(sh, segment);
    // Opens the gap before the text is written, which would otherwise overwrite what follows.
    // Adding 4 bytes at 8 with first free byte 11 moves the empty string and the count from 8-10
    // to 12-14.
    b.move(offset + uint32_t(needed), offset, first_free - offset);
    b.write_text(offset, *name);
    b.put(offset + uint32_t(name->size()), '=');
    b.write_text(offset + uint32_t(name->size()) + 1, *value);
    b.put(offset + uint32_t(needed) - 1, 0);
    env_index* index = followed_index(sh, b);
    // The free-space check above went through the index of the shell's own block, so that index
    // still shows the state before this edit.
    follow(index, index && index->inserted(offset, uint16_t(needed), name_length_of(*name)));
    return 0;
}

void env_remove(shell_state& sh, uint16_t segment, uint16_t offset) {
    block_view b = view(sh, segment);
    if (!b.seg) return;
    uint32_t first_free = env_first_free(sh, segment);
    uint32_t len = b.length(offset);
    // An entry that would reach beyond the used part is left alone, without any sign to the
    // caller.
    if (offset + len > first_free) return;
    // Closing the gap also brings the empty string forward when the last variable goes, so the
    // list stays terminated.
    b.move(offset, offset + len, first_free - offset - len);
    env_index* index = followed_index(sh, b);
    follow(index, index && index->removed(offset, uint16_t(len)));
}

// No value removes the entry; no name keeps the stored one and rewrites from its "=" on. Results
// are 0 for done, 1 for no room, 51 for an entry without "=" and 53 for no block.
int env_replace(shell_state& sh, uint16_t segment, uint16_t offset, opt_text name, opt_text value) {
    block_view b = view(sh, segment);
    if (!b.seg) return 53;
    if (!value) {
        env_remove(sh, segment, offset);
        return 0;
    }
    uint32_t write_at = offset;
    std::string_view new_name;
    if (name) {
        new_name = *name;
    } else {
        // Keep the stored name: write from its "=" on.
        while (b.at(write_at) != '=') {
            if (b.at(write_at) == 0) return 51;
            ++write_at;
        }
    }
    // For `PATH=C:\` with the new value `D:\X`, 4 bytes are kept, the old length from the "=" on
    // is 5 and the new one 6, so the entry grows by 1. With a new name nothing is kept.
    uint32_t kept = write_at - offset;
    int32_t old_length = b.length(write_at);
    int32_t new_length = int32_t(new_name.size() + value->size() + 2);
    if (as_signed(int32_t(kept) + new_length) < 0) return 1;
    // Growth must leave at least one byte free: growing by 5 with 5 free is refused, whereas
    // `env_insert` accepts an exact fit.
    if (new_length > old_length && !(env_free_bytes(sh, segment) > new_length - old_length))
        return 1;
    uint32_t first_free = env_first_free(sh, segment);
    if (new_length != old_length) {
        uint32_t rest = write_at + uint32_t(old_length);
        // The rest moves before the text is written, or a longer value would overwrite the next
        // entry.
        b.move(write_at + uint32_t(new_length), rest, first_free - rest);
    }
    b.write_text(write_at, new_name);
    b.put(write_at + uint32_t(new_name.size()), '=');
    b.write_text(write_at + uint32_t(new_name.size()) + 1, *value);
    b.put(write_at + uint32_t(new_length) - 1, 0);
    env_index* index = followed_index(sh, b);
    // The index counts whole entries from `offset`, so the kept name is added back to both
    // lengths; in the example above 9 becomes 10.
    follow(index, index && index->replaced(offset, uint16_t(kept + uint32_t(old_length)),
                                           uint16_t(kept + uint32_t(new_length)),
                                           uint16_t(kept + name_length_of(new_name))));
    return 0;
}

int env_change(shell_state& sh, uint16_t segment, opt_text name, opt_text value) {
    if (!name) return -1;
    if (!resolve(sh, segment)) return 4;
    int off = env_find(sh, segment, *name);
    // Passing no name keeps the stored spelling. A missing value removes the entry, which also
    // counts as 1.
    if (off >= 0) return env_replace(sh, segment, uint16_t(off), std::nullopt, value) == 0 ? 1 : 0;
    if (!value) return 2;
    return env_insert(sh, segment, env_end_of_vars(sh, segment), name, value) == 0 ? 3 : 0;
}

// The view is taken once, so the function must not move or resize the block. A result other than 0
// stops the walk and is handed back.
int env_for_each(shell_state& sh, uint16_t segment, const env_entry_function& function) {
    block_view b = view(sh, segment);
    if (!b.seg || !function) return -1;
    uint32_t off = 0;
    while (off < b.size && b.at(off) != 0) {
        if (int r = function(b.seg, uint16_t(off))) return r;
        if (b.at(off) == 0) return 0;  // the function removed the last entry
        // Measured after the call, since the function may have changed the entry's length.
        off += b.length(off);
    }
    return 0;
}

// Only the count is zeroed; the bytes of the strings remain but now count as free space.
int env_clear_strings(shell_state& sh, uint16_t segment) {
    block_view b = view(sh, segment);
    if (!b.seg) return 53;
    uint32_t pos = uint32_t(env_end_of_vars(sh, segment)) + 1;
    if (pos + 2 > b.size) return 1;
    b.put(pos, 0);
    b.put(pos + 1, 0);
    return 0;
}

uint16_t env_new_block(shell_state& sh, uint16_t size) {
    if (size == 0) return 0;
    // The new block may take a segment the index once described.
    sh.env_names.forget();
    platform::memory& m = sh.mem();
    // Rounded up to whole paragraphs: 100 bytes take 7, which is 112 bytes.
    uint16_t paragraphs = uint16_t((uint32_t(size) + 15) / 16);
    uint8_t fit_bits = sh.env_alloc_flags & 0x18;
    uint16_t fit = fit_bits == 0x08   ? platform::strategy::first_fit
                   : fit_bits == 0x10 ? platform::strategy::last_fit
                                      : platform::strategy::best_fit;
    auto attempt = [&](uint16_t strategy) -> uint16_t {
        bool upper = strategy & 0xC0;
        bool linked = m.get_umb_link();
        // Link state and strategy belong to the whole system, so both are put back whether or not
        // the allocation succeeds, and the link only if it was off before.
        if (upper && !linked) m.set_umb_link(true);
        uint16_t previous = m.get_strategy();
        m.set_strategy(strategy);
        auto r = m.allocate(paragraphs);
        if (r.ok() && sh.psp) {
            std::array<uint8_t, 8> name{};
            m.copy_out(uint16_t(sh.psp - 1), platform::mcb_offset::name, name);
            m.copy_in(uint16_t(r.value - 1), platform::mcb_offset::name, name);
        }
        m.set_strategy(previous);
        if (upper && !linked) m.set_umb_link(false);
        return r.ok() ? r.value : 0;
    };
    uint16_t seg = 0;
    if (sh.env_alloc_flags & 0x04) seg = attempt(uint16_t(fit | platform::strategy::upper_only));
    // Without flag 04h, or when upper memory has no room, the plain fit strategy decides.
    if (!seg) seg = attempt(fit);
    // Four zero bytes make a valid empty environment: no variables, a count of 0, and free space
    // from offset 3 on.
    if (seg) m.write32(seg, 0, 0);
    return seg;
}

void env_free_block(shell_state& sh, uint16_t segment) {
    uint16_t seg = resolve(sh, segment);
    if (!seg) return;
    sh.env_names.forget();
    platform::memory& m = sh.mem();
    m.write16(uint16_t(seg - 1), platform::mcb_offset::owner, sh.psp);
    m.free(seg);
    // Otherwise the PSP would go on naming a block that has been released.
    if (sh.psp && m.read16(sh.psp, platform::psp_offset::environment) == seg)
        m.write16(sh.psp, platform::psp_offset::environment, 0);
}

uint16_t env_set_size(shell_state& sh, uint16_t segment, uint16_t size) {
    uint16_t seg = resolve(sh, segment);
    if (size == 0) {
        env_free_block(sh, segment);
        return 0;
    }
    uint16_t current = env_block_size(sh, seg);
    if (current == size) return seg;
    platform::memory& m = sh.mem();
    sh.env_names.forget();
    if (current > size) {
        uint16_t first_free = env_first_free(sh, seg);
        // Shrinking stops at the used part unless flag 01h allows cutting it: asked for 256 with
        // 300 used, the block gets 19 paragraphs, 304 bytes.
        if (first_free > size && !(sh.env_alloc_flags & 0x01)) size = first_free;
        m.resize(seg, uint16_t((uint32_t(size) + 15) / 16));
        return seg;
    }
    if (!seg) {
        uint16_t created = env_new_block(sh, size);
        if (created && sh.psp) m.write16(sh.psp, platform::psp_offset::environment, created);
        return created;
    }
    if (m.resize(seg, uint16_t((uint32_t(size) + 15) / 16)).ok()) return seg;
    // Mode 0Bh creates, copies and frees. The caller's segment is passed unresolved, because only
    // segment 0 makes `env_relocate` update the PSP.
    if (sh.env_alloc_flags & 0x02) return env_relocate(sh, segment, 0x0B, size);
    return 0;
}

uint16_t env_resize(shell_state& sh, uint16_t segment, int32_t delta) {
    uint16_t current = env_block_size(sh, segment);
    // No change gives the size in bytes; any other delta gives the segment from `env_set_size`.
    if (delta == 0) return current;
    int32_t size = int32_t(current) + delta;
    // Shrinking by the whole size or more ends in size 0, which frees the block.
    if (size <= 0) size = 0;
    if (size > 65535) size = 65535;
    return env_set_size(sh, segment, uint16_t(size));
}

uint16_t env_relocate(shell_state& sh, uint16_t segment, uint16_t mode, uint16_t value) {
    uint16_t old_seg = resolve(sh, segment);
    uint16_t new_seg = 0;
    // With 08h, `value` is a size, and 20h takes precedence over 10h; otherwise it is the target
    // segment. Adding 64 to 300 used bytes creates a block for 364.
    if (mode & 0x08) {
        uint32_t size = value;
        if (mode & 0x20)
            size = old_seg ? env_first_free(sh, old_seg) : 0;
        else if (mode & 0x10)
            size += old_seg ? env_first_free(sh, old_seg) : 0;
        if (size > 65535) return 0;
        new_seg = env_new_block(sh, uint16_t(size));
    } else {
        new_seg = resolve(sh, value);
        if (new_seg == old_seg) return 0;
    }
    if (!new_seg) return 0;
    platform::memory& m = sh.mem();
    sh.env_names.forget();
    if ((mode & 0x02) && old_seg) {
        uint32_t n = std::min(env_block_size(sh, old_seg), env_block_size(sh, new_seg));
        std::memmove(m.at(new_seg, 0), m.at(old_seg, 0), n);
    } else if (mode & 0x04) {
        m.write32(new_seg, 0, 0);
    }
    // Must come before the old block is freed: `env_free_block` clears the PSP's field if it still
    // names that block.
    if (segment == 0 && sh.psp && m.read16(sh.psp, platform::psp_offset::environment) == old_seg)
        m.write16(sh.psp, platform::psp_offset::environment, new_seg);
    if ((mode & 0x01) && old_seg) env_free_block(sh, old_seg);
    return new_seg;
}

void env_drop_index(shell_state& sh) {
    sh.env_names.forget();
}

const std::string* env_get(shell_state& sh, std::string& name) {
    // One pass: the match that decides whether the name is found also
    // names the entry whose value is returned.
    block_view b = view(sh, 0);
    if (!b.seg) return nullptr;
    const name_match m = match_entries(sh, b, name);
    if (m.flags == 0 || (m.flags & 7)) return nullptr;
    if (!(m.flags & (0x10 | 0x04)))
        name.assign(reinterpret_cast<const char*>(b.ptr(uint32_t(m.first_folded))), name.size());
    auto value = env_entry_text(sh, b.seg, uint16_t(uint32_t(m.hit) + name.size() + 1));
    // The oldest copy goes (its place is used again); a value stays valid
    // for two more lookups.
    auto& ring = sh.lookup_ring;
    std::unique_ptr<std::string> oldest = std::move(ring[2]);
    ring[2] = std::move(ring[1]);
    ring[1] = std::move(ring[0]);
    // Moving the pointers leaves the strings at their addresses, so earlier results survive the
    // rotation. Only the text handed out three look-ups ago is overwritten.
    if (oldest) {
        *oldest = std::move(value);
    } else {
        oldest = std::make_unique<std::string>(std::move(value));
    }
    ring[0] = std::move(oldest);
    return ring[0].get();
}

namespace {

int set_variable(shell_state& sh, std::string_view name, opt_text value) {
    switch (env_change(sh, 0, name, value)) {
        case 1:
        // Removing a variable that does not exist counts as success.
        case 2:
        case 3:
            return 0;
        case 0:
            // Outside phase 0 the message is left out, but the caller still gets 4.
            if (sh.startup_phase == 0) print_error(sh, environment_full, {name});
            return 4;
        default:
            print_error(sh, no_environment);
            return 10;
    }
}

}  // namespace

int env_set(shell_state& sh, std::string_view name, opt_text value) {
    // An empty value means removal, so a variable with nothing behind its "=" is never stored this
    // way.
    if (value && value->empty()) value.reset();
    return set_variable(sh, name, value);
}

int env_set_case(shell_state& sh, bool keep_case, std::string& name, opt_text value) {
    // With `Path` stored, `PATH` takes that spelling and its entry is replaced; an unknown `foo`
    // is added as `FOO`. With `keep_case` the name is used as given and may become a second entry.
    if (!keep_case && (env_match_name(sh, 0, &name) & 7))
        for (char& c : name) c = char(nls_upcase(sh, uint8_t(c)));
    return set_variable(sh, name, value);
}

}  // namespace shell
