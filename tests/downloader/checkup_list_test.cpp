/*
 * Checks the package list that checkup_list makes from a DOS directory: one line per .LST file
 * with the version from its APPINFO entry, or an error on the console and no lines. Each test lays
 * out files in the machine's host folder with put(), then drains the list through lines().
 */
#include "downloader/checkup_list.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "scripted_kit.h"

namespace downloader {
namespace {

using testing::test_machine;

class CheckupListTest : public ::testing::Test {
  protected:
    // Creates the directories on the way; binary mode keeps the CR LF ends as written.
    void put(const std::string& host_relative, const std::string& content = "") {
        std::filesystem::path p = std::filesystem::path(tm.folder) / host_relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // Every line of the list, and what was printed while making it.
    std::vector<std::string> lines(std::optional<std::string> dosdir) {
        checkup_list list(tm.m->files(), dosdir, out);
        std::vector<std::string> all;
        std::array<char, 4950> buffer{};
        while (size_t n = list.next_line(buffer)) all.emplace_back(buffer.data(), n);
        EXPECT_EQ(list.next_line(buffer), 0u);  // a finished list stays finished
        return all;
    }

    test_machine tm;
    lang_catalogue texts;
    // Declared last because it is built from the machine's files and the catalogue.
    program_output out{tm.m->files(), texts};
};

TEST_F(CheckupListTest, OneLinePerListFile) {
    put("DOS/PACKAGES/FOO.LST");
    put("DOS/PACKAGES/BAR.TXT");
    put("DOS/PACKAGES/ZIP.lst");
    put("DOS/PACKAGES/LST");
    // The version is expected without its surrounding blanks, and the later "version 9", which has
    // no colon, must not replace it.
    put("DOS/APPINFO/FOO.LSM", "Begin3\r\nVersion:   1.2 \r\nversion 9\r\nEnd\r\n");
    auto got = lines("C:\\DOS");
    // Sorted so that the test does not depend on the order in which the directory is read.
    std::sort(got.begin(), got.end());
    // The extension matches in either case, a file named just LST does not count, and ZIP, having
    // no LSM file, gets an empty version.
    EXPECT_EQ(got, (std::vector<std::string>{"FOO\t1.2\n", "ZIP\t\n"}));
    EXPECT_EQ(tm.console->output_utf8, "");
}

TEST_F(CheckupListTest, NoListWithoutDosdirOrPackages) {
    EXPECT_TRUE(lines(std::nullopt).empty());
    EXPECT_EQ(tm.console->output_utf8, "ERROR: variable %DOSDIR% is not set\r\n");
    // Emptied between the cases so that each comparison sees only its own message.
    tm.console->output_utf8.clear();
    EXPECT_TRUE(lines("").empty());
    EXPECT_EQ(tm.console->output_utf8, "ERROR: variable %DOSDIR% is not set\r\n");
    tm.console->output_utf8.clear();
    EXPECT_TRUE(lines("C:\\NOWHERE").empty());
    EXPECT_EQ(tm.console->output_utf8,
              "ERROR: could not access the %DOSDIR%\\packages directory\r\n");
}

}  // namespace
}  // namespace downloader
