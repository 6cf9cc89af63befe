// COPY to and from devices, and the progress line of a long copy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "shell/commands/file_commands.h"
#include "shell_fixture.h"

namespace {

// An empty file and one that cannot be opened both give an empty string. Binary mode keeps
// carriage returns and Ctrl-Z as they are.
std::string held(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(copy_devices, a_printer_gets_the_bytes_and_no_ctrl_z_is_added) {
    shell_test::shell_machine m;
    shell_test::temp_folder printer;
    const std::string printed = (printer.path() / "lpt1.out").string();
    // The printer is a host file here, and prn, prn: and lpt1 all lead to it. Each copy adds to
    // what is there, so the file ends with 15 + 14 + 15 = 44 bytes.
    m.machine().files().set_device_targets({{"LPT1", printed}});
    m.put_file("LETTER.TXT", "Dear reader,\r\n\x1a");
    auto& sh = m.loaded();
    for (std::string args : {"letter.txt prn", "/a letter.txt prn:", "/b letter.txt lpt1"}) {
        EXPECT_EQ(shell::copy_command(sh, args), 0) << args;
    }
    // Binary by default, text up to the Ctrl-Z with /A, binary again with /B.
    EXPECT_EQ(held(printed),
              "Dear reader,\r\n\x1a"
              "Dear reader,\r\n"
              "Dear reader,\r\n\x1a");
    EXPECT_EQ(m.out(), "letter.txt =>> prn\nletter.txt =>> prn:\nletter.txt =>> lpt1\n");
    EXPECT_EQ(m.err(), "");
}

TEST(copy_devices, nul_as_a_source_makes_an_empty_file_ended_like_text) {
    shell_test::shell_machine m;
    auto& sh = m.loaded();
    std::string args = "nul EMPTY.TXT";
    shell::copy_command(sh, args);
    EXPECT_EQ(held(m.host("EMPTY.TXT")), "");
    // Binary copying leaves the file at zero bytes, while /a closes the destination with a Ctrl-Z
    // even though the source gave nothing.
    args = "/a nul ENDED.TXT";
    shell::copy_command(sh, args);
    EXPECT_EQ(held(m.host("ENDED.TXT")), "\x1a");
}

// A clock that moves one second on at every look: the copy of a few
// hundred kilobytes lasts long enough for the progress line.
TEST(copy_progress, a_long_copy_to_the_screen_shows_and_clears_the_progress_line) {
    shell_test::shell_machine m;
    auto at =
        std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::now());
    // The lambda holds its own share of the time point, so the clock can go on using it as long as
    // the source is set.
    m.machine().clk().set_host_source([at] { return *at += std::chrono::seconds(1); });
    m.put_file("BIG.DAT", std::string(61440 * 40, 'x'));
    auto& sh = m.loaded();
    std::string args = "/b big.dat copy.dat";
    shell::copy_command(sh, args);
    const std::string out = m.out();
    EXPECT_TRUE(out.starts_with("big.dat =>> copy.dat\n")) << out;
    // Updated as the copy goes on, the kilobytes growing, then erased.
    std::vector<unsigned> shown;
    // Stepping pos by one moves past the match just read; otherwise find would return the same
    // place forever. The total is 61440 * 40 / 1024 = 2400 KB.
    for (size_t pos = 0; (pos = out.find("skopiowano ", pos)) != std::string::npos; ++pos) {
        unsigned copied = 0, total = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + pos, "skopiowano %uKB/%uKB\r", &copied, &total), 2);
        EXPECT_EQ(total, 2400u);
        if (!shown.empty()) {
            EXPECT_GT(copied, shown.back());
        }
        shown.push_back(copied);
    }
    EXPECT_GE(shown.size(), 2u) << out;
    // The last text, "skopiowano 2400KB/2400KB", has 24 characters, so 30 blanks cover it, and the
    // final carriage return puts the cursor back at the start of the line.
    EXPECT_TRUE(out.ends_with("KB/2400KB\r" + std::string(30, ' ') + "\r")) << out;
    EXPECT_EQ(held(m.host("copy.dat")).size(), 61440u * 40);
}

TEST(copy_progress, output_to_a_file_shows_no_progress) {
    shell_test::shell_machine m;
    auto at =
        std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::now());
    m.machine().clk().set_host_source([at] { return *at += std::chrono::seconds(1); });
    m.put_file("BIG.DAT", std::string(61440 * 40, 'x'));
    auto& sh = m.loaded();
    // The clock runs as fast as in the test above, so the copy lasts long enough for progress; the
    // redirection alone must keep it out of the log.
    std::string line = "copy /b big.dat copy.dat > log.txt";
    shell::execute_line(sh, line, 1);
    EXPECT_EQ(held(m.host("log.txt")), "big.dat =>> copy.dat\r\n");
}

}  // namespace
