/*
 * Checks the national settings as a DOS program would see them: the extended country information
 * written to a caller's buffer, and the case, collating and file name tables reached through far
 * pointers into emulated memory. A country is built from a memory, a country number and a code
 * page number, where 0 picks the country's own page. Switching the page later changes the tables
 * and the currency text together. The last test follows the same choice through a whole machine,
 * where a build supplies the country if the settings name none.
 */
#include "platform/country.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"
#include "platform/memory.h"

namespace platform {
namespace {

// The text fields have a fixed width and are padded with zero bytes, so the text is cut at the
// first one; a field without any is returned at full width.
std::string text_at(const std::array<uint8_t, 50>& b, size_t at, size_t n) {
    std::string s(reinterpret_cast<const char*>(b.data() + at), n);
    return s.substr(0, s.find('\0'));
}

// Words are stored low byte first: 9Bh, 02h reads as 667.
uint16_t word_at(const std::array<uint8_t, 50>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// INT 21h AX=6501h as a program reads it, for each country we carry.
TEST(country, extended_information_of_each_country) {
    // One country with the values a program should find. The currency is given in the bytes of the
    // country's own page, so the ł of the Polish entry is 92h, as in page 667.
    struct row {
        uint16_t country, code_page, date_format;
        const char *currency, *thousands, *decimal, *date_separator, *time_separator;
        uint8_t currency_format, time_format;
        const char* data_list;
    };
    const row rows[] = {
        {country_neutral, 437, 0, "$", ",", ".", "-", ":", 0, 0, ","},
        {country_poland, 667, 1, "z\x92", ".", ",", ".", ":", 3, 1, ";"},
        {country_turkey, 857, 1, "TL", ".", ",", ".", ":", 3, 1, ";"},
        {country_slovenia, 852, 1, "EUR", ".", ",", ".", ":", 3, 1, ";"},
        {country_sweden, 819, 2, "kr", " ", ",", "-", ".", 3, 1, ";"},
    };
    for (const auto& r : rows) {
        memory mem;
        country c(mem, r.country, 0);
        // At 50 bytes the buffer is larger than the 41 to be written, so nothing is cut off here.
        std::array<uint8_t, 50> b{};
        auto got = c.extended_info(b);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got.value, 41);  // the 7-byte head and the 34 bytes of information
        EXPECT_EQ(b[0], 1);
        // The length word counts what follows it: 41 bytes less the id byte and the word itself,
        // which makes 38.
        EXPECT_EQ(word_at(b, 1), 38);
        EXPECT_EQ(word_at(b, 3), r.country);
        EXPECT_EQ(word_at(b, 5), r.code_page);
        EXPECT_EQ(word_at(b, 7), r.date_format);
        // From here the offsets are fixed by the layout: five bytes of currency at 9, then four
        // separators of two bytes each from 14 to 21. Bytes 25 to 28 are not compared.
        EXPECT_EQ(text_at(b, 9, 5), r.currency) << r.country;
        EXPECT_EQ(text_at(b, 14, 2), r.thousands) << r.country;
        EXPECT_EQ(text_at(b, 16, 2), r.decimal) << r.country;
        EXPECT_EQ(text_at(b, 18, 2), r.date_separator) << r.country;
        EXPECT_EQ(text_at(b, 20, 2), r.time_separator) << r.country;
        EXPECT_EQ(b[22], r.currency_format) << r.country;
        EXPECT_EQ(b[23], 2) << r.country;
        EXPECT_EQ(b[24], r.time_format) << r.country;
        EXPECT_EQ(text_at(b, 29, 2), r.data_list) << r.country;
        EXPECT_EQ(c.get_code_page().first, r.code_page);
    }
}

TEST(country, a_short_buffer_gets_what_fits_and_a_tiny_one_an_error) {
    memory mem;
    country c(mem, country_poland, 0);
    // Nine bytes hold the 7-byte head and the date format word, and the call reports 9 as written.
    // Four bytes cannot even hold the head, which is an error.
    std::array<uint8_t, 9> small{};
    auto got = c.extended_info(small);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value, 9);
    EXPECT_EQ(small[7], 1);  // the date format still fits
    std::array<uint8_t, 4> tiny{};
    EXPECT_FALSE(c.extended_info(tiny).ok());
}

TEST(country, unknown_countries_and_code_pages_fall_back) {
    memory mem;
    country unknown(mem, 999, 0);
    EXPECT_EQ(unknown.country_code(), country_neutral);
    EXPECT_EQ(unknown.active_code_page().number(), 437);
    // A page the platform carries is accepted for a country that has another of its own, and the
    // rest of the country's format stays the same. An unknown number falls back to the country's
    // own page, not to 437.
    country other_page(mem, country_poland, 852);
    EXPECT_EQ(other_page.country_code(), country_poland);
    EXPECT_EQ(other_page.active_code_page().number(), 852);
    EXPECT_EQ(other_page.format().date_separator, '.');
    country bad_page(mem, country_turkey, 1234);
    EXPECT_EQ(bad_page.active_code_page().number(), 857);
}

// AX=6602h switches among the pages the platform carries; the tables in
// DOS memory and the currency text follow, the system page stays.
TEST(country, code_page_switches_among_the_carried_tables) {
    memory mem;
    country c(mem, country_poland, 0);
    EXPECT_EQ(c.set_code_page(667), dos_error::none);
    EXPECT_EQ(c.set_code_page(850), dos_error::file_not_found);
    // 0 means the country's own page in the constructor only; here it is refused like an unknown
    // number. Neither refusal may change the active page.
    EXPECT_EQ(c.set_code_page(0), dos_error::file_not_found);
    EXPECT_EQ(c.active_code_page().number(), 667);
    // Fetched once and used again after the switch to 852, so the new table has to appear at the
    // same address, as a program that kept the pointer would expect.
    const far_pointer upper = c.upper_case_table().value;
    auto upper_of = [&](uint8_t byte) {
        // Skips the length word and counts from 80h, where the table begins: byte 86h is found at
        // offset 2 + 6 = 8.
        return mem.read8(upper.segment, uint16_t(upper.offset + 2 + byte - 0x80));
    };
    EXPECT_EQ(upper_of(0x86), 0x8F);  // Mazovia: ą to Ą
    ASSERT_EQ(c.set_code_page(852), dos_error::none);
    // The active page comes first and the system page second; the latter is still the one the
    // country started with.
    EXPECT_EQ(c.get_code_page(), std::make_pair(uint16_t(852), uint16_t(667)));
    EXPECT_EQ(upper_of(0x9F), 0xAC);                              // 852: č to Č
    EXPECT_EQ(std::string(c.format().currency.data()), "z\x88");  // zł in 852
    ASSERT_EQ(c.set_code_page(437), dos_error::none);
    EXPECT_EQ(std::string(c.format().currency.data()), "z?");  // 437 has no ł
    // A country made with another page than its own gets its currency in it.
    country latin2(mem, country_poland, 852);
    EXPECT_EQ(std::string(latin2.format().currency.data()), "z\x88");
}

// The tables behind AX=6502h-6506h, read through their far pointers.
TEST(country, case_collating_and_file_name_tables_in_dos_memory) {
    memory mem;
    country c(mem, country_poland, 0);
    auto at = [&](far_pointer p, unsigned i) {
        return mem.read8(p.segment, uint16_t(p.offset + i));
    };
    far_pointer upper = c.upper_case_table().value;
    far_pointer file_upper = c.filename_upper_case_table().value;
    far_pointer lower = c.lower_case_table().value;
    far_pointer collate = c.collating_table().value;
    // Each table starts with a word giving its size. Upper-casing covers just the 128 bytes from
    // 80h up, while the lower-case and collating tables cover all 256 and are indexed by the byte
    // itself.
    EXPECT_EQ(mem.read16(upper.segment, upper.offset), 128);
    EXPECT_EQ(mem.read16(lower.segment, lower.offset), 256);
    EXPECT_EQ(mem.read16(collate.segment, collate.offset), 256);
    // Mazovia: ą 86h is Ą 8Fh, ł 92h is Ł 9Ch; the tables start at 80h.
    EXPECT_EQ(at(upper, 2 + 0x86 - 0x80), 0x8F);
    EXPECT_EQ(at(file_upper, 2 + 0x92 - 0x80), 0x9C);
    EXPECT_EQ(at(lower, 2 + 0x8F), 0x86);
    EXPECT_EQ(at(lower, 2 + 'Q'), 'q');
    // Upper and lower case share a collating weight, so sorting by this table ignores case, for
    // Polish letters as well as for ASCII.
    EXPECT_EQ(at(collate, 2 + 'a'), at(collate, 2 + 'A'));
    EXPECT_EQ(at(collate, 2 + 0x86), at(collate, 2 + 0x8F));

    far_pointer t = c.filename_character_table().value;
    EXPECT_EQ(at(t, 3), 0x00);  // lowest allowed
    EXPECT_EQ(at(t, 4), 0xFF);  // highest allowed
    EXPECT_EQ(at(t, 6), 0x00);  // excluded range
    EXPECT_EQ(at(t, 7), 0x20);
    std::string illegal;
    // Byte 9 holds the number of forbidden characters, and the list itself starts at byte 10.
    for (unsigned i = 0; i < at(t, 9); ++i) illegal += char(at(t, 10 + i));
    EXPECT_EQ(illegal, ".\"/\\[]:|<>+=;,");
    // The length word leaves itself out: eight bytes, 2 to 9, stand before the list, and its 14
    // characters make 22.
    EXPECT_EQ(mem.read16(t.segment, t.offset), 8 + illegal.size());
}

TEST(country, each_build_has_its_own_country_unless_a_setting_names_another) {
    // A 0 in either setting means that nothing was chosen: the country then comes from the build,
    // and the page from the country.
    struct row {
        uint16_t setting, build, country, code_page_setting, code_page;
    };
    const row rows[] = {
        {0, country_poland, country_poland, 0, 667},
        {0, country_sweden, country_sweden, 0, 819},
        {country_turkey, country_poland, country_turkey, 0, 857},
        {country_slovenia, country_poland, country_slovenia, 437, 437},
    };
    for (const auto& r : rows) {
        machine_settings s;
        s.country = r.setting;
        s.code_page = r.code_page_setting;
        machine m(s, std::make_unique<headless_backend>(), r.build);
        EXPECT_EQ(m.nls().country_code(), r.country);
        EXPECT_EQ(m.nls().active_code_page().number(), r.code_page);
        // The console and the national settings must agree on the page, or text would be shown in
        // other characters than the tables assume.
        EXPECT_EQ(m.con().active_code_page().number(), r.code_page);
    }
}

}  // namespace
}  // namespace platform
