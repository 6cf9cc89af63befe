/*
 * Checks the functions that take DOS path names apart and put them together, purely as text: no
 * machine is set up and no file is touched. split_name cuts a path into drive, directory, base and
 * extension, merge_name and merge_path join such parts, wildcard_fill makes a target name from a
 * pattern and a source name, and file_name_part finds where the name begins.
 */
#include "shell/files/file_name_parts.h"

#include <gtest/gtest.h>

namespace {

using shell::merge_name;
using shell::merge_path;
using shell::split_name;
using shell::wildcard_fill;

// The drive keeps its colon, the directory its last separator and the extension its dot, so the
// four parts joined in order give the path back. The extension starts at the last dot of the name.
TEST(file_name_parts, split_name_finds_drive_directory_base_and_extension) {
    struct row {
        const char* path;
        const char *drive, *directory, *base, *extension;
    };
    const row rows[] = {
        {"C:\\DOS\\COMMAND.COM", "C:", "\\DOS\\", "COMMAND", ".COM"},
        {"A:FILE", "A:", "", "FILE", ""},
        {"DIR.X\\NAME", "", "DIR.X\\", "NAME", ""},  // a dot in a directory is no extension
        {"my archive.tar.gz", "", "", "my archive.tar", ".gz"},
        {"README.", "", "", "README", "."},
        {"C:\\", "C:", "\\", "", ""},
        {"sub/name.txt", "", "sub/", "name", ".txt"},
        {"", "", "", "", ""},
    };
    for (const auto& r : rows) {
        auto parts = split_name(r.path);
        ASSERT_TRUE(parts) << r.path;
        EXPECT_EQ(parts->drive, r.drive) << r.path;
        EXPECT_EQ(parts->directory, r.directory) << r.path;
        EXPECT_EQ(parts->base, r.base) << r.path;
        EXPECT_EQ(parts->extension, r.extension) << r.path;
    }
}

TEST(file_name_parts, a_part_longer_than_its_buffer_is_refused) {
    // The capacity counts a closing NUL, so a part may have one character less. The separator
    // counts for the directory and the dot for the extension, which is why the last two names
    // below are one too long.
    const std::string longest(shell::name_part_capacity - 1, 'A');
    EXPECT_TRUE(split_name("C:\\" + longest));
    EXPECT_FALSE(split_name("C:\\" + longest + "A"));
    EXPECT_FALSE(split_name(longest + "A\\X.TXT"));
    EXPECT_FALSE(split_name("X." + longest));  // the extension with its dot
}

TEST(file_name_parts, merging_puts_a_backslash_only_where_one_is_missing) {
    EXPECT_EQ(merge_name("C:", "\\DOS", "FILE", ".TXT"), "C:\\DOS\\FILE.TXT");
    EXPECT_EQ(merge_name("C:", "\\DOS\\", "FILE", ""), "C:\\DOS\\FILE");
    EXPECT_EQ(merge_name("", "", "FILE", ".TXT"), "FILE.TXT");

    // nullopt leaves a part out altogether, while an empty extension still brings its dot: README
    // with "" gives "README." but A with nullopt gives just "A".
    EXPECT_EQ(merge_path('D', "\\WORK", "*", "*"), "D:\\WORK\\*.*");
    EXPECT_EQ(merge_path(std::nullopt, "X:", "*", "*"), "X:*.*");
    EXPECT_EQ(merge_path(std::nullopt, "DIR/", "A", std::nullopt), "DIR/A");
    EXPECT_EQ(merge_path('C', "\\DOS", std::nullopt, std::nullopt), "C:\\DOS");
    EXPECT_EQ(merge_path('C', "\\", "README", ""), "C:\\README.");
}

// Base and extension are filled separately. A "?" copies the character at the same position and a
// letter replaces it, so X?Z over ABC gives X, then B, then Z.
TEST(file_name_parts, wildcard_fill_builds_the_target_name) {
    struct row {
        const char *pattern, *name, *result;
    };
    const row rows[] = {
        {"*.BAK", "FOO.TXT", "FOO.BAK"},
        {"X?Z", "ABC", "XBZ"},
        {"*.*", "README", "README."},
        {"D:\\*.*", "A.B", "D:\\A.B"},
        {"NEW.TXT", "OLD.DAT", "NEW.TXT"},     // no wildcard: the pattern itself
        {"????????.OLD", "AB.TXT", "AB.OLD"},  // "?" past the name's end gives nothing
        {"A*", "XYZ", "AYZ"},                  // "*" takes the rest from where the walk is
        {"*.?X", "F.ABC", "F.AX"},
        {"*", "Long File.txt", "Long File"},
        {"DIR\\*.OLD", "f.txt", "DIR\\f.OLD"},
        {"*.*", "C:\\SUB\\NAME.EXT", "NAME.EXT"},  // only the name's own parts count
    };
    for (const auto& r : rows) EXPECT_EQ(wildcard_fill(r.pattern, r.name), r.result) << r.pattern;
}

TEST(file_name_parts, wildcard_fill_refuses_parts_beyond_254_characters) {
    const std::string fits(shell::filled_part_capacity, 'N');
    EXPECT_EQ(wildcard_fill("*.TXT", fits), fits + ".TXT");
    EXPECT_EQ(wildcard_fill("*X.TXT", fits), fits + ".TXT");  // "*" ends the walk
    // The X uses up the first position, so "*" copies the other 253 characters and the part is
    // again exactly 254 long.
    EXPECT_EQ(wildcard_fill("X*.TXT", fits), "X" + fits.substr(1) + ".TXT");
    // "?" gives A and 254 literal characters follow: 255 is one too many, and the refusal is an
    // empty string.
    EXPECT_EQ(wildcard_fill("?" + fits, "A"), "");
}

TEST(file_name_parts, the_file_name_starts_behind_the_last_separator) {
    EXPECT_EQ(shell::file_name_part("C:\\DOS\\X.TXT"), 7u);
    EXPECT_EQ(shell::file_name_part("C:X.TXT"), 2u);
    EXPECT_EQ(shell::file_name_part("a/b"), 2u);
    EXPECT_EQ(shell::file_name_part("NAME"), 0u);
    // A path that ends in a separator gives its own length, here 7: the name part is empty.
    EXPECT_EQ(shell::file_name_part("C:\\DIR\\"), 7u);
}

}  // namespace
