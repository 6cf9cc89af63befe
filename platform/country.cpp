/*
 * Keeps a country's conventions together with the active code page, and lays out in DOS memory the
 * tables programs read through far pointers. The constructor picks a row of the built-in country
 * table, converts its currency text to the page in use and writes the memory tables. A later
 * switch of page repeats the conversion and the writing, so the tables follow the active page. The
 * extended information is built from the stored format on each call instead of being read back
 * from memory.
 */
#include "platform/country.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"

namespace platform {

namespace {

// Where the tables sit in the DOS data area, below the first MCB.
constexpr uint16_t tables_segment = 0x00C0;
// Each table must end before the next offset: 0120h plus 258 bytes ends at 0222h, below 0230h. One
// that grows has to push those behind it up.
constexpr uint16_t upper_offset = 0x0000;           // 2 + 128 bytes
constexpr uint16_t filename_upper_offset = 0x0090;  // 2 + 128 bytes
constexpr uint16_t lower_offset = 0x0120;           // 2 + 256 bytes
constexpr uint16_t collating_offset = 0x0230;       // 2 + 256 bytes
constexpr uint16_t terminators_offset = 0x0340;     // 10-byte head + list

// Characters DOS refuses in file names, as its terminator table lists them.
constexpr std::string_view illegal_filename_characters = ".\"/\\[]:|<>+=;,";

struct country_entry {
    uint16_t code;
    uint16_t code_page;
    country_format format;
};

country_format make_format(uint16_t date_format, std::string_view currency, char thousands,
                           char decimal, char date_sep, char time_sep, uint8_t currency_format,
                           uint8_t time_format, char data_list) {
    country_format f;
    f.date_format = date_format;
    // At most four bytes go into the zeroed five-byte field, so the text keeps a closing 0: "EUR"
    // becomes 45h 55h 52h 00h 00h.
    std::copy_n(currency.begin(), std::min<size_t>(currency.size(), 4), f.currency.begin());
    f.thousands = thousands;
    f.decimal = decimal;
    f.date_separator = date_sep;
    f.time_separator = time_sep;
    f.currency_format = currency_format;
    f.digits = 2;
    f.time_format = time_format;
    f.data_list = data_list;
    return f;
}

// Null for a country not listed; callers choose the fallback. A row's code page must be one
// code_page::find knows, because the constructor uses the result directly.
const country_entry* find_country(uint16_t code) {
    // Currency texts are code page bytes: "z\x92" is "zł" in Mazovia.
    static const country_entry table[] = {
        {country_neutral, code_page_us, make_format(0, "$", ',', '.', '-', ':', 0, 0, ',')},
        {country_poland, code_page_mazovia,
         make_format(1, "z\x92", '.', ',', '.', ':', 3, 1, ';')},
        {country_turkey, code_page_turkish, make_format(1, "TL", '.', ',', '.', ':', 3, 1, ';')},
        {country_slovenia, code_page_latin2,
         make_format(1, "EUR", '.', ',', '.', ':', 3, 1, ';')},
        {country_sweden, code_page_iso8859_1,
         make_format(2, "kr", ' ', ',', '-', '.', 3, 1, ';')},
    };
    for (const auto& e : table)
        if (e.code == code) return &e;
    return nullptr;
}

}  // namespace

uint16_t country::default_code_page(uint16_t country_code) {
    const country_entry* e = find_country(country_code);
    return e ? e->code_page : code_page_us;
}

country::country(memory& mem, uint16_t country_code, uint16_t code_page_number) : mem_(mem) {
    const country_entry* e = find_country(country_code);
    // An unlisted country turns into the neutral one, and country_code() then reports 1, not the
    // number asked for.
    if (!e) e = find_country(country_neutral);
    country_ = e->code;
    format_ = e->format;
    // Page 0 asks for the country's own page; a number that is not found ends up there too.
    cp_ = code_page::find(code_page_number ? code_page_number : e->code_page);
    if (!cp_) cp_ = code_page::find(e->code_page);
    // The table's currency texts are bytes of the country's own page.
    recode_currency(*code_page::find(e->code_page), *cp_);
    // Set only here: a later set_code_page moves the active page and leaves the system page alone.
    system_cp_ = cp_->number();
    write_tables();
}

// Both sides are upcased in the active page, so either case matches. Yes is tested first and wins
// if a letter stands in both lists.
uint16_t country::yes_no_answer(uint8_t c) const {
    const uint8_t upper = cp_->upcase(c);
    auto among = [&](std::string_view letters) {
        return std::any_of(letters.begin(), letters.end(),
                           [&](char l) { return cp_->upcase(uint8_t(l)) == upper; });
    };
    if (among(yes_letters_)) return 1;
    if (among(no_letters_)) return 0;
    return 2;
}

void country::set_answer_letters(std::string_view yes, std::string_view no) {
    yes_letters_ = yes;
    no_letters_ = no;
}

void country::recode_currency(const code_page& from, const code_page& to) {
    if (&from == &to) return;
    std::string_view bytes(format_.currency.data(), format_.currency.size() - 1);
    // When all four bytes are used no 0 is found, and substr then keeps the whole text.
    bytes = bytes.substr(0, bytes.find('\0'));
    const std::string recoded = to.from_utf8(from.to_utf8(bytes));
    // Clearing first keeps the tail of a longer old text from showing behind a shorter new one.
    format_.currency.fill(0);
    std::copy_n(recoded.begin(), std::min<size_t>(recoded.size(), 4), format_.currency.begin());
}

// The addresses are fixed and the tables are rewritten in place, so a far pointer a program
// already holds stays good after a switch of page.
void country::write_tables() {
    const uint16_t seg = tables_segment;
    upper_ = {seg, upper_offset};
    filename_upper_ = {seg, filename_upper_offset};
    lower_ = {seg, lower_offset};
    collating_ = {seg, collating_offset};
    terminators_ = {seg, terminators_offset};

    mem_.write16(seg, upper_offset, 128);
    mem_.copy_in(seg, upper_offset + 2, cp_->upper_table());
    mem_.write16(seg, filename_upper_offset, 128);
    mem_.copy_in(seg, filename_upper_offset + 2, cp_->filename_upper_table());

    // Lower case: the inverse of the upper-case table, ASCII included.
    std::array<uint8_t, 256> lower{};
    for (int i = 0; i < 256; ++i) lower[i] = uint8_t(i);
    for (int c = 'A'; c <= 'Z'; ++c) lower[c] = uint8_t(c + 32);
    for (int i = 0; i < 128; ++i) {
        uint8_t up = cp_->upper_table()[i];
        // Only a slot that still maps to itself is filled. An accented letter whose upper case is
        // plain E (45h) finds 65h there already, so E still lowers to e; among high letters
        // sharing one upper case, the lowest code wins.
        if (up != 0x80 + i && lower[up] == up) lower[up] = uint8_t(0x80 + i);
    }
    mem_.write16(seg, lower_offset, 256);
    mem_.copy_in(seg, lower_offset + 2, lower);

    // Collating order: letters sort with their upper-case forms.
    std::array<uint8_t, 256> collate{};
    for (int i = 0; i < 256; ++i) {
        uint8_t c = uint8_t(i);
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
        if (c >= 0x80) c = cp_->upcase(c);
        // The weight is the upper-case byte itself: 61h and 41h both weigh 41h and so sort as
        // equal.
        collate[i] = c;
    }
    mem_.write16(seg, collating_offset, 256);
    mem_.copy_in(seg, collating_offset + 2, collate);

    // The file-name terminator table: size word, then a head with the
    // permissible range (offsets 3, 4), the excluded range (6, 7) and the
    // count of illegal characters (9), then the characters themselves.
    uint8_t head[10] = {0, 0, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x02,
                        uint8_t(illegal_filename_characters.size())};
    // The size word does not count itself: 10 - 2 + 14 characters gives 22, stored as 16h 00h.
    uint16_t table_size = uint16_t(sizeof head - 2 + illegal_filename_characters.size());
    head[0] = uint8_t(table_size);
    head[1] = uint8_t(table_size >> 8);
    mem_.copy_in(seg, terminators_offset, head);
    mem_.copy_in(seg, terminators_offset + 10,
                 std::span(reinterpret_cast<const uint8_t*>(illegal_filename_characters.data()),
                           illegal_filename_characters.size()));
}

dos_result<uint16_t> country::extended_info(std::span<uint8_t> buffer) const {
    uint8_t info[41] = {};
    info[0] = 1;
    info[1] = 38;  // bytes behind the size word
    info[3] = uint8_t(country_);
    info[4] = uint8_t(country_ >> 8);
    info[5] = uint8_t(cp_->number());
    info[6] = uint8_t(cp_->number() >> 8);
    info[7] = uint8_t(format_.date_format);
    info[8] = uint8_t(format_.date_format >> 8);
    std::memcpy(info + 9, format_.currency.data(), 5);
    // Each separator is followed by a byte left 0, which makes it a one-character string.
    info[14] = uint8_t(format_.thousands);
    info[16] = uint8_t(format_.decimal);
    info[18] = uint8_t(format_.date_separator);
    info[20] = uint8_t(format_.time_separator);
    info[22] = format_.currency_format;
    info[23] = format_.digits;
    info[24] = format_.time_format;
    info[29] = uint8_t(format_.data_list);
    // A shorter buffer gets what fits, so 10 bytes receive the first 10 and return 10, while the
    // size word inside still says 38. Below 5 nothing is stored.
    if (buffer.size() < 5) return {0, dos_error::invalid_function};
    size_t n = std::min(buffer.size(), sizeof info);
    std::memcpy(buffer.data(), info, n);
    return {uint16_t(n), dos_error::none};
}

uint16_t country::set_code_page(uint16_t number) {
    const code_page* next = code_page::find(number);
    // Leaves before anything has changed, so the old page and its tables stay in force.
    if (!next) return dos_error::file_not_found;
    // The currency text keeps its characters where the new page has them.
    recode_currency(*cp_, *next);
    // The currency had to be converted before this, while cp_ still named the page its bytes were
    // in; the tables come after, as they are built from cp_.
    cp_ = next;
    write_tables();
    return dos_error::none;
}

}  // namespace platform
