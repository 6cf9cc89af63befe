/*
 * Checks the LSM reader from the bottom up: trimming blanks, splitting one line at a delimiter,
 * then finding a package's version in a file. The input comes from `memory_reader`, and successive
 * reads in a test share one fixed buffer and carry on where the last line ended.
 */
#include "downloader/lsm_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "memory_files.h"

namespace downloader {
namespace {

using testing::memory_files;
using testing::memory_reader;

TEST(LsmReader, TrimBlanks) {
    struct row {
        const char* in;
        const char* out;
    };
    // Space, tab, CR and LF are trimmed at both ends, while a space inside stays; a vertical tab
    // is not a blank here.
    const row rows[] = {
        {"  1.2 ", "1.2"}, {"\t\r\n x y \n", "x y"}, {"   ", ""}, {"", ""}, {"\vx\v", "\vx\v"},
    };
    for (const auto& r : rows) EXPECT_EQ(trim_blanks(r.in), r.out) << r.in;
}

TEST(LsmReader, FieldLines) {
    memory_reader in("Version:   1.2 \r\nversion 1.2\n\nurl: http://x:8/\nlast");
    std::array<char, lsm_line_capacity> buffer{};
    auto line = read_field_line(in, buffer, ':');
    ASSERT_TRUE(line);
    EXPECT_EQ(line->key, "Version");
    EXPECT_EQ(line->value, "1.2");
    line = read_field_line(in, buffer, ':');
    EXPECT_EQ(line->key, "version 1.2");
    // No delimiter means no value at all, which differs from the empty value of a line that has
    // one.
    EXPECT_FALSE(line->value);
    line = read_field_line(in, buffer, ':');
    EXPECT_EQ(line->key, "");  // an empty line is still a line
    EXPECT_FALSE(line->value);
    line = read_field_line(in, buffer, ':');
    EXPECT_EQ(line->key, "url");
    EXPECT_EQ(line->value, "http://x:8/");  // only the first colon splits
    line = read_field_line(in, buffer, ':');
    EXPECT_EQ(line->key, "last");  // the end of the file ends the last line
    EXPECT_FALSE(read_field_line(in, buffer, ':'));
}

TEST(LsmReader, LongLinesKeepTheirFirst127Characters) {
    std::string key(100, 'k'), value(100, 'v');
    // The first line is 201 characters, so its last 74 must be read and dropped; in the third the
    // colon is character 201.
    memory_reader in(key + ":" + value + "\nnext:1\n" + std::string(200, 'z') + ":late\n");
    std::array<char, lsm_line_capacity> buffer{};
    auto line = read_field_line(in, buffer, ':');
    EXPECT_EQ(line->key, key);
    EXPECT_EQ(line->value, std::string(26, 'v'));  // 100 + ":" + 26 = 127
    line = read_field_line(in, buffer, ':');
    EXPECT_EQ(line->key, "next");  // the dropped rest did not spill into this line
    line = read_field_line(in, buffer, ':');
    EXPECT_EQ(line->key, std::string(127, 'z'));
    EXPECT_EQ(line->value, "");  // the delimiter came after the buffer was full
}

TEST(LsmReader, VersionOfAPackage) {
    struct row {
        const char* lsm;
        const char* version;
    };
    // The key matches in any case, the last Version line wins, and a value of 23 characters is cut
    // to 19.
    const row rows[] = {
        {"Begin3\nTitle: foo\nVersion:   1.2 \nEnd\n", "1.2"},
        {"version 1.2\n", ""},
        {"VERSION: 1\nversion: 2\n", "2"},
        {"Version: 12345678901234567890123\n", "1234567890123456789"},
        {"Version: 1:2\n", "1:2"},
        {"Title: x\n", ""},
    };
    for (const auto& r : rows) {
        memory_files files;
        files.files["C:\\DOS\\APPINFO\\FOO.LSM"] = r.lsm;
        // The preset value shows that the call overwrites it even when it finds no version. The
        // result 0 does not mean that a version was found.
        std::string version = "stale";
        EXPECT_EQ(lsm_get_version(files, "C:\\DOS\\APPINFO\\FOO.LSM", version), 0);
        EXPECT_EQ(version, r.version) << r.lsm;
    }
    memory_files none;
    std::string version = "stale";
    EXPECT_EQ(lsm_get_version(none, "C:\\NO.LSM", version), -1);
    EXPECT_EQ(version, "");
}

}  // namespace
}  // namespace downloader
