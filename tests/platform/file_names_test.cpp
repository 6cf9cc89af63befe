// The pure rules of DOS names: shortening, the FCB and long-name wildcard
// forms, and the aliases of long names.
#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/dos_attributes.h"
#include "platform/dos_names.h"
#include "platform/file_devices.h"

namespace platform {
namespace {

const code_page& cp437() {
    return *code_page::find(code_page_us);
}

TEST(dos_names, shorten_name_applies_the_dos_rules) {
    struct row {
        const char* in;
        const char* out;
    } rows[] = {
        {"readme.txt", "README.TXT"},
        {"verylongname.text", "VERYLONG.TEX"},
        {"foo.", "FOO"},
        {"foo. . ", "FOO"},
        {"*.txt", "*.TXT"},
        {"a?c", "A?C"},
        {"\x87ma.txt", "\x80MA.TXT"},  // c-cedilla upper-cases through the code page
        {".txt", ""},                  // no base name
        {"a.b.c", ""},                 // a second dot
        {"my file", ""},               // a blank inside
        {"a+b", ""},                   // not allowed in an 8.3 name
    };
    for (const auto& r : rows) EXPECT_EQ(shorten_name(r.in, cp437()), r.out) << r.in;
}

TEST(dos_names, as_short_name_accepts_only_names_that_are_8_3_as_they_stand) {
    EXPECT_EQ(as_short_name("readme.txt", cp437()), "README.TXT");
    EXPECT_EQ(as_short_name("A", cp437()), "A");
    EXPECT_EQ(as_short_name("LONGNA~1.TXT", cp437()), "LONGNA~1.TXT");
    for (const char* bad : {"verylongname", "a.text", "a.", ".profile", "a b", "a.b.c", "", "a*"}) {
        EXPECT_FALSE(as_short_name(bad, cp437())) << bad;
    }
}

TEST(dos_names, fcb_matching_follows_dos_search_rules) {
    struct row {
        const char* pattern;
        const char* name;
        bool match;
    } rows[] = {
        {"*.*", "README.TXT", true},
        {"*.*", "README", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*", "README", true},
        {"*", "README.TXT", false},  // "*" is "*." to DOS
        {"A*.TXT", "ABC.TXT", true},
        {"A*.TXT", "BA.TXT", false},
        {"A*B.TXT", "AXXX.TXT", true},  // what follows '*' in a field is ignored
        {"FOO?.TXT", "FOO.TXT", true},  // '?' matches a missing character
        {"FOO?.TXT", "FOOD.TXT", true},
        {"FOO?.TXT", "FOODS.TXT", false},
        {"*.T?", "A.T", true},
        {"readme.txt", "README.TXT", true},
        {"????????.???", "X", true},
        {"TOOLONGNAME.TXT", "TOOLONGN.TXT", true},
        {"*.", "README", true},
        {"*.", "README.TXT", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(fcb_match(fcb_pattern(r.pattern, cp437()), fcb_form(r.name)), r.match)
            << r.pattern << " ~ " << r.name;
    }
}

TEST(dos_names, long_name_matching_follows_the_long_name_rules) {
    struct row {
        const char* pattern;
        const char* name;
        bool match;
    } rows[] = {
        {"*", "Long File Name.txt", true},
        {"*.*", "README", true},
        {"*.txt", "notes.TXT", true},
        {"*.txt", "notes.txt.bak", false},
        {"*.tar.gz", "a.tar.gz", true},
        {"*e*", "Readme", true},
        {"*.", "README", true},
        {"*.", "README.TXT", false},
        {"foo.*", "foo", true},
        {"foo.*", "foo.c", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"ab?", "ab", true},  // '?' at the end may match nothing
        {"ab?.txt", "ab.txt", true},
        {"?", "..", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbY", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(long_name_match(r.pattern, r.name, cp437()), r.match)
            << r.pattern << " ~ " << r.name;
    }
}

TEST(dos_names, aliases_keep_what_fits_an_8_3_name) {
    struct row {
        const char* long_name;
        unsigned number;
        const char* alias;
    } rows[] = {
        {"longfilename.txt", 1, "LONGFI~1.TXT"},
        {"Long File Name.text", 2, "LONGFI~2.TEX"},
        {"archive.tar.gz", 1, "ARCHIV~1.GZ"},
        {".bashrc", 1, "BASHRC~1"},
        {"a+b,c.txt", 1, "A_B_C~1.TXT"},
        {"longfilename.txt", 12, "LONGF~12.TXT"},
        {"...", 1, "_~1"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(make_alias(r.long_name, r.number, cp437()), r.alias) << r.long_name;
    }
}

TEST(dos_names, device_names_are_found_with_any_case_extension_or_colon) {
    for (const char* name : {"CON", "con", "Con:", "con.txt", "NUL", "nul.dat:"}) {
        EXPECT_NE(find_device(name), nullptr) << name;
    }
    for (const char* name : {"CONS", "CO", "NULL", "xcon", ""}) {
        EXPECT_EQ(find_device(name), nullptr) << name;
    }
}

TEST(dos_time, host_times_round_trip_and_clamp_to_the_dos_range) {
    file_time t{uint16_t((13 << 11) | (45 << 5) | 10),
                uint16_t(((2024 - 1980) << 9) | (7 << 5) | 9)};
    file_time back = dos_time_of(host_time_of(t));
    EXPECT_EQ(back.time, t.time);
    EXPECT_EQ(back.date, t.date);

    file_time early = dos_time_of(0);  // 1970 lies before DOS time began
    EXPECT_EQ(early.date, (1 << 5) | 1);
    EXPECT_EQ(early.time, 0);
}

}  // namespace
}  // namespace platform
