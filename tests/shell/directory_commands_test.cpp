// CD, CDD, MD and RD across drives and at the edges of a drive.
#include <gtest/gtest.h>

#include "shell/commands/command_table.h"
#include "shell/commands/file_commands.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

// A machine with its usual C: and a D: that already holds GAMES\OLD. sh points into m and owns
// nothing, so it is valid just as long as this object; a copy or move would leave it aimed at the
// old machine.
struct two_drives {
    shell_test::shell_machine m;
    shell_test::temp_folder d_folder;
    shell::shell_state* sh = nullptr;

    two_drives() {
        fs::create_directories(d_folder.path() / "GAMES" / "OLD");
        platform::drive_config d;
        d.letter = 'D';
        d.host_folder = d_folder.path().string();
        m.machine().files().mount(d);
        sh = &m.loaded();
    }
    // args is taken by value, so a handler that changes its argument text changes this copy and
    // the next run starts fresh.
    int run(shell::command_handler handler, std::string args) { return handler(*sh, args); }
};

// Drives are numbered from A: as 0, so 2 is C: and 3 is D:. CD "d:" prints the directory kept for
// D: while the empty CD still prints that of C:, which gives the two lines of output below.
TEST(directory_commands, cd_with_another_drive_changes_its_directory_but_not_the_drive) {
    two_drives t;
    EXPECT_EQ(t.run(shell::cd_command, "d:\\games\\old"), 0);
    EXPECT_EQ(t.sh->files().current_drive(), 2);
    EXPECT_EQ(t.run(shell::cd_command, "d:"), 0);
    EXPECT_EQ(t.run(shell::cd_command, ""), 0);
    EXPECT_EQ(t.m.out(), "D:\\GAMES\\OLD\nC:\\\n");
    t.m.clear_output();
    EXPECT_EQ(t.run(shell::cdd_command, "d:"), 0);
    EXPECT_EQ(t.sh->files().current_drive(), 3);
    EXPECT_EQ(t.run(shell::cd_command, ""), 0);
    EXPECT_EQ(t.run(shell::cdd_command, "q:\\"), 1);
    EXPECT_EQ(t.sh->files().current_drive(), 3);
    EXPECT_EQ(t.m.out(), "D:\\GAMES\\OLD\n");
    EXPECT_EQ(t.m.err(), "Niepoprawny napęd Q:.\n");
}

TEST(directory_commands, a_link_that_leads_out_of_the_drive_is_not_a_way_in) {
    shell_test::shell_machine m;
    shell_test::temp_folder outside;
    fs::create_directories(outside.path() / "SECRET");
    // OUT has an absolute target outside the drive's folder and must be refused, also as the first
    // part of a longer path; LINKIN has a relative target inside it and works like a directory.
    fs::create_symlink(outside.path(), m.host("OUT"));
    fs::create_directories(m.host("INSIDE"));
    fs::create_directory_symlink("INSIDE", m.host("LINKIN"));
    auto& sh = m.loaded();
    std::string args = "out";
    EXPECT_EQ(shell::cd_command(sh, args), 1);
    args = "out\\secret";
    EXPECT_EQ(shell::cdd_command(sh, args), 1);
    args = "linkin";
    EXPECT_EQ(shell::cd_command(sh, args), 0);
    EXPECT_EQ(m.err(),
              "CHDIR nie powiodło się dla 'out'.\n"
              "CDD nie powiodło się dla 'out\\secret'.\n");
    args = "";
    shell::cd_command(sh, args);
    EXPECT_EQ(m.out(), "C:\\LINKIN\n");
}

TEST(directory_commands, md_and_rd_keep_the_root_and_the_current_directory) {
    shell_test::shell_machine m;
    auto& sh = m.loaded();
    // Both spellings name the root of C:, once with the drive and once relative to the current
    // one.
    for (std::string args : {"c:\\", "\\"}) {
        EXPECT_EQ(shell::rd_command(sh, args), 1) << args;
    }
    std::string args = "c:\\a\\b";
    EXPECT_EQ(shell::md_command(sh, args), 1);  // no parent to make it in
    EXPECT_FALSE(fs::exists(m.host("a")));
    EXPECT_EQ(m.err(),
              "RMDIR nie powiodło się dla 'c:\\'.\n"
              "RMDIR nie powiodło się dla '\\'.\n"
              "MKDIR nie powiodło się dla 'c:\\a\\b'.\n");
}

}  // namespace
