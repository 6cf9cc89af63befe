// FOR: the syntax, the loop as a context the batch reader draws lines
// from, wildcard items, nesting, and the ways a loop ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "batch_test_support.h"
#include "shell/batch/flow_commands.h"
#include "shell/batch/for_loop.h"
#include "shell/core/dispatch.h"
#include "shell/state/shell_state.h"

namespace {

using shell_test::run_batch;
using shell_test::shell_machine;

// The text is what follows the word FOR. The result is 0 for an accepted line, or the first fault
// from left to right: 1 the variable, 2 IN, 3 the parentheses, 4 DO, 5 the command.
struct syntax_case {
    const char* text;
    int result;
    const char* set = "";  // the set, for accepted lines
};
void PrintTo(const syntax_case& c, std::ostream* os) {
    *os << c.text;
}

class for_syntax : public testing::TestWithParam<syntax_case> {};

TEST_P(for_syntax, parse_for_finds_the_parts_or_the_first_fault) {
    const syntax_case& c = GetParam();
    shell::for_syntax s = shell::parse_for(c.text);
    EXPECT_EQ(s.result, c.result) << c.text;
    if (c.result == 0) {
        std::string_view text(c.text);
        // The two offsets leave out the parentheses, and the end is not included: for "%f IN (a b)
        // DO echo %f" they are 7 and 10.
        EXPECT_EQ(text.substr(s.set_start, s.set_end - s.set_start), c.set) << c.text;
    }
}

// A closing parenthesis inside quotes does not end the set, and in "(a)b)" neither does one with a
// letter right behind it. Commas, semicolons and = may stand in place of blanks, but some
// separator is needed: "IN(a)" and "DOx" are faults.
INSTANTIATE_TEST_SUITE_P(
    cases, for_syntax,
    testing::Values(syntax_case{"%f IN (a b) DO echo %f", 0, "a b"},
                    syntax_case{"%%f in (a) do x", 0, "a"}, syntax_case{"%f,IN;(a)=DO=x", 0, "a"},
                    syntax_case{"%f IN (\"a) b\" c) DO x", 0, "\"a) b\" c"},
                    syntax_case{"%f IN (a)b) DO x", 0, "a)b"}, syntax_case{"%f IN () DO x", 0, ""},
                    syntax_case{"%ff IN (a) DO x", 1}, syntax_case{"% IN (a) DO x", 1},
                    syntax_case{"f IN (a) DO x", 1}, syntax_case{"%1 IN (a) DO x", 1},
                    syntax_case{"", 1}, syntax_case{"%f IN(a) DO x", 2},
                    syntax_case{"%f AT (a) DO x", 2}, syntax_case{"%f", 2},
                    syntax_case{"%f IN a) DO x", 3}, syntax_case{"%f IN (a DO x", 3},
                    syntax_case{"%f IN (\"a) DO x", 3}, syntax_case{"%f IN (a) x", 4},
                    syntax_case{"%f IN (a) DOx", 4}, syntax_case{"%f IN (a) DO", 5},
                    syntax_case{"%f IN (a) DO  ,", 5}));

// A line typed at the prompt, with every line the loop then produces.
std::string typed(shell_machine& m, const std::string& line, int echo = 0) {
    auto& sh = m.state();
    sh.echo_on = echo;
    m.clear_output();
    std::string copy = line;
    shell::process_input(sh, 1, copy);
    return m.out();
}

// The order of a directory search can depend on the host's file system, so results are compared
// sorted.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct loop_case {
    const char* line;
    const char* out;
};
void PrintTo(const loop_case& c, std::ostream* os) {
    *os << c.line;
}

class for_loop : public testing::TestWithParam<loop_case> {};

TEST_P(for_loop, typed_at_the_prompt) {
    shell_machine m;
    m.loaded();
    EXPECT_EQ(typed(m, GetParam().line), GetParam().out) << GetParam().line;
    EXPECT_EQ(m.err(), "");
    EXPECT_EQ(m.state().current_batch, nullptr);
}

// Variable letters are case-sensitive: %F stays as it is while %f%f gives aa. An inner loop runs
// through its whole set for each outer item, hence 1a, 1b, 2a, 2b. An empty set and a wildcard
// that matches nothing print nothing and are no error.
INSTANTIATE_TEST_SUITE_P(
    cases, for_loop,
    testing::Values(loop_case{"for %f in (a b c) do echo %f", "a\nb\nc\n"},
                    loop_case{"FOR %f IN (\"a b\" c) DO ECHO [%f]", "[a b]\n[c]\n"},
                    loop_case{"for %f in () do echo x", ""},
                    loop_case{"for %f in (*.XYZ) do echo %f", ""},
                    loop_case{"for %f in (a) do echo %F %f%f", "%F aa\n"},
                    loop_case{"for %f in (1 2) do for %g in (a b) do echo %f%g",
                              "1a\n1b\n2a\n2b\n"},
                    loop_case{"for %f in (a,b;c=d) do echo %f", "a\nb\nc\nd\n"}));

TEST(for_loop_lines, generated_lines_are_echoed_after_the_prompt) {
    shell_machine m;
    m.loaded();
    EXPECT_EQ(typed(m, "for %f in (a b) do echo %f", 1), "C:\\>echo a\na\nC:\\>echo b\nb\n");
}

// A FOR line that cannot be parsed starts no loop: it goes on as an ordinary command, and FOR
// itself prints the message. No context may be left behind.
TEST(for_loop_lines, faulty_lines_reach_the_for_command_and_its_messages) {
    struct fault {
        const char* line;
        const char* err;
    };
    const fault faults[] = {
        {"for %ff in (a) do echo x", "Niepoprawna specyfikacja zmiennej.\n"},
        {"for % in (a) do x", "Niepoprawna specyfikacja zmiennej.\n"},
        {"for %f in(a) do echo x", "FOR: brak operatora IN.\n"},
        {"for %f in (a do echo x", "Brakuje jednego lub obu nawiasów.\n"},
        {"for %f in (a) echo x", "FOR: Brak operatora DO.\n"},
        {"for %f in (a) do", "FOR: Brak komendy po operatorze DO.\n"},
        // Expansion has taken "%f in (a) echo %" away before FOR sees it.
        {"for %f in (a) echo %f", "Niepoprawna specyfikacja zmiennej.\n"},
    };
    for (const auto& f : faults) {
        shell_machine m;
        m.loaded();
        EXPECT_EQ(typed(m, f.line), "") << f.line;
        EXPECT_EQ(m.err(), f.err) << f.line;
        EXPECT_EQ(m.state().current_batch, nullptr) << f.line;
    }
}

TEST(for_loop_lines, wildcards_give_ordinary_files_with_the_directory_as_written) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("TEMP/A.TXT", "a");
    m.put_file("TEMP/B.TXT", "b");
    m.put_file("TEMP/HIDDEN.TXT", "h");
    m.put_file("TEMP/OTHER.DOC", "o");
    // DIR.TXT matches *.txt too, but it is a directory and must be left out like the hidden file.
    std::filesystem::create_directories(m.host("TEMP/DIR.TXT"));
    sh.files().set_attributes("C:\\TEMP\\HIDDEN.TXT", platform::attribute::hidden);
    // A slash would split the item as a switch; in quotes it stays a path.
    auto got = typed(m, "for %f in (c:\\temp\\*.txt \"c:/temp/o*.*\") do echo %f");
    EXPECT_EQ(sorted_lines(got), (std::vector<std::string>{"c:/temp/OTHER.DOC", "c:\\temp\\A.TXT",
                                                           "c:\\temp\\B.TXT"}));
    m.put_file("Long file name.txt", "x");
    EXPECT_EQ(typed(m, "for %f in (long*.txt) do echo %f"), "LONGFI~1.TXT\n");
    sh.lfnfor_flag = 1;
    EXPECT_EQ(typed(m, "for %f in (long*.txt) do echo %f"), "Long file name.txt\n");
}

TEST(for_loop_lines, a_loop_ends_its_open_search_and_restores_echo) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("A.TXT", "a");
    m.put_file("B.TXT", "b");
    // ECHO OFF as the command has no lasting effect.
    typed(m, "for %f in (*.txt) do echo off", 1);
    EXPECT_EQ(sh.echo_on, 1);
    // A break ends the loop at its next step, silently, search and all.
    sh.echo_on = 0;
    m.clear_output();
    std::string line = "for %f in (*.txt x y) do echo %f";
    ASSERT_TRUE(shell::intercept_for(sh, line));
    bool echo;
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    // The search stays open while the loop is on its wildcard item, with x and y waiting behind
    // it. The break has to drop all of them; no question is asked, as no batch file is running.
    ASSERT_NE(sh.current_batch->find_block, nullptr);
    sh.break_count = 1;
    EXPECT_FALSE(shell::read_batch_line(sh, line, echo));
    EXPECT_EQ(sh.current_batch, nullptr);
    EXPECT_EQ(sh.break_count, 0);
    EXPECT_EQ(m.out(), "");
}

TEST(for_loop_lines, shift_in_the_command_skips_an_item) {
    shell_machine m;
    auto& sh = m.loaded();
    std::string line = "for %f in (a b c) do echo %f";
    ASSERT_TRUE(shell::intercept_for(sh, line));
    bool echo;
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    EXPECT_EQ(line, "echo a");
    std::string none;
    // SHIFT moves the loop's set on by one: after a the next item would be b, which is skipped, so
    // the loop gives c and then ends.
    shell::shift_command(sh, none);
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    EXPECT_EQ(line, "echo c");
    EXPECT_FALSE(shell::read_batch_line(sh, line, echo));
}

TEST(for_loop_lines, a_generated_line_too_long_for_the_line_buffer_is_refused) {
    shell_machine m;
    m.loaded();
    std::string item(200, 'x');
    // %f%f doubles the 200 x's, and with "echo " the first line has 405 characters. That line
    // alone is refused: the loop goes on and runs the second item.
    auto got = typed(m, "for %f in (" + item + " short) do echo %f%f");
    EXPECT_EQ(got, "shortshort\n");
    EXPECT_EQ(m.err(), "Linia zbyt długa.  Nie mogę wykonać polecenia.\n");
}

TEST(for_in_batch_files, doubled_percent_signs_and_parameters_in_the_set) {
    shell_machine m;
    m.loaded();
    // The parameter is put into the set before the loop takes its items, so the set is "x y" and
    // gives two lines.
    m.put_file("T.BAT", "FOR %%f IN (%1 y) DO ECHO %%f\r\n");
    auto got = run_batch(m, "T.BAT", "x");
    // The FOR line itself is not echoed; the lines it makes are.
    EXPECT_EQ(got.out, "C:\\>ECHO x\nx\nC:\\>ECHO y\ny\n");
}

TEST(for_in_batch_files, goto_inside_a_loop_ends_the_loop_and_jumps) {
    shell_machine m;
    m.loaded();
    // Item a fails the comparison and b jumps. The loop lies above the batch file on the stack, so
    // it has to go before the label can be searched for in T.BAT; item c is not run and "echo
    // never" is passed over.
    m.put_file("T.BAT",
               "@echo off\r\nfor %%f in (a b c) do if %%f==b goto out\r\necho never\r\n:out\r\n"
               "echo out\r\n");
    auto got = run_batch(m, "T.BAT");
    EXPECT_EQ(got.out, "out\n");
    EXPECT_EQ(got.err, "");
}

TEST(for_in_batch_files, a_for_line_reached_through_if_has_lost_one_percent_sign) {
    shell_machine m;
    m.loaded();
    // The line begins with IF, so it is expanded like any other and %%f becomes %f before FOR runs
    // as the command of IF. FOR takes either form, so the loop works as usual.
    m.put_file("T.BAT", "@echo off\r\nif 1==1 for %%f in (a b) do echo %%f\r\n");
    EXPECT_EQ(run_batch(m, "T.BAT").out, "a\nb\n");
}

}  // namespace
