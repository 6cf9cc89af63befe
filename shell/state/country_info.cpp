/*
 * Keeps a copy of the DOS country settings in `sh.nls` and answers upper-casing and file-name
 * character questions from it. The format fields are copied, while the case, collating and
 * illegal-character tables stay in DOS memory and are read through stored pointers. Loading
 * happens on first use and again after an invalidation, always into the same object, so references
 * handed out earlier see the new values.
 */
#include "shell/state/country_info.h"

#include <algorithm>
#include <cstring>

#include "shell/state/shell_state.h"

namespace shell {

namespace {

// Stores a table pointer so that the character code is the index.
void take_table(shell_state& sh, platform::dos_result<platform::far_pointer> r,
                platform::far_pointer& table, uint16_t& count) {
    if (!r.ok()) return;
    count = sh.mem().read16(r.value.segment, r.value.offset);
    uint32_t linear = platform::memory::linear(r.value.segment, r.value.offset) + 2;
    // A short table starts at code 80h, so its base moves back by 80h: with 128 entries, code 81h
    // reads 81h - 80h = 1, the second entry.
    if (count <= 128) linear -= 0x80;
    // Splitting the linear address this way leaves an offset of at most 15, so adding a code up to
    // 255 cannot wrap the segment.
    table = {uint16_t(linear >> 4), uint16_t(linear & 0xF)};
}

void load(shell_state& sh) {
    nls_info& n = sh.nls;
    // Cleared first, so that a call that fails below leaves no values of the previous country
    // behind.
    n = nls_info{};
    platform::country& c = sh.machine.nls();
    std::array<uint8_t, 50> buf{};
    auto info = c.extended_info(buf);
    if (info.ok() && info.value != 0) {
        // Words are stored low byte first: bytes 52h, 03h give 0352h, which is 850.
        auto word = [&](size_t at) { return uint16_t(buf[at] | (buf[at + 1] << 8)); };
        n.country = word(3);
        n.code_page = word(5);
        n.date_format = word(7);
        for (size_t i = 0; i < 5; ++i) n.currency[i] = char(buf[9 + i]);
        for (size_t i = 0; i < 2; ++i) {
            n.thousands[i] = char(buf[14 + i]);
            n.decimal[i] = char(buf[16 + i]);
            n.date_separator[i] = char(buf[18 + i]);
            n.time_separator[i] = char(buf[20 + i]);
            n.data_list[i] = char(buf[29 + i]);
        }
        n.currency_format = buf[22];
        n.digits = buf[23];
        n.time_format = buf[24];
    }
    take_table(sh, c.upper_case_table(), n.upper_table, n.upper_count);
    take_table(sh, c.lower_case_table(), n.lower_table, n.lower_count);
    take_table(sh, c.filename_upper_case_table(), n.filename_upper_table, n.filename_upper_count);
    take_table(sh, c.collating_table(), n.collating_table, n.collating_count);
    auto terms = c.filename_character_table();
    if (terms.ok()) {
        platform::memory& m = sh.mem();
        uint16_t seg = terms.value.segment, off = terms.value.offset;
        n.lowest = m.read8(seg, uint16_t(off + 3));
        n.highest = m.read8(seg, uint16_t(off + 4));
        n.excluded_first = m.read8(seg, uint16_t(off + 6));
        n.excluded_last = m.read8(seg, uint16_t(off + 7));
        n.illegal_count = m.read8(seg, uint16_t(off + 9));
        n.illegal_characters = {seg, uint16_t(off + 10)};
    }
    // Set even when some calls failed, so a failure is not retried on each use, only after
    // `nls_invalidate`.
    n.loaded = 1;
    sh.nls_valid = true;
}

// A table of 128 entries or fewer covers only 80h-FFh: below that, only
// the ASCII letters change. A missing table changes nothing from 80h up.
int table_upcase(shell_state& sh, const platform::far_pointer& table, uint16_t count, int c) {
    // A negative value from a signed char becomes its code: -127 gives 81h.
    c &= 0xFF;
    if (count <= 128 && c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (count == 0 || (count > 128 && c >= count)) return c;
    return sh.mem().read8(table.segment, uint16_t(table.offset + c));
}

}  // namespace

const nls_info& nls_get(shell_state& sh) {
    // Tests `loaded`, not `nls_valid`, so after an invalidation this still returns the old
    // settings until `nls_ensure_loaded` reloads them.
    if (!sh.nls.loaded) load(sh);
    return sh.nls;
}

const nls_info& nls_ensure_loaded(shell_state& sh) {
    if (!sh.nls_valid) load(sh);
    return sh.nls;
}

void nls_invalidate(shell_state& sh) {
    sh.nls_valid = false;
}

int nls_upcase(shell_state& sh, int c) {
    const nls_info& n = nls_ensure_loaded(sh);
    return table_upcase(sh, n.upper_table, n.upper_count, c);
}

int nls_filename_upcase(shell_state& sh, int c) {
    const nls_info& n = nls_ensure_loaded(sh);
    return table_upcase(sh, n.filename_upper_table, n.filename_upper_count, c);
}

bool name_character(shell_state& sh, uint8_t c) {
    const nls_info& n = nls_ensure_loaded(sh);
    if (c < n.lowest || c > n.highest) return false;
    if (c >= n.excluded_first && c <= n.excluded_last) return false;
    // The list lies in DOS memory, whole behind its pointer (at most 255
    // bytes, below the end of the HMA).
    const uint32_t at =
        platform::memory::linear(n.illegal_characters.segment, n.illegal_characters.offset);
    // Cuts the search at the end of the emulated memory; an empty list finds nothing and allows
    // the character.
    const size_t count = std::min<size_t>(n.illegal_count, platform::memory::size_bytes - at);
    return std::memchr(sh.mem().bytes().data() + at, c, count) == nullptr;
}

}  // namespace shell
