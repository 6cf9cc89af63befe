// The pure rules of DOS names: shortening, the FCB and long-name wildcard
// forms, and the aliases of long names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/dos_attributes.h"
#include "platform/dos_names.h"
#include "platform/file_devices.h"
#include "platform/host_names.h"

namespace platform {
namespace {

// Feeds tables of names to the conversion and matching functions, all under one code page, and
// compares results by value, with no folder on disk. The small cases pin each rule by itself:
// cutting to 8.3, wildcard fields, numbered aliases, device lookup. The directory test then
// combines them, building a listing from bare host names and checking which long and short name
// each entry ends up with. The time test stands apart and converts packed DOS dates to host time
// and back.
const code_page& cp437() {
    return *code_page::find(code_page_us);
}

// The base is cut to eight characters and the extension to three, so "verylongname.text" gives
// VERYLONG.TEX. Trailing dots and blanks are dropped, wildcards pass through, and a name that
// cannot be shortened comes back as an empty string, not as an error.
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

// Unlike shorten_name, nothing is cut or dropped here: "a.text" and "a." are refused, where
// shortening would yield a name. Lower case is still accepted and returned in upper case, and so
// is a '~', since aliases are valid 8.3 names themselves.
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
        // The pattern is folded to upper case through the code page, but fcb_form takes no code
        // page, so the names in the table are given in upper case already.
        EXPECT_EQ(fcb_match(fcb_pattern(r.pattern, cp437()), fcb_form(r.name)), r.match)
            << r.pattern << " ~ " << r.name;
    }
}

// Here the name is matched as one string, so text after a '*' counts: "a*b*c" needs a c after the
// b and refuses "aXbY". '?' may match nothing at the end or before a dot, but not in mid-name, so
// "a?c" refuses "ac".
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

// Blanks and extra dots vanish, characters not allowed in 8.3 become '_', and the last dot starts
// the extension. The number takes its room from the base: ~1 leaves six characters (LONGFI~1), ~12
// leaves five (LONGF~12), so the base stays within eight.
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
    // The part before the dot or colon must equal a device name in full; a longer or shorter one,
    // or an empty name, finds nothing.
    for (const char* name : {"CONS", "CO", "NULL", "xcon", ""}) {
        EXPECT_EQ(find_device(name), nullptr) << name;
    }
}

// A folder lists its entries in no particular order, and a lookup may come
// before the aliases are made: neither may change a name.
TEST(host_directory, names_do_not_depend_on_listing_order_or_on_the_first_lookup) {
    const std::vector<std::string> names = {
        "Report.txt", "report.txt", "REPORT.TXT", "REPORT~1.TXT", "report:1.txt", "report_1.txt",
        "con.txt",    "CON",        "Long File Name.txt", "LONGFI~2.TXT", "\xe2\x82\xac.txt",
        "_~1.TXT",    "a.b.c",      "A.B.C"};
    // Takes the order by value and fills in just the host name and file kind, so the long and
    // short names must come from host_directory itself.
    auto listing_of = [&](std::vector<std::string> order) {
        std::vector<host_entry> entries;
        for (auto& name : order) entries.push_back(host_entry{.host_name = name, .regular = true});
        return host_directory::of_entries(std::move(entries), cp437());
    };
    auto names_of = [](const host_directory& d) {
        std::vector<std::string> out;
        for (const host_entry& e : d.entries()) {
            out.push_back(e.host_name + "|" + e.long_name + "|" + e.short_name);
        }
        return out;
    };
    // Rows stand in byte order of the host name. Names that are already valid 8.3 in upper case
    // keep them, and the others number around those: REPORT~1.TXT is taken, so Report.txt gets ~2,
    // report.txt ~3 and report:1.txt ~4. The colon becomes '_', but report_1.txt exists, hence the
    // long name report_1~1.txt. CON gets a number because its plain name would mean the device.
    const std::vector<std::string> expected = {
        "A.B.C|A.B.C|AB~1.C",
        "CON|CON|CON~1",
        "LONGFI~2.TXT|LONGFI~2.TXT|LONGFI~2.TXT",
        "Long File Name.txt|Long File Name.txt|LONGFI~1.TXT",
        "REPORT.TXT|REPORT.TXT|REPORT.TXT",
        "REPORT~1.TXT|REPORT~1.TXT|REPORT~1.TXT",
        "Report.txt|Report~2.txt|REPORT~2.TXT",  // "Report~1.txt" spells REPORT~1.TXT
        "_~1.TXT|_~1.TXT|_~1.TXT",
        "a.b.c|a.b~1.c|AB~2.C",
        "con.txt|con.txt|CON~1.TXT",
        "report.txt|report~3.txt|REPORT~3.TXT",
        "report:1.txt|report_1~1.txt|REPORT~4.TXT",
        "report_1.txt|report_1.txt|REPORT_1.TXT",
        "\xe2\x82\xac.txt|_.txt|_~2.TXT"};
    std::vector<std::string> order = names;
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(names_of(listing_of(order)), expected) << "round " << round;
        // One lookup of each kind on a fresh listing, before anything else.
        for (const std::string& row : expected) {
            const std::string host = row.substr(0, row.find('|'));
            const std::string short_name = row.substr(row.rfind('|') + 1);
            // The middle field is what remains after both outer names and the two bars: for
            // "CON|CON|CON~1", 13 - 3 - 5 - 2 = 3 characters from position 4.
            const std::string long_name =
                row.substr(host.size() + 1, row.size() - host.size() - short_name.size() - 2);
            // Each kind of lookup gets a listing of its own; on a shared one, the first lookup
            // could have set up the names that the next relies on. The listing is held in a
            // variable because e is used after the call.
            const host_directory by_short = listing_of(order);
            const host_entry* e = by_short.find_short(short_name);
            ASSERT_NE(e, nullptr) << short_name;
            EXPECT_EQ(e->host_name, host);
            EXPECT_EQ(e->long_name, long_name);
            const host_directory by_long = listing_of(order);
            // The key is passed in upper case, so "Report~2.txt" is looked up as REPORT~2.TXT and
            // must still lead to the entry with its own spelling.
            e = by_long.find_long(dos_upper(long_name, cp437()), cp437());
            ASSERT_NE(e, nullptr) << long_name;
            EXPECT_EQ(e->host_name, host);
            EXPECT_EQ(e->short_name, short_name);
            const host_directory by_host = listing_of(order);
            e = by_host.find_host(host);
            ASSERT_NE(e, nullptr) << host;
            EXPECT_EQ(e->short_name, short_name);
            EXPECT_EQ(e->long_name, long_name);
        }
        std::reverse(order.begin(), order.end());
        // The shift is 1, 4, 7, then 10, which stays below the 14 names, so the middle iterator is
        // valid in every round.
        std::rotate(order.begin(), order.begin() + 3 * round + 1, order.end());
    }
}

TEST(dos_time, host_times_round_trip_and_clamp_to_the_dos_range) {
    // Packed fields for 13:45:20 on 9 July 2024: seconds are stored halved, so 10 means 20, and
    // years count from 1980. Starting from a DOS value lets the round trip be exact, as an odd
    // second could not be stored.
    file_time t{uint16_t((13 << 11) | (45 << 5) | 10),
                uint16_t(((2024 - 1980) << 9) | (7 << 5) | 9)};
    file_time back = dos_time_of(host_time_of(t));
    EXPECT_EQ(back.time, t.time);
    EXPECT_EQ(back.date, t.date);

    file_time early = dos_time_of(0);  // 1970 lies before DOS time began
    // Year 0, month 1, day 1 is 1 January 1980, the lowest valid date; month and day count from
    // one, so a date of zero would not be valid.
    EXPECT_EQ(early.date, (1 << 5) | 1);
    EXPECT_EQ(early.time, 0);
}

}  // namespace
}  // namespace platform
