/*
 * Feeds scripted key presses to the command line editor and compares the line it returns, the
 * virtual screen and the number of beeps. The whole script is queued before read_command_line
 * starts, so it must hold an Enter for each line that is read. Tests that use the history create
 * the context first, because the entries are kept there. The completion tests put files on drive
 * C:, load the shell and then go through one helper that types the keys and collects the three
 * results. Beeps add up over the life of a machine, which is why table rows each get a machine of
 * their own.
 */
#include "shell/input/line_editor.h"

#include <gtest/gtest.h>

#include <map>

#include "shell/input/context_segment.h"
#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;

// Keys written as text with {Name} for the keys that are no characters.
void press_keys(shell_machine& m, std::string_view keys) {
    // The transparent comparison std::less<> lets find take the string_view cut from the script
    // without building a string first.
    static const std::map<std::string, uint16_t, std::less<>> named = {
        {"Enter", platform::key::enter},
        {"Esc", platform::key::escape},
        {"BS", platform::key::backspace},
        {"Tab", platform::key::tab},
        {"C-c", platform::key::ctrl_c},
        {"F1", platform::key::f1},
        {"F2", platform::key::f2},
        {"F3", platform::key::f3},
        {"F5", platform::key::f5},
        {"Home", platform::key::home},
        {"End", platform::key::end},
        {"Left", platform::key::left},
        {"Right", platform::key::right},
        {"Up", platform::key::up},
        {"Down", platform::key::down},
        {"Ins", platform::key::insert},
        {"Del", platform::key::del},
        {"C-Left", platform::key::ctrl_left},
        {"C-Right", platform::key::ctrl_right},
    };
    // Each round takes either one {Name} or the run of plain text up to the next brace. A script
    // therefore has no way to type an opening brace itself.
    while (!keys.empty()) {
        if (keys[0] == '{') {
            const size_t end = keys.find('}');
            auto k = named.find(keys.substr(1, end - 1));
            // An unknown name marks the test as failed but does not stop it; the rest of the
            // script is still queued.
            if (k == named.end())
                ADD_FAILURE() << "no key " << keys.substr(0, end + 1);
            else
                m.press(k->second);
            keys.remove_prefix(end + 1);
            continue;
        }
        // With no brace left, find gives npos, and the minimum turns that into the length of the
        // remaining text.
        const size_t plain = std::min(keys.find('{'), keys.size());
        m.type(keys.substr(0, plain));
        keys.remove_prefix(plain);
    }
}

// One scripted edit. The history is added in the order given, so its last entry is the one the
// first Up recalls.
struct editor_case {
    const char* what;
    std::vector<std::string> history;
    std::string keys;  // {Enter} is added
    std::string line;
    std::string screen;  // the virtual screen afterwards, "C:\>" prompt included
    unsigned beeps = 0;
};

// GoogleTest finds this by argument lookup and names a failing case by its description instead of
// dumping the bytes of the struct.
void PrintTo(const editor_case& c, std::ostream* os) {
    *os << c.what;
}

class line_editor_keys : public testing::TestWithParam<editor_case> {};

TEST_P(line_editor_keys, give_the_line_and_the_screen) {
    const editor_case& c = GetParam();
    shell_machine m;
    auto& sh = m.loaded();
    // The history is stored in the context, so this has to come before the first history_add.
    shell::context_create(sh);
    for (const std::string& h : c.history) shell::history_add(sh, h);
    press_keys(m, c.keys + "{Enter}");
    std::string line;
    // If no line was read there is nothing to compare, so the test ends here instead of adding
    // three more failures.
    ASSERT_TRUE(shell::read_command_line(sh, line, 256));
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(m.machine().con().screen_text(), c.screen);
    EXPECT_EQ(m.keys().beeps, c.beeps);
}

const std::string a79(79, 'a');
// The prompt C:\> takes 4 columns and 4 + 76 = 80, so the next character typed starts the second
// row.
const std::string a76(76, 'a');  // with the prompt, a full row

// F1 and F3 copy from the previous command at the current column: "del" typed over "dir /w *.txt"
// leaves columns 0 to 2 alone and F3 adds " /w *.txt". F1 also drops what stood behind the copied
// character, so xyz with Home and F1 becomes a. F5 marks the row with @ and goes on below,
// indented by the 4 columns of the prompt. In the wrapped insert the line grows to 82 characters,
// 86 cells with the prompt, hence 80 cells on the first row and 6 on the second.
INSTANTIATE_TEST_SUITE_P(
    scripted, line_editor_keys,
    testing::Values(
        editor_case{"typing", {}, "dir /w", "dir /w", "C:\\>dir /w\n"},
        editor_case{"insert in the middle", {}, "dr{Left}i", "dir", "C:\\>dir\n"},
        editor_case{"overwrite after Insert", {}, "dxr{Home}{Right}{Ins}i", "dir", "C:\\>dir\n"},
        editor_case{"backspace at the end and inside",
                    {},
                    "ddirr{BS}{Home}{Right}{BS}",
                    "dir",
                    "C:\\>dir\n"},
        editor_case{"delete at the cursor", {}, "dixr{Left}{Left}{Del}", "dir", "C:\\>dir\n"},
        editor_case{"delete at the end beeps nothing and does nothing",
                    {},
                    "dir{Del}",
                    "dir",
                    "C:\\>dir\n"},
        editor_case{"Esc erases the line", {}, "copy a b{Esc}dir", "dir", "C:\\>dir\n"},
        editor_case{"Home and End", {}, "ir{Home}d{End}!", "dir!", "C:\\>dir!\n"},
        editor_case{"word moves",
                    {},
                    "copy a.txt b.txt{C-Left}{C-Left}x{C-Right}y",
                    "copy xa.txt yb.txt",
                    "C:\\>copy xa.txt yb.txt\n"},
        editor_case{
            "Up on an empty history does nothing", {}, "{Up}{Down}dir", "dir", "C:\\>dir\n"},
        editor_case{"Up recalls, Up Up Down the newest",
                    {"one", "two"},
                    "{Up}{Up}{Down}",
                    "two",
                    "C:\\>two\n"},
        editor_case{"a further Down empties the line", {"one", "two"}, "{Up}{Down}", "", "C:\\>\n"},
        editor_case{"Up beyond the oldest stays", {"one"}, "{Up}{Up}{Up}", "one", "C:\\>one\n"},
        editor_case{"F3 copies the previous command",
                    {"dir /w *.txt"},
                    "{F3}",
                    "dir /w *.txt",
                    "C:\\>dir /w *.txt\n"},
        editor_case{"F3 after typed text copies the rest",
                    {"dir /w *.txt"},
                    "del{F3}",
                    "del /w *.txt",
                    "C:\\>del /w *.txt\n"},
        editor_case{"F1 copies one character, Right at the end too",
                    {"dir"},
                    "{F1}{Right}",
                    "di",
                    "C:\\>di\n"},
        editor_case{"F1 ends the line after the copied character",
                    {"abc"},
                    "xyz{Home}{F1}",
                    "a",
                    "C:\\>a\n"},
        editor_case{"F5 abandons the line to the template",
                    {},
                    "dir c:{F5}{F3}",
                    "dir c:",
                    "C:\\>@\n    dir c:\n"},
        editor_case{"Up after recall loads the template before it",
                    {"one", "two"},
                    "{Up}{F5}{F3}",
                    "two",
                    "C:\\>@\n    two\n"},
        editor_case{"unknown keys beep", {}, "a{F2}b", "ab", "C:\\>ab\n", 1},
        editor_case{"Ctrl-C erases the line", {}, "dir{C-c}ver", "ver", "C:\\>ver\n"},
        editor_case{"a long line wraps and is edited in the middle",
                    {},
                    a79 + "bc{Home}{Right}x",
                    "a" + std::string("x") + std::string(78, 'a') + "bc",
                    "C:\\>a" + std::string("x") + std::string(74, 'a') + "\n" +
                        std::string(4, 'a') + "bc\n"},
        editor_case{"Backspace from the first column of a wrapped row",
                    {},
                    a76 + "b{BS}{BS}c",
                    std::string(75, 'a') + "c",
                    "C:\\>" + std::string(75, 'a') + "c\n"},
        editor_case{"Left from the first column goes to the row above",
                    {},
                    a76 + "b{Left}{Left}x",
                    std::string(75, 'a') + "xab",
                    "C:\\>" + std::string(75, 'a') + "x\nab\n"}));

TEST(line_editor, the_255th_character_beeps_and_is_not_taken) {
    shell_machine m;
    auto& sh = m.loaded();
    // A size of 256 leaves room for 254 characters. Of the 256 keys the last two are refused with
    // a beep each, and Enter still ends the line.
    press_keys(m, std::string(256, 'x') + "{Enter}");
    std::string line;
    ASSERT_TRUE(shell::read_command_line(sh, line, 256));
    EXPECT_EQ(line, std::string(254, 'x'));
    EXPECT_EQ(m.keys().beeps, 2u);
}

TEST(line_editor, a_line_at_the_bottom_scrolls_and_the_origin_follows) {
    shell_machine m;
    auto& sh = m.loaded();
    // Row 24 is the last one. Prompt and text need 4 + 100 = 104 cells, so the wrap scrolls the
    // prompt up to row 23. Home must then go to row 23; an origin still held as row 24 would put
    // the edit into the wrong row.
    m.machine().con().set_cursor(0, 24);
    press_keys(m, std::string(100, 'b') + "{Home}{Del}a{Enter}");
    std::string line;
    ASSERT_TRUE(shell::read_command_line(sh, line, 256));
    EXPECT_EQ(line, "a" + std::string(99, 'b'));
    const auto& screen = m.machine().con().screen();
    // Two rows on the bottom row scroll once; Enter scrolls once more.
    EXPECT_EQ(screen[22], "C:\\>a" + std::string(75, 'b'));
    // screen() gives rows at their full width: the first row shows 75 of the 99 b's, the other 24
    // stand here, and 56 blanks fill up the 80 columns.
    EXPECT_EQ(screen[23], std::string(24, 'b') + std::string(56, ' '));
}

TEST(line_editor, with_echo_off_there_is_no_prompt_until_ctrl_c) {
    shell_machine m;
    auto& sh = m.loaded();
    // While echo is off "dir" is typed without a prompt. Ctrl-C erases it, turns echo on again and
    // starts afresh with a prompt, so just the prompt and "ver" are left on the screen.
    sh.echo_on = 0;
    press_keys(m, "dir{C-c}ver{Enter}");
    std::string line;
    ASSERT_TRUE(shell::read_command_line(sh, line, 256));
    EXPECT_EQ(line, "ver");
    EXPECT_EQ(sh.echo_on, 1);
    EXPECT_EQ(m.machine().con().screen_text(), "C:\\>ver\n");
}

TEST(line_editor, records_every_line_entered_and_only_those) {
    shell_machine m;
    auto& sh = m.loaded();
    shell::context_create(sh);
    press_keys(m, "dir{Enter}{Enter}dir{Enter}");
    std::string line;
    // Each read stops at its own Enter and leaves the later keys queued for the next one.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shell::read_command_line(sh, line, 256));
    // Three lines were entered but two are kept: the empty one is not recorded, while the repeated
    // "dir" is recorded a second time.
    EXPECT_EQ(shell::context_item_count(sh, shell::context_tag::history), 2);
    EXPECT_EQ(shell::history_get(sh, -2, 256), "dir");
}

TEST(line_editor, insert_and_overwrite_show_as_bar_and_block_cursors) {
    shell_machine m;
    auto& sh = m.loaded();
    // The line starts in insert mode. The first Ins switches to overwriting, so x replaces a; the
    // second switches back, so y goes in before b and gives xyb.
    press_keys(m, "ab{Home}{Ins}x{Ins}y{Enter}");
    std::string line;
    ASSERT_TRUE(shell::read_command_line(sh, line, 256));
    EXPECT_EQ(line, "xyb");
    using platform::cursor_appearance;
    // The block belongs to the stretch between the two Ins keys; bars stand before it and after
    // it.
    EXPECT_EQ(m.keys().appearances, (std::vector{cursor_appearance::bar, cursor_appearance::block,
                                                 cursor_appearance::bar, cursor_appearance::bar}));
    // The shape word in the BIOS data area has to read the same after the line, whichever cursors
    // were shown during the edit.
    EXPECT_EQ(sh.mem().read16(platform::bda::segment, platform::bda::cursor_shape), 0x0607);
}

// Tab completion over the files of drive C:.
struct completion_result {
    std::string line;
    std::string screen;
    unsigned beeps;
};

// Uses the state as it stands, so the caller has to call loaded() first and can set flags such as
// lfn_complete_flag in between. Use it once per machine if the beeps are to belong to one script
// alone.
completion_result complete(shell_machine& m, const std::string& keys, size_t size = 256) {
    auto& sh = m.state();
    press_keys(m, keys + "{Enter}");
    std::string line;
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that has a result.
    EXPECT_TRUE(shell::read_command_line(sh, line, size));
    return {line, m.machine().con().screen_text(), m.keys().beeps};
}

TEST(filename_completion, completes_8_3_names_in_the_case_typed) {
    struct completion_case {
        std::string keys, line;
        unsigned beeps;
    };
    // A completed file gets a blank behind it and a folder a backslash, so that typing can go on
    // below it. No match beeps and leaves the line alone, and so does Tab with the cursor inside
    // the word. A drive or path in front of the name stays as typed.
    const completion_case cases[] = {
        {"type AUTOE{Tab}", "type AUTOEXEC.BAT ", 0},
        {"type autoe{Tab}", "type autoexec.bat ", 0},
        {"type c:\\dos\\r{Tab}", "type c:\\dos\\readme.txt ", 0},
        {"cd D{Tab}", "cd DOS\\", 0},
        {"type C:R{Tab}", "type C:README.TXT ", 0},
        {"type nothing{Tab}", "type nothing", 1},
        {"type AUTOE{Left}{Tab}", "type AUTOE", 1},
    };
    for (const completion_case& c : cases) {
        shell_machine m;
        m.put_file("AUTOEXEC.BAT", "@echo off\r\n");
        m.put_file("README.TXT", "x");
        m.put_file("DOS/README.TXT", "x");
        m.loaded();
        const completion_result r = complete(m, c.keys);
        EXPECT_EQ(r.line, c.line) << c.keys;
        EXPECT_EQ(r.beeps, c.beeps) << c.keys;
    }
}

TEST(filename_completion, two_candidates_give_the_common_part_and_a_second_tab_lists_them) {
    shell_machine m;
    m.put_file("AUTOEXEC.BAT", "x");
    m.put_file("AUTOEXEC.OLD", "x");
    m.put_file("DOS/X", "x");
    m.loaded();
    // The first Tab extends A to the common part AUTOEXEC. and beeps because two names remain. The
    // second finds nothing to add, so it lists the names without a beep and shows prompt and line
    // again.
    const completion_result r = complete(m, "type A{Tab}{Tab}");
    EXPECT_EQ(r.line, "type AUTOEXEC.");
    EXPECT_EQ(r.beeps, 1u);
    EXPECT_EQ(r.screen,
              "C:\\>type AUTOEXEC.\n"
              "AUTOEXEC.BAT  AUTOEXEC.OLD\n"
              "C:\\>type AUTOEXEC.\n");
}

TEST(filename_completion, lists_five_to_a_row_directories_in_brackets) {
    shell_machine m;
    // Six files and one folder make seven matches. Each column is 14 wide, room for a 12-character
    // 8.3 name and two blanks, so five fill a row and two go below.
    for (const char* name : {"A1", "A2", "A3", "A4", "A5", "A6"}) m.put_file(name, "x");
    m.put_file("AD/X", "x");
    m.loaded();
    const completion_result r = complete(m, "dir a{Tab}{Tab}");
    EXPECT_EQ(r.screen,
              "C:\\>dir a\n"
              "A1            A2            A3            A4            A5\n"
              "A6            [AD]\n"
              "C:\\>dir a\n");
    EXPECT_EQ(r.beeps, 1u);  // the first Tab found several
}

TEST(filename_completion, long_names_only_with_lfnfor_complete) {
    shell_machine m;
    m.put_file("Long File Name.txt", "x");
    m.loaded();
    // With the flag off, the short alias is what completes, in lower case like the letters typed.
    EXPECT_EQ(complete(m, "type lo{Tab}").line, "type longfi~1.txt ");

    // A long name with spaces goes in quoted; inside an open quote the word
    // to complete runs from the quote, and a folder leaves the quote open.
    struct long_case {
        std::string keys, line;
        unsigned beeps;
    };
    // The last letter typed sets the case here too: "fi" gives the name in lower case, "FI" leaves
    // it as stored. LONG without a quote matches two names; their common part "Long F" has a
    // blank, so an opening quote is put in front. Zebra-dash.txt has no blank and gets no quotes.
    const long_case long_cases[] = {
        {"type \"LONG FI{Tab}", "type \"Long File Name.txt\" ", 0},
        {"type \"c:\\long fi{Tab}", "type \"c:\\long file name.txt\" ", 0},
        {"cd \"LONG FO{Tab}", "cd \"Long Folder Name\\", 0},
        {"type \"LONG F{Tab}", "type \"Long F", 1},
        {"type LONG{Tab}", "type \"Long F", 1},
        {"type C:\\ZE{Tab}", "type C:\\Zebra-dash.txt ", 0},
    };
    for (const long_case& c : long_cases) {
        shell_machine with_lfn;
        with_lfn.put_file("Long File Name.txt", "x");
        with_lfn.put_file("Long Folder Name/X", "x");
        with_lfn.put_file("Zebra-dash.txt", "x");
        with_lfn.loaded().lfn_complete_flag = 1;
        const completion_result r = complete(with_lfn, c.keys);
        EXPECT_EQ(r.line, c.line) << c.keys;
        EXPECT_EQ(r.beeps, c.beeps) << c.keys;
    }

    // Names that part in case only within what was typed keep the typed word.
    shell_machine mixed;
    mixed.put_file("Apple.txt", "x");
    mixed.put_file("apricot.txt", "x");
    mixed.loaded().lfn_complete_flag = 1;
    const completion_result r = complete(mixed, "type AP{Tab}");
    EXPECT_EQ(r.line, "type AP");
    EXPECT_EQ(r.beeps, 1u);
}

TEST(filename_completion, never_grows_the_line_past_the_buffer) {
    shell_machine m;
    m.put_file(std::string(60, 'n') + ".txt", "x");
    m.loaded().lfn_complete_flag = 1;
    // The typed text has 4 + 190 + 1 + 1 = 196 characters, so 58 more fit before 254. The name
    // would need 59 more n's and its extension, so it is cut there and the Tab beeps.
    const std::string typed = "rem " + std::string(190, 'x') + " " + "n";
    const completion_result r = complete(m, typed + "{Tab}");
    EXPECT_EQ(r.line.size(), 254u);
    EXPECT_EQ(r.line, typed + std::string(58, 'n'));
    EXPECT_EQ(r.beeps, 1u);
}

TEST(filename_completion, a_folder_of_thousands_of_matches) {
    shell_machine m;
    // The names run from F10000.DAT to F12999.DAT and share no more than "F1", so the first Tab
    // changes nothing but the case of the f.
    for (int i = 0; i < 3000; ++i) m.put_file("F" + std::to_string(10000 + i) + ".DAT", "");
    m.loaded();
    const completion_result r = complete(m, "type f1{Tab}{Tab}");
    EXPECT_EQ(r.line, "type F1");  // a digit typed last keeps the names as they are
    EXPECT_EQ(r.beeps, 1u);
    // The list is far longer than the screen; its last name must still be in view above the
    // repeated prompt.
    EXPECT_NE(r.screen.find("F12999.DAT"), std::string::npos);
    EXPECT_TRUE(r.screen.ends_with("C:\\>type F1\n"));
}

}  // namespace
