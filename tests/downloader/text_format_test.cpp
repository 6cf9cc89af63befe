/*
 * Pins down what format_text makes of printf-like formats and typed arguments, including formats
 * that do not match their arguments.
 */
#include "downloader/text_format.h"

#include <gtest/gtest.h>

namespace downloader {
namespace {

TEST(TextFormat, Conversions) {
    using namespace std::string_view_literals;
    EXPECT_EQ(format_text("Downloaded %ld KiB into %s (BSUM: %04X)",
                          {int64_t(12), "foo.kpk"sv, int64_t(0x40AC)}),
              "Downloaded 12 KiB into foo.kpk (BSUM: 40AC)");
    EXPECT_EQ(format_text("%04X|%X|%x", {int64_t(0xA), int64_t(0xBEEF), int64_t(255)}),
              "000A|BEEF|ff");
    EXPECT_EQ(format_text("#%d", {int64_t(-3)}), "#-3");
    // Both %d and %ld take an int64_t, and the trailing blanks and carriage return come through
    // untouched.
    EXPECT_EQ(format_text("%ld KiB (%ld KiB/s)     \r", {int64_t(5), int64_t(0)}),
              "5 KiB (0 KiB/s)     \r");
    EXPECT_EQ(format_text("100%% %DOSDIR%", {}), "100% %DOSDIR%");
}

TEST(TextFormat, TextsFromOutsideCannotMisbehave) {
    using namespace std::string_view_literals;
    // Translated texts may carry conversions that do not fit the arguments.
    EXPECT_EQ(format_text("%s %s %s", {"a"sv}), "a  ");
    EXPECT_EQ(format_text("%d", {"text"sv}), "text");
    EXPECT_EQ(format_text("%s", {int64_t(7)}), "7");
    // The width is capped: the result has 32 characters, not 999999999.
    EXPECT_EQ(format_text("%999999999d", {int64_t(1)}).size(), 32u);
    // Unknown conversions and a lone percent sign at the end are copied as they stand.
    EXPECT_EQ(format_text("%n%p%", {int64_t(1)}), "%n%p%");
}

}  // namespace
}  // namespace downloader
