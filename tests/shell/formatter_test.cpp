/*
 * Checks format_to_text by comparing the string it returns for a format and an argument list with
 * the exact expected bytes.
 */
#include "shell/messages/formatter.h"

#include <gtest/gtest.h>

namespace {

using shell::format_to_text;

TEST(formatter, conversions_widths_and_precision) {
    struct format_case {
        std::string expected;
        std::string got;
    };
    // Without l a number keeps its low 16 bits: 100000 is 0x186A0, the low word 0x86A0 is 34464,
    // and as a signed value 34464 - 65536 = -31072. For "%8.2s" the pad is 8 - 6 = 2 blanks, and
    // "%4.2s" gets none as 4 is below 6.
    const format_case cases[] = {
        {"   ab", format_to_text("%5s", {"ab"})},
        {"ab   ", format_to_text("%-5s", {"ab"})},
        {"00042", format_to_text("%05d", {42})},
        {"FF", format_to_text("%x", {255})},
        {"FF", format_to_text("%X", {255})},
        {"377", format_to_text("%o", {255})},
        {"-7", format_to_text("%d", {-7})},
        {"000-7", format_to_text("%05d", {-7})},  // the pad stands before the sign
        {"65535", format_to_text("%u", {-1})},     // 16-bit without l
        {"4294967295", format_to_text("%lu", {-1})},
        {"100000", format_to_text("%ld", {100000})},
        {"-31072", format_to_text("%d", {100000})},
        {"  abc", format_to_text("%*s", {5, "abc"})},
        {"abc  ", format_to_text("%*s", {-5, "abc"})},
        {"  ab", format_to_text("%8.2s", {"abcdef"})},  // the pad counts the uncut text
        {"ab", format_to_text("%4.2s", {"abcdef"})},
        {"12", format_to_text("%.2d", {1234})},
        {"x", format_to_text("%5c", {'x'})},  // %c is never padded
        {"1234:00FF", format_to_text("%p", {0x123400FF})},
        {"?%", format_to_text("%%")},
        {"?q", format_to_text("%q")},
        {"a\r\nb", format_to_text("a\nb")},
        {"text", format_to_text("%Fs", {"text"})},
        {"?", format_to_text("%")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(formatter, missing_arguments_do_not_crash) {
    // A zero byte inside the literal would end the expected text early, so it is appended as a
    // counted string.
    EXPECT_EQ(format_to_text("%s|%d|%c", {}), "|0|" + std::string(1, '\0'));
}

}  // namespace
