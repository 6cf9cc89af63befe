/*
 * Checks the tables that turn DOS bytes into Unicode and back, one code page at a time. Pages are
 * found by number, and the tests then go through single characters, whole UTF-8 strings and
 * upper-casing. Some tests run over every page in a shared list, while others pick out bytes where
 * the pages differ. The last one checks the UTF-8 writer by itself, without a page.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// A missing page is recorded as a failure, and the US page is returned in its place so that the
// caller still has a valid reference and the test runs on.
const code_page& page(uint16_t number) {
    const code_page* cp = code_page::find(number);
    EXPECT_NE(cp, nullptr) << number;
    return cp ? *cp : *code_page::find(code_page_us);
}

// The tests that must hold for every page loop over this list, so a new page is covered by them
// only once it is added here.
constexpr uint16_t all_pages[] = {code_page_us, code_page_mazovia, code_page_latin2,
                                  code_page_turkish, code_page_iso8859_1};

TEST(code_page, carries_the_five_pages_and_no_others) {
    for (uint16_t number : all_pages) EXPECT_EQ(page(number).number(), number);
    EXPECT_EQ(code_page::find(850), nullptr);
    EXPECT_EQ(code_page::find(0), nullptr);
}

// This holds only if no two bytes of a page share a scalar: with a shared one, the way back could
// give just one of the two. The string starts with a NUL, so the conversions must go by length and
// not stop at a zero byte.
TEST(code_page, every_byte_survives_the_trip_through_utf8) {
    for (uint16_t number : all_pages) {
        const code_page& cp = page(number);
        std::string all;
        for (int b = 0; b < 256; ++b) all += char(b);
        EXPECT_EQ(cp.from_utf8(cp.to_utf8(all)), all) << number;
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(cp.from_unicode(cp.to_unicode(uint8_t(b))), b) << number << " byte " << b;
        }
    }
}

TEST(code_page, control_bytes_stay_control_characters) {
    for (uint16_t number : all_pages) {
        for (int b = 0; b < 0x20; ++b) EXPECT_EQ(page(number).to_unicode(uint8_t(b)), char32_t(b));
        EXPECT_EQ(page(number).to_unicode(0x7F), U'\x7F');
    }
}

TEST(code_page, mazovia_is_437_with_the_polish_letters_put_in) {
    // Letters and positions run in parallel: the letter at index i belongs at the byte at index i.
    // UTF-32 keeps each letter a single element, which UTF-8 would not.
    const std::u32string letters = U"ąćĄĘęłĆŚŁśŹŻóÓńŃźż";
    const uint8_t positions[] = {0x86, 0x8D, 0x8F, 0x90, 0x91, 0x92, 0x95, 0x98, 0x9C,
                                 0x9E, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    const code_page& mazovia = page(code_page_mazovia);
    const code_page& us = page(code_page_us);
    for (size_t i = 0; i < std::size(positions); ++i) {
        EXPECT_EQ(mazovia.to_unicode(positions[i]), letters[i]) << std::hex << int(positions[i]);
    }
    // ó sits at A2h in 437 already, so 17 bytes change.
    int differing = 0;
    // Counting over all 256 bytes also catches a change outside the list, which would push the
    // total past 17.
    for (int b = 0; b < 256; ++b)
        differing += mazovia.to_unicode(uint8_t(b)) != us.to_unicode(uint8_t(b));
    EXPECT_EQ(differing, 17);
    EXPECT_EQ(mazovia.to_utf8("\x98\x86\x92"), "Śął");
    EXPECT_EQ(mazovia.from_utf8("Zażółć"), "Za\xA7\xA2\x92\x8D");
}

TEST(code_page, the_other_pages_put_their_letters_where_dos_has_them) {
    struct sample {
        uint16_t page;
        uint8_t byte;
        char32_t scalar;
    };
    // The same byte means different letters on different pages: A5h is ą here in Latin 2 but ń in
    // Mazovia. In 8859-1 the byte 85h stays a control character.
    const sample samples[] = {
        {code_page_us, 0x81, U'ü'},        {code_page_us, 0xC9, U'╔'},
        {code_page_latin2, 0xA5, U'ą'},    {code_page_latin2, 0x9F, U'č'},
        {code_page_turkish, 0x8D, U'ı'},   {code_page_turkish, 0x98, U'İ'},
        {code_page_turkish, 0xA7, U'ğ'},   {code_page_iso8859_1, 0xE5, U'å'},
        {code_page_iso8859_1, 0xD6, U'Ö'}, {code_page_iso8859_1, 0x85, U'\x85'},
    };
    for (const sample& s : samples) EXPECT_EQ(page(s.page).to_unicode(s.byte), s.scalar);
}

TEST(code_page, undefined_bytes_keep_a_private_scalar_of_their_own) {
    const code_page& turkish = page(code_page_turkish);
    // The scalar is F000h plus the byte, in Unicode's private use area, so even an undefined byte
    // can be turned back into itself.
    EXPECT_EQ(turkish.to_unicode(0xE7), char32_t(0xF0E7));
    EXPECT_EQ(turkish.from_unicode(0xF0E7), 0xE7);
}

TEST(code_page, letters_missing_from_the_page_become_the_fallback) {
    const code_page& us = page(code_page_us);
    EXPECT_EQ(us.from_unicode(U'ą'), '?');
    // With 0 as the fallback a caller can tell a missing letter from a real question mark.
    EXPECT_EQ(us.from_unicode(U'ą', 0), 0);
    // A valid character counts once however long its UTF-8 is: the two bytes of ą and the three of
    // € each give one fallback.
    EXPECT_EQ(us.from_utf8("aąb€"), "a?b?");
    EXPECT_EQ(us.from_utf8("aąb", '_'), "a_b");
}

TEST(code_page, invalid_utf8_becomes_the_fallback_byte_for_byte) {
    const code_page& us = page(code_page_us);
    struct invalid_case {
        std::string input;
        std::string expected;
    };
    // Each bad byte gives one fallback, so the three bytes of an encoded surrogate give three. A
    // byte that merely ends a broken sequence is not swallowed: the "(" after C3h comes out as
    // itself.
    const invalid_case cases[] = {
        {"a\x80z", "a?z"},                                 // stray continuation byte
        {"a\xC3", "a?"},                                   // cut at the end
        {"a\xE2\x82", "a??"},                              // cut after two of three bytes
        {"\xC3(", "?("},                                   // lead without continuation
        {"\xC0\xAF", "??"},                                // overlong slash
        {"\xED\xA0\x80", "???"},                           // surrogate
        {"\xF4\x90\x80\x80", "????"},                      // beyond 10FFFFh
        {"\xFF\xFE", "??"},                                // never valid
        {std::string("x\0y", 3), std::string("x\0y", 3)},  // NUL is a character
    };
    for (const invalid_case& c : cases) EXPECT_EQ(us.from_utf8(c.input), c.expected) << c.input;
}

TEST(code_page, upper_case_uses_letters_of_the_same_page) {
    struct upcase_case {
        uint16_t page;
        uint8_t lower, upper;
    };
    // Where a page lacks the capital, the byte must come back unchanged and not as the fallback.
    // The result may also leave the upper half, as dotless ı does by becoming a plain I.
    const upcase_case cases[] = {
        {code_page_mazovia, 0x86, 0x8F},    // ą Ą
        {code_page_mazovia, 0xA2, 0xA3},    // ó Ó
        {code_page_mazovia, 0x92, 0x9C},    // ł Ł
        {code_page_mazovia, 0xA7, 0xA1},    // ż Ż
        {code_page_mazovia, 0x8F, 0x8F},    // Ą stays
        {code_page_us, 0x81, 0x9A},         // ü Ü
        {code_page_us, 0x82, 0x90},         // é É
        {code_page_us, 0x85, 0x85},         // à: no À in 437
        {code_page_us, 0xE1, 0xE1},         // ß has no single upper-case letter
        {code_page_us, 0x98, 0x98},         // ÿ: no Ÿ in 437
        {code_page_turkish, 0x8D, 'I'},     // dotless ı
        {code_page_turkish, 0xA7, 0xA6},    // ğ Ğ
        {code_page_latin2, 0xA5, 0xA4},     // ą Ą
        {code_page_iso8859_1, 0xE5, 0xC5},  // å Å
        {code_page_iso8859_1, 0xFF, 0xFF},  // ÿ: no Ÿ in 8859-1
        {code_page_us, 'q', 'Q'},          {code_page_us, '{', '{'},
    };
    for (const upcase_case& c : cases) {
        const code_page& cp = page(c.page);
        EXPECT_EQ(cp.upcase(c.lower), c.upper) << c.page << " " << std::hex << int(c.lower);
        EXPECT_EQ(cp.filename_upcase(c.lower), c.upper)
            << c.page << " " << std::hex << int(c.lower);
        // The table covers only 80h to FFh and is indexed from 80h, so 86h is entry 6. The ASCII
        // rows have no entry in it.
        if (c.lower >= 0x80) {
            EXPECT_EQ(cp.upper_table()[c.lower - 0x80], c.upper);
        }
    }
}

TEST(code_page, append_utf8_writes_every_length_and_replaces_non_scalars) {
    std::string out;
    // The first four scalars take one, two, three and four bytes. The last two, a surrogate and a
    // value past 10FFFFh, each become U+FFFD, written as EF BF BD.
    for (char32_t s : {U'A', U'ł', U'€', U'\U0001F600', char32_t(0xD800), char32_t(0x110000)}) {
        append_utf8(out, s);
    }
    EXPECT_EQ(out, "Ał€😀\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace platform
