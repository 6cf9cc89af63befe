/*
 * Holds one batch of directory entries as fixed-size records in a block of DOS memory and orders
 * them without moving them. add() packs an entry into the next slot, sort() arranges the slot
 * numbers, and entry() unpacks the record that a sorted position points to. acquire() has to
 * succeed before add() stores anything, and sort() has to run before entry(), since the index
 * array is not filled until then. compare_entries() defines the order: grouping first, then the
 * sort keys.
 */
#include "shell/commands/dir/dir_sorting.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "shell/commands/dir/dir_options.h"
#include "shell/messages/catalogue.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

namespace layout = find_record_layout;

constexpr message_id out_of_memory = 17;
constexpr message_id dos_allocation_failed = 18;

// Low byte first: the bytes 34 12 give 0x1234.
uint16_t word_at(const_find_record_bytes r, size_t at) {
    return uint16_t(r[at] | (r[at + 1] << 8));
}

uint32_t dword_at(const_find_record_bytes r, size_t at) {
    return uint32_t(word_at(r, at)) | (uint32_t(word_at(r, at + 2)) << 16);
}

void put_word(find_record_bytes r, size_t at, uint16_t v) {
    r[at] = uint8_t(v);
    r[at + 1] = uint8_t(v >> 8);
}

// The scan stops at 13 bytes, so a field without a NUL cannot lead past the record. The view
// points into the record and lasts only as long as those bytes do.
std::string_view name_of(const_find_record_bytes r) {
    const char* p = reinterpret_cast<const char*>(r.data() + layout::name);
    return std::string_view(p, strnlen(p, layout::name_bytes));
}

// Compares rather than subtracts: the difference of two sizes more than 2 GB apart would come out
// with the wrong sign as an int.
int three_way(uint32_t a, uint32_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

int compare_bytes(std::string_view a, std::string_view b) {
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c < 0 ? -1 : 1;
    // With the common part equal the shorter text goes first, so "AB" precedes "ABC".
    return three_way(uint32_t(a.size()), uint32_t(b.size()));
}

// Names from their first dot on; a name without a dot sorts first.
int compare_extensions(std::string_view a, std::string_view b) {
    size_t da = a.find('.'), db = b.find('.');
    if (da == std::string_view::npos || db == std::string_view::npos) {
        // At least one position is npos here, so equal positions mean that neither name has a dot.
        if (da == db) return 0;
        return da == std::string_view::npos ? -1 : 1;
    }
    return compare_bytes(a.substr(da), b.substr(db));
}

int compare_key(uint8_t code, const_find_record_bytes a, const_find_record_bytes b) {
    switch (code) {
        case sort_key::size:
            return three_way(dword_at(a, layout::size), dword_at(b, layout::size));
        case sort_key::date: {
            // DOS dates keep the year in their top bits and times the hour, so plain numeric order
            // is order in time. The time only decides between equal dates.
            int c = three_way(word_at(a, layout::date), word_at(b, layout::date));
            return c ? c : three_way(word_at(a, layout::time), word_at(b, layout::time));
        }
        case sort_key::name:
            return compare_bytes(name_of(a), name_of(b));
        case sort_key::extension:
            return compare_extensions(name_of(a), name_of(b));
        default:
            return 0;
    }
}

}  // namespace

void store_find_record(const platform::dos_find_data& entry, find_record_bytes r) {
    // Clears what an earlier batch left in the slot and supplies the NUL behind the name.
    std::fill(r.begin(), r.end(), uint8_t(0));
    put_word(r, 0, uint16_t(entry.search));
    put_word(r, 2, uint16_t(entry.search >> 16));
    r[layout::attribute] = entry.attribute;
    put_word(r, layout::time, entry.time);
    put_word(r, layout::date, entry.date);
    put_word(r, layout::size, uint16_t(entry.size));
    put_word(r, layout::size + 2, uint16_t(entry.size >> 16));
    // DOS names are at most 12 bytes; the 13th stays the NUL.
    size_t n = std::min(entry.name.size(), layout::name_bytes - 1);
    std::copy_n(entry.name.begin(), n, r.begin() + layout::name);
}

platform::dos_find_data load_find_record(const_find_record_bytes r) {
    platform::dos_find_data e;
    e.search = dword_at(r, 0);
    e.attribute = r[layout::attribute];
    e.time = word_at(r, layout::time);
    e.date = word_at(r, layout::date);
    e.size = dword_at(r, layout::size);
    e.name = std::string(name_of(r));
    return e;
}

int compare_entries(const dir_options& o, const_find_record_bytes a, const_find_record_bytes b) {
    if (o.group_mode != group_mode::none) {
        bool da = a[layout::attribute] & platform::attribute::directory;
        bool db = b[layout::attribute] & platform::attribute::directory;
        if (da != db) {
            bool first = o.group_mode == group_mode::directories_first;
            // With directories first, a directory as `a` gives true == true and -1; with
            // directories last it gives true == false and 1.
            return da == first ? -1 : 1;
        }
    }
    for (uint8_t key : o.sort_keys) {
        if (!key) break;
        int c = compare_key(key & sort_key::code_bits, a, b);
        // Only this key is reversed; the grouping above and the other keys keep their own
        // direction.
        if (key & sort_key::descending) c = -c;
        if (c) return c;
    }
    return 0;
}

sort_area::~sort_area() {
    release();
}

bool sort_area::acquire() {
    // Gives back what is already held, so a second acquire() does not lose the first block.
    release();
    index_.reset(new (std::nothrow) uint16_t[slot_count]);
    if (!index_) {
        print_error(sh_, out_of_memory);
        return false;
    }
    // First fit in low memory, for this block only.
    platform::memory& m = sh_.mem();
    uint16_t previous = m.get_strategy();
    m.set_strategy(platform::strategy::first_fit);
    auto block = m.allocate(block_paragraphs);
    // The old strategy returns before the result is looked at, so a failed allocation restores it
    // too.
    m.set_strategy(previous);
    if (!block.ok()) {
        index_.reset();
        print_error(sh_, dos_allocation_failed);
        return false;
    }
    segment_ = block.value;
    // The control block of a DOS memory block lies one paragraph below it, hence the - 1 on both
    // segments.
    if (sh_.psp) {
        // The block carries the shell's own name, as its other blocks do.
        std::array<uint8_t, 8> name{};
        m.copy_out(uint16_t(sh_.psp - 1), platform::mcb_offset::name, name);
        m.copy_in(uint16_t(segment_ - 1), platform::mcb_offset::name, name);
    }
    filled_ = 0;
    return true;
}

void sort_area::release() {
    if (segment_) sh_.mem().free(segment_);
    segment_ = 0;
    index_.reset();
    filled_ = 0;
}

find_record_bytes sort_area::slot(uint16_t n) {
    // The last slot, 1523, starts at 1523 * 43 = 65489 and ends at 65532, so each offset fits in
    // 16 bits and each record stays inside the 64 KB.
    return find_record_bytes(sh_.mem().at(segment_, uint16_t(n * layout::record_bytes)),
                             layout::record_bytes);
}

const_find_record_bytes sort_area::slot(uint16_t n) const {
    return const_find_record_bytes(sh_.mem().at(segment_, uint16_t(n * layout::record_bytes)),
                                   layout::record_bytes);
}

void sort_area::add(const platform::dos_find_data& entry) {
    // An entry that finds no room is dropped silently; the caller has to test full() beforehand.
    if (!held() || full()) return;
    store_find_record(entry, slot(filled_++));
}

void sort_area::sort(const dir_options& o) {
    for (uint16_t i = 0; i < filled_; ++i) index_[i] = i;
    // Entries that compare equal may end up in either order, as std::sort does not preserve the
    // order they were added in.
    std::sort(index_.get(), index_.get() + filled_,
              [&](uint16_t a, uint16_t b) { return compare_entries(o, slot(a), slot(b)) < 0; });
}

// `position` is not checked: it must be below filled().
platform::dos_find_data sort_area::entry(uint16_t position) const {
    return load_find_record(slot(index_[position]));
}

}  // namespace shell
