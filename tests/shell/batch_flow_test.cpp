// The flow-control commands: IF, CALL, GOTO, SHIFT and PAUSE, and the
// Ctrl-Break question of a running batch file.
#include <gtest/gtest.h>

#include "batch_test_support.h"
#include "platform/interrupt_vectors.h"
#include "shell/batch/for_loop.h"
#include "shell/core/dispatch.h"
#include "shell/files/file_names.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/line_runner.h"
#include "shell/state/shell_state.h"

namespace {

using shell_test::batch_depth;
using shell_test::run_batch;
using shell_test::shell_machine;

// Runs one line typed at the prompt; the output of both streams.
std::pair<std::string, std::string> line(shell_machine& m, const std::string& text) {
    m.clear_output();
    std::string copy = text;
    shell::process_input(m.state(), 1, copy);
    return {m.out(), m.err()};
}

// The line holds IF and its condition but no command; the test adds " echo yes", so runs says
// whether "yes" is printed.
struct if_case {
    const char* line;
    uint16_t errorlevel;
    bool runs;
};
void PrintTo(const if_case& c, std::ostream* os) {
    *os << c.line << " at " << c.errorlevel;
}

class if_condition : public testing::TestWithParam<if_case> {};

TEST_P(if_condition, runs_the_command_exactly_when_it_holds) {
    const if_case& c = GetParam();
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("A.TXT", "a");
    m.put_file("HIDDEN.SYS", "h");
    // The hidden file and the directory SUB fix what EXIST counts: a hidden file does, a directory
    // does not.
    sh.files().set_attributes("C:\\HIDDEN.SYS", platform::attribute::hidden);
    std::filesystem::create_directories(m.host("SUB"));
    sh.errorlevel = c.errorlevel;
    auto [out, err] = line(m, std::string(c.line) + " echo yes");
    EXPECT_EQ(out, c.runs ? "yes\n" : "") << c.line << " at errorlevel " << c.errorlevel;
    EXPECT_EQ(err, "") << c.line;
}

// ERRORLEVEL n holds when the code is n or more: 3 fails at 2 and holds at 3 and 200. 256 holds at
// 0, so it acts as 0 would. /I counts only before NOT: in "if not /I abc==ABC" the strings "/I
// abc" and "ABC" differ and NOT makes that true, where a working /I would have made it false. In
// "if 1==1 if 2==2" the command of the first IF is the second one, which gets the echo.
INSTANTIATE_TEST_SUITE_P(
    cases, if_condition,
    testing::Values(if_case{"if errorlevel 0", 0, true}, if_case{"if errorlevel 256", 0, true},
                    if_case{"if errorlevel 3", 2, false}, if_case{"if errorlevel 3", 3, true},
                    if_case{"if errorlevel 3", 200, true}, if_case{"if not errorlevel 1", 0, true},
                    if_case{"if not errorlevel 1", 1, false}, if_case{"IF ERRORLEVEL 1,", 1, true},
                    if_case{"if abc==abc", 0, true}, if_case{"if abc==ABC", 0, false},
                    if_case{"if /I abc==ABC", 0, true}, if_case{"if /i not abc==ABC", 0, false},
                    // NOT before /I: "/I abc" is the first string.
                    if_case{"if not /I abc==ABC", 0, true}, if_case{"if \"a b\"==\"a b\"", 0, true},
                    if_case{"if \"a\"==a", 0, false}, if_case{"if x == x", 0, true},
                    if_case{"if x==x,", 0, true}, if_case{"if a==b==b", 0, false},
                    if_case{"if 1==1 if 2==2", 0, true}, if_case{"if exist a.txt", 0, true},
                    if_case{"if exist C:\\*.TXT", 0, true}, if_case{"if exist *.xyz", 0, false},
                    if_case{"if exist hidden.sys", 0, true}, if_case{"if exist sub", 0, false},
                    if_case{"if not exist nosuch.txt", 0, true}),
    [](const testing::TestParamInfo<if_case>& param) {
        return "case_" + std::to_string(param.index);
    });

TEST(if_command, syntax_faults_are_reported_and_nothing_runs) {
    struct fault {
        const char* line;
        const char* err;
    };
    const fault faults[] = {
        {"if exist", "IF EXIST: brak nazwy pliku\n"},
        {"if errorlevel", "IF ERRORLEVEL: brak numeru\n"},
        {"if abc echo x", "Błąd składni.\n"},
        {"if", "Błąd składni.\n"},
        {"if x==x", "IF: brak komendy\n"},
        // The dispatcher skips the "=" signs after the name: IF sees "x".
        {"if ==x echo x", "Błąd składni.\n"},
    };
    for (const auto& f : faults) {
        shell_machine m;
        m.loaded();
        auto [out, err] = line(m, f.line);
        EXPECT_EQ(out, "") << f.line;
        EXPECT_EQ(err, f.err) << f.line;
    }
}

TEST(if_command, quoted_parameters_compare_their_quotes_too) {
    shell_machine m;
    auto& sh = m.loaded();
    sh.echo_on = 0;
    // Quotes count as part of the string, so an empty %1 turns the first line into ""=="", which
    // holds, and x turns it into "x"=="", which does not. The unquoted second line has nothing
    // left before its == when the parameter is missing.
    m.put_file("T.BAT", "if \"%1\"==\"\" echo empty\r\nif %1==x echo x given\r\n");
    auto empty = run_batch(m, "T.BAT");
    EXPECT_EQ(empty.out, "empty\n");
    // "if ==x" reaches IF as "x echo x given" and is refused as a whole.
    EXPECT_EQ(empty.err, "Błąd składni.\n");
    EXPECT_EQ(run_batch(m, "T.BAT", "x").out, "x given\n");
}

// Records the critical errors that reach the installed handler.
class counting_handler : public platform::interrupt_handler {
  public:
    void call(platform::registers& r) override {
        ++calls;
        r.set_al(uint8_t(platform::critical_action::fail));
    }
    int calls = 0;
};

TEST(if_command, exist_on_a_drive_without_a_disk_is_false_without_a_question) {
    shell_machine m;
    auto& sh = m.loaded();
    platform::drive_config a;
    a.letter = 'A';
    a.no_disk = true;
    sh.files().mount(a);
    // The vector table is given a bare pointer to this object, which is destroyed before m because
    // it is declared later. The last line of the test therefore takes it out of the table.
    counting_handler asks;
    sh.machine.vectors().set(platform::vector::critical_error, &asks);
    // A plain search of the drive does raise the critical error.
    shell::find_record probe;
    ASSERT_NE(shell::find_first(sh, "A:\\X.TXT", probe, 0x27), 0);
    shell::find_close(sh, probe);
    // Without a count above zero here, the zero calls expected from IF would prove nothing.
    ASSERT_GT(asks.calls, 0);
    asks.calls = 0;
    auto [out, err] = line(m, "if exist A:\\X.TXT echo yes");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(asks.calls, 0);
    EXPECT_EQ(sh.machine.vectors().get(platform::vector::critical_error), &asks);
    sh.machine.vectors().set(platform::vector::critical_error, nullptr);
}

TEST(call_command, a_command_that_is_no_batch_file_leaves_the_stack_as_it_was) {
    shell_machine m;
    auto& sh = m.loaded();
    // CALL puts an empty context on the stack for a batch file to fill. ECHO fills none, so the
    // context has to be taken away again; left there, it would stay current after the command.
    EXPECT_EQ(line(m, "call echo hi").first, "hi\n");
    EXPECT_EQ(sh.current_batch, nullptr);
    line(m, "call");
    EXPECT_EQ(sh.current_batch, nullptr);
    // Inside a loop the loop stays, and the emptied context is taken out
    // from under the loop CALL itself started.
    sh.echo_on = 0;
    EXPECT_EQ(line(m, "call for %%f in (a b) do call echo %%f").first, "a\nb\n");
    EXPECT_EQ(sh.current_batch, nullptr);
}

TEST(call_command, options) {
    shell_machine m;
    auto& sh = m.loaded();
    auto [out, err] = line(m, "call /x echo hi");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Niepoprawny parametr. - /x\n");
    EXPECT_EQ(line(m, "call /y:1 echo hi").second, "Opcja 'y' nie może mieć argumentu\n");
    EXPECT_EQ(sh.current_batch, nullptr);
    // /Y switches single-step mode on, and off again.
    m.type("\r");
    // The Enter queued above accepts the REM line, which /Y makes the shell ask about. In the
    // second run the single Enter goes to the CALL line itself, whose /Y then turns the mode off.
    line(m, "call /y rem");
    EXPECT_EQ(sh.trace_depth, 1);
    m.type("\r");  // CALL itself is now confirmed first
    line(m, "call /y rem");
    EXPECT_EQ(sh.trace_depth, 0);
    // /S and /N choose the swap for the command only.
    line(m, "call /s /n rem");
    EXPECT_EQ(sh.swap_next, 0);
    // Repeated from 2, because the check above, starting from 0, could not tell restoring the old
    // value from clearing it.
    sh.swap_next = 2;
    line(m, "call /s rem");
    EXPECT_EQ(sh.swap_next, 2);
}

TEST(exit_command, ends_the_shell_with_its_batch_files_unless_the_shell_is_permanent) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("T.BAT", "@exit\r\n@echo goes on\r\n");
    sh.may_terminate = 0;
    EXPECT_EQ(run_batch(m, "T.BAT").out, "goes on\n");
    // The same machine runs the file twice, so the flag is cleared to let the last check prove
    // that the second EXIT set it.
    sh.exit_requested = 0;
    sh.may_terminate = 1;
    EXPECT_EQ(run_batch(m, "T.BAT").out, "");
    EXPECT_EQ(sh.exit_requested, 1);
}

TEST(goto_and_shift, at_the_prompt_they_do_nothing_and_say_nothing) {
    shell_machine m;
    auto& sh = m.loaded();
    for (const char* text : {"goto x", "goto", "shift", "shift down"}) {
        auto [out, err] = line(m, text);
        EXPECT_EQ(out + err, "") << text;
    }
    EXPECT_EQ(sh.current_batch, nullptr);
}

TEST(pause_command, prints_its_text_and_waits_for_one_key) {
    shell_machine m;
    auto& sh = m.loaded();
    m.type("x");
    EXPECT_EQ(line(m, "pause").first, "Naciśnij dowolny klawisz aby kontynuować...\n");
    m.press(0x3B00);  // F1: both bytes of an extended key are read
    m.type("y");
    EXPECT_EQ(line(m, "pause  Wait, please").first, "Wait, please\n");
    EXPECT_EQ(line(m, "pause").first, "Naciśnij dowolny klawisz aby kontynuować...\n");
    EXPECT_EQ(sh.break_count, 0);
    // The three pauses must have used up x, F1 and y exactly. Had F1 left its second byte behind,
    // the third pause would have taken that, this one would take y, and the Ctrl-C would stay
    // unread with break_count at 0.
    m.type("\x03");
    line(m, "pause");
    EXPECT_EQ(sh.break_count, 1);
}

// The question goes to the console device itself, so it is seen while
// standard output is redirected (here to NUL).
constexpr const char* question =
    "Wciśnięto Control-Break.\nZatrzymać plik wsadowy 'C:\\T.BAT' (Tak/Nie/Wszystkie) ? \n";

TEST(ctrl_break, the_question_ends_the_file_or_lets_it_go_on) {
    struct answer {
        const char* keys;
        bool goes_on;
    };
    // Ctrl-C at the PAUSE is a break; the reader asks before the next line.
    // Keys outside the answer table beep and are ignored.
    const answer answers[] = {{"\x03n", true},
                              {"\x03\x1B", true},
                              {"\x03xT", false},
                              {"\x03\r", false},
                              {"\x03w", false}};
    for (const auto& a : answers) {
        shell_machine m;
        auto& sh = m.loaded();
        // PAUSE writes its text to NUL, so the question is all that follows "one" in the output
        // before the file goes on or ends.
        m.put_file("T.BAT", "@echo one\r\n@pause >nul\r\n@echo two\r\n");
        m.type(a.keys);
        auto got = run_batch(m, "T.BAT");
        EXPECT_EQ(got.out, std::string("one\n") + question + (a.goes_on ? "two\n" : "")) << a.keys;
        EXPECT_EQ(sh.current_batch, nullptr);
        EXPECT_EQ(sh.stop_all_batches, 0) << "cleared with the last context";
        // In just one answer is the key after the Ctrl-C one the question does not know: x beeps
        // and is dropped, and the T behind it ends the file.
        EXPECT_EQ(m.keys().beeps > 0, a.keys[1] == 'x') << a.keys;
    }
}

TEST(ctrl_break, a_yes_inside_a_command_ends_the_batch_file_before_its_next_line) {
    struct answer {
        const char* key;
        int stops;
        const char* next;  // the line read after the command, or none
    };
    const answer answers[] = {{"t", 1, nullptr}, {"n", 0, "echo two"}};
    for (const auto& a : answers) {
        shell_machine m;
        auto& sh = m.loaded();
        m.put_file("T.BAT", "@for %%f in (a b) do echo %%f\r\n@echo two\r\n");
        ASSERT_EQ(shell::start_batch_file(sh, "T.BAT", "t", ""), 0);
        std::string text;
        bool echo;
        ASSERT_TRUE(shell::read_batch_line(sh, text, echo));
        EXPECT_EQ(text, "for %%f in (a b) do echo %%f");
        std::string for_line = "for %%f in (a b) do echo %%f";
        // The loop becomes a context on top of T.BAT, and the next read draws its first line from
        // there, not from the file.
        ASSERT_TRUE(shell::intercept_for(sh, for_line));
        ASSERT_TRUE(shell::read_batch_line(sh, text, echo));
        EXPECT_EQ(text, "echo a");
        // A command polls while the loop's first line runs.
        sh.break_count = 1;
        m.type(a.key);
        // A result of 1 tells the running command to stop. Either answer uses up the pending
        // break, so the user is asked about it once.
        EXPECT_EQ(shell::check_ctrl_break(sh, shell::break_mode::command), a.stops) << a.key;
        EXPECT_EQ(sh.break_count, 0);
        // After a yes both contexts are gone, so item b and the file's second line are dropped.
        // After a no the loop is untouched and goes on with b.
        bool more = shell::read_batch_line(sh, text, echo);
        if (a.next) {
            ASSERT_TRUE(more) << a.key;
            EXPECT_EQ(text, "echo b");
        } else {
            EXPECT_FALSE(more) << "the loop and its batch file end together";
            EXPECT_EQ(sh.current_batch, nullptr);
        }
    }
}

TEST(ctrl_break, outside_batch_files_a_break_stops_the_command_without_a_question) {
    shell_machine m;
    auto& sh = m.loaded();
    EXPECT_EQ(shell::check_ctrl_break(sh, shell::break_mode::command), 0);
    // Two breaks are handled together: the call returns 1 once and sets the count to 0, so the
    // second cannot stop a later command. With no batch file running there is nothing to ask
    // about.
    sh.break_count = 2;
    EXPECT_EQ(shell::check_ctrl_break(sh, shell::break_mode::command), 1);
    EXPECT_EQ(sh.break_count, 0);
    EXPECT_EQ(m.out(), "");
}

TEST(ctrl_break, a_ctrl_c_typed_behind_other_keys_stops_a_batch_loop_at_once) {
    shell_machine m;
    auto& sh = m.loaded();
    std::string file = "@echo off\r\n";
    for (int i = 0; i < 20; ++i) file += "echo looping\r\n";
    m.put_file("T.BAT", file);
    // Typed ahead while the file runs: a key, Ctrl-C, then the answer. The
    // key before the Ctrl-C goes with it and answers nothing.
    m.keys().keys_typed_ahead = true;
    m.type("q\x03t");
    auto got = run_batch(m, "T.BAT");
    EXPECT_EQ(got.out, question) << "asked before the first line";
    EXPECT_EQ(sh.current_batch, nullptr);
    EXPECT_EQ(sh.break_count, 0);
}

TEST(ctrl_break, a_loop_that_writes_nothing_is_stopped_at_its_next_line) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("T.BAT", "@echo off\r\n:a\r\ngoto a\r\n");
    // Lets the shell notice the queued keys while the file runs. The loop writes nothing, so a
    // break noticed only on output would be missed and the test would never end; the reader has to
    // look for it between lines.
    m.keys().keys_typed_ahead = true;
    m.type("\x03w");
    auto got = run_batch(m, "T.BAT");
    EXPECT_EQ(got.out, question);
    EXPECT_EQ(sh.current_batch, nullptr);
}

TEST(ctrl_break, a_yes_during_a_label_search_ends_the_file_without_a_missing_label) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("T.BAT", "@goto a\r\n@echo skipped\r\n:a\r\n@echo found\r\n");
    ASSERT_EQ(shell::start_batch_file(sh, "T.BAT", "t", ""), 0);
    std::string text;
    bool echo;
    // Read before any key is queued, so that the break cannot be taken here and has to arrive
    // during the search.
    ASSERT_TRUE(shell::read_batch_line(sh, text, echo));
    shell::execute_line(sh, text, 1);
    // GOTO only notes the label; the search through the file is left to the next read. A search
    // ended by a yes must not be taken for a label that was not found.
    ASSERT_TRUE(sh.current_batch && sh.current_batch->goto_label);
    m.type("\x03t");
    m.keys().keys_typed_ahead = true;
    EXPECT_FALSE(shell::read_batch_line(sh, text, echo));
    EXPECT_EQ(m.out(), question);
    EXPECT_EQ(m.err(), "") << "the search was stopped, it did not fail";
}

TEST(ctrl_break, a_break_that_ended_a_program_at_the_prompt_is_not_left_pending) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("SUB1/S1.TXT", "x");
    m.put_file("T.BAT", "@echo first\r\n");
    // The program the user stopped left its break behind; the prompt then
    // reads the next command.
    sh.break_count = 1;
    // Each \r ends one command typed at the prompt, and the last one starts T.BAT. The FOR shows
    // that the break is gone: a pending one would end the loop silently at its next step instead
    // of printing a and b.
    m.type("dir /b sub1\rfor %f in (a b) do echo %f\rt\r");
    sh.echo_on = 0;
    shell::process_input(sh, 0, std::nullopt);
    EXPECT_EQ(m.out(), "dir /b sub1\nS1.TXT\nfor %f in (a b) do echo %f\na\nb\nt\nfirst\n");
    EXPECT_EQ(sh.break_count, 0);
}

}  // namespace
