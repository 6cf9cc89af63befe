// The line editor on a real terminal (tmux): the keys arrive as the escape
// sequences tmux sends, and the screen is what the user sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shell_fixture.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;
using shell_test::temp_folder;
using shell_test::tmux_session;

const fs::path built_shell = fs::path(BRANNIX_BIN_DIR) / "COMMAND.COM";

std::string shell_in(const fs::path& c) {
    return "cd " + c.string() + " && BRANNIX_DRIVES=\"C=" + c.string() +
           ";Z=" + std::string(BRANNIX_BIN_DIR) + ":ro\" " + built_shell.string() + " /K rem";
}

bool have_tmux() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

TEST(line_editor_terminal, edits_recalls_and_completes_with_the_terminals_keys) {
    if (!have_tmux()) GTEST_SKIP() << "no tmux";
    temp_folder c;
    std::ofstream(c.path() / "AUTOEXEC.BAT") << "rem the start file\r\n";
    std::ofstream(c.path() / "AUTOEXEC.OLD") << "old\r\n";
    tmux_session t(shell_in(c.path()), 80, 25);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_for("C:\\>")) << t.screen();

    t.keys("'echo wrld' Left Left Left o End ! Enter");
    ASSERT_TRUE(t.wait_for("C:\\>echo world!\nworld!\n")) << t.screen();
    t.keys("Up Home Right Right Right Right Insert '  ' Insert Enter");
    ASSERT_TRUE(t.wait_for("C:\\>echo  orld!\n orld!\n")) << t.screen();
    t.keys("F3 Enter");
    ASSERT_TRUE(t.wait_for("C:\\>echo  orld!\n orld!\nC:\\>echo  orld!\n orld!\n")) << t.screen();

    t.keys("'type AUTOEXEC.B' Tab");
    ASSERT_TRUE(t.wait_for("C:\\>type AUTOEXEC.BAT\n")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("rem the start file")) << t.screen();
    t.keys("'type A' Tab Tab");
    ASSERT_TRUE(t.wait_for("C:\\>type AUTOEXEC.\nAUTOEXEC.BAT  AUTOEXEC.OLD\nC:\\>type AUTOEXEC."))
        << t.screen();
}

TEST(line_editor_terminal, an_unknown_sequence_is_never_typed_into_the_line) {
    if (!have_tmux()) GTEST_SKIP() << "no tmux";
    temp_folder c;
    tmux_session t(shell_in(c.path()), 80, 25);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_for("C:\\>")) << t.screen();
    t.keys("'echo a'");
    t.keys("-H 1b 5b 39 39 7e");  // ESC [ 9 9 ~: no key
    t.keys("-H 1b 5b 5b 5a");     // ESC [ [ Z: no Linux console key either
    t.keys("M-x");                // Alt-X: no key of the editor, and no Esc either
    t.keys("b Enter");
    ASSERT_TRUE(t.wait_for("C:\\>echo ab\nab\n")) << t.screen();
}

TEST(line_editor_terminal, a_resize_in_the_middle_of_a_wrapped_line_leaves_no_fragments) {
    if (!have_tmux()) GTEST_SKIP() << "no tmux";
    temp_folder c;
    tmux_session t(shell_in(c.path()), 80, 25);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_for("C:\\>")) << t.screen();
    std::string text;
    for (int i = 0; i < 15; ++i) text += "abcdefghij";
    t.keys("'echo " + text + "'");
    ASSERT_TRUE(t.wait_for("abcdefghij\n")) << t.screen();
    for (int i = 0; i < 20; ++i) t.keys("Left");
    t.resize(60, 20);
    const auto rows_of_60 = [](const std::string& line) {
        std::string rows;
        for (size_t at = 0; at < line.size(); at += 60) rows += line.substr(at, 60) + "\n";
        return rows;
    };
    // The line stands whole at the new width before any key comes.
    ASSERT_TRUE(t.wait_for(rows_of_60("C:\\>echo " + text))) << t.screen();
    // And the cursor where it was in the line: 9 + 130 cells after the start of the prompt.
    const std::string screen = t.screen();
    const auto prompt_row =
        std::count(screen.begin(), screen.begin() + long(screen.find("C:\\>echo ")), '\n');
    EXPECT_EQ(t.cursor(),
              std::to_string(139 % 60) + "," + std::to_string(prompt_row + 139 / 60) + "\n")
        << screen;
    t.keys("X");
    const std::string expected = "C:\\>echo " + text.substr(0, 130) + "X" + text.substr(130);
    const std::string shown = rows_of_60(expected);
    ASSERT_TRUE(t.wait_for(shown)) << t.screen();
    // The old rows of 80 went; no row holds a piece of them.
    EXPECT_EQ(t.screen().find("C:\\>echo "), t.screen().rfind("C:\\>echo ")) << t.screen();
    t.keys("Enter");
    const std::string echoed = text.substr(0, 130) + "X" + text.substr(130);
    EXPECT_TRUE(t.wait_for(shown + rows_of_60(echoed) + "C:\\>")) << t.screen();
}

}  // namespace
