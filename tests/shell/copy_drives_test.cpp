// COPY with wildcards into another drive: into its root named with the
// backslash, and into its current directory named by the drive alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/commands/file_commands.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string held(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(copy_drives, wildcards_copy_into_a_drive_root_and_into_its_current_directory) {
    shell_test::shell_machine m;
    shell_test::temp_folder d_folder;
    fs::create_directories(d_folder.path() / "WORK");
    platform::drive_config d;
    d.letter = 'D';
    d.host_folder = d_folder.path().string();
    m.machine().files().mount(d);
    m.put_file("ONE.TXT", "1");
    m.put_file("TWO.TXT", "2");
    m.put_file("SKIP.DAT", "s");
    auto& sh = m.loaded();
    std::string args = "*.txt d:\\";
    EXPECT_EQ(shell::copy_command(sh, args), 0);
    args = "\\work";
    // Drives count from 0 for A, so 3 is D and 2 is C. The path "\work" names no drive, so D must
    // be current for the cd; C is then selected again because "*.txt" is looked up on the current
    // drive.
    sh.files().select_drive(3);
    EXPECT_EQ(shell::cd_command(sh, args), 0);
    sh.files().select_drive(2);
    args = "*.txt d:";
    EXPECT_EQ(shell::copy_command(sh, args), 0);
    // The source is shown with the extension as typed in the pattern, the destination with the
    // name as found on disk.
    EXPECT_EQ(m.out(),
              "ONE.txt =>> d:\\ONE.TXT\nTWO.txt =>> d:\\TWO.TXT\n"
              "ONE.txt =>> d:ONE.TXT\nTWO.txt =>> d:TWO.TXT\n");
    EXPECT_EQ(m.err(), "");
    // The empty string stands for the root, filled by the first copy; WORK was filled by the
    // second.
    for (const char* where : {"", "WORK"}) {
        EXPECT_EQ(held(d_folder.path() / where / "ONE.TXT"), "1") << where;
        EXPECT_EQ(held(d_folder.path() / where / "TWO.TXT"), "2") << where;
        EXPECT_FALSE(fs::exists(d_folder.path() / where / "SKIP.DAT")) << where;
    }
}

}  // namespace
