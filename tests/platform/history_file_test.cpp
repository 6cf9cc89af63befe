/*
 * Checks that a command history survives the trip between code page lines in memory and a UTF-8
 * file on the host. Each test works in a temporary folder of its own, which is removed when the
 * test ends. Files are prepared and inspected as raw bytes through the standard library, so the
 * reader and the writer are each judged against something other than their counterpart. Mazovia is
 * the code page throughout, since it has the Polish letters but not the euro sign.
 */
#include "platform/history_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/code_page.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const code_page& mazovia() {
    return *code_page::find(code_page_mazovia);
}

// Owns the folder on disk and deletes it with its contents when it goes out of scope. It should
// stay a plain local, because the destructor of a copy would delete the same folder.
struct folder {
    fs::path path;
    folder() {
        std::string t = (fs::temp_directory_path() / "brannix-history-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~folder() { fs::remove_all(path); }
};

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(history_file, a_missing_file_is_an_empty_history_and_a_folder_is_unreadable) {
    folder f;
    history_file_contents missing = read_history_file((f.path / "none").string(), mazovia(), 254);
    EXPECT_TRUE(missing.lines.empty());
    EXPECT_FALSE(missing.unreadable);
    history_file_contents folder_there = read_history_file(f.path.string(), mazovia(), 254);
    EXPECT_TRUE(folder_there.unreadable);
}

TEST(history_file, keeps_the_lines_that_are_text_and_drops_the_rest) {
    folder f;
    const fs::path p = f.path / "history";
    std::ofstream(p, std::ios::binary)
        << "dir /w\r\n"
        << "echo zażółć\n"
        << std::string("\x00\x01\xFF\xFEgarbage\n", 13) << "echo €uro\n"  // not in Mazovia
        << "\n"
        << std::string(255, 'x') << "\n"
        << std::string(254, 'y') << "\n"
        << "\xC5\n"     // cut inside a character
        << "cd \\dos";  // the last line, cut short
    history_file_contents got = read_history_file(p.string(), mazovia(), 254);
    EXPECT_FALSE(got.unreadable);
    // The survivors keep their order. The carriage return is stripped from the first, the line of
    // 254 characters just fits the limit, and the one of 255 is dropped whole rather than cut. A
    // last line without a newline still counts.
    EXPECT_EQ(got.lines, (std::vector<std::string>{"dir /w", mazovia().from_utf8("echo zażółć"),
                                                   std::string(254, 'y'), "cd \\dos"}));
}

TEST(history_file, writing_replaces_the_file_whole_and_leaves_nothing_beside_it) {
    folder f;
    const fs::path p = f.path / "history";
    std::ofstream(p) << "old\n";
    const std::vector<std::string> lines = {"dir", mazovia().from_utf8("echo ąę")};
    ASSERT_TRUE(write_history_file(p.string(), lines, mazovia()));
    EXPECT_EQ(file_text(p), "dir\necho ąę\n");
    EXPECT_EQ(read_history_file(p.string(), mazovia(), 254).lines, lines);
    // One entry means that no temporary file was left next to the history.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.path), fs::directory_iterator()), 1);
    // The history ends up readable and writable by its owner alone, whatever mode the old file was
    // created with.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_FALSE(write_history_file((f.path / "no/such/history").string(), lines, mazovia()));
    EXPECT_EQ(file_text(p), "dir\necho ąę\n");
}

TEST(history_file, a_history_reached_through_a_link_is_written_where_the_link_points) {
    // A history kept with the user's other files and linked from home: the
    // link stays, the file it names gets the lines.
    folder f;
    fs::create_directory(f.path / "dotfiles");
    const fs::path real = f.path / "dotfiles" / "history";
    const fs::path link = f.path / "history";
    std::ofstream(real) << "old\n";
    // The target is relative, so it has to be resolved from the folder of the link and not from
    // the working directory.
    fs::create_symlink("dotfiles/history", link);
    ASSERT_TRUE(write_history_file(link.string(), {"old", "dir"}, mazovia()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(file_text(real), "old\ndir\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.path / "dotfiles"), fs::directory_iterator()),
              1);
}

}  // namespace
}  // namespace platform
