// The batch reader: lines, line ends, limits, labels, parameters, the ECHO
// state per context, files that change while they run, and the stack.
#include <gtest/gtest.h>

#include <random>

#include "batch_test_support.h"
#include "shell/core/dispatch.h"
#include "shell/state/shell_state.h"

namespace {

using shell_test::batch_depth;
using shell_test::run_batch;
using shell_test::shell_machine;

// A case holds the raw bytes of the batch file, so lengths, line ends and NULs are exactly as
// written, while out and err hold UTF-8 text with plain LF line ends.
struct reader_case {
    const char* what;
    std::string file;
    std::string parameters;
    std::string out;
    std::string err;
};
void PrintTo(const reader_case& c, std::ostream* os) {
    *os << c.what;
}

// The length counts the six characters of "@echo " but not the line end, so echo_line(253) holds
// 247 x's. It must be at least 6, because a negative count would turn into a huge size_t.
std::string echo_line(int length) {
    return "@echo " + std::string(size_t(length - 6), 'x');
}

class batch_reader : public testing::TestWithParam<reader_case> {};

// Each case gets a machine of its own, so no state leaks into the next one. The last check holds
// for failing files too: after a line that is too long or a missing label the context must still
// leave the stack.
TEST_P(batch_reader, reads_lines_as_a_batch_file_is_written) {
    const reader_case& c = GetParam();
    shell_machine m;
    m.loaded();
    m.put_file("T.BAT", c.file);
    auto got = run_batch(m, "T.BAT", c.parameters);
    EXPECT_EQ(got.out, c.out) << c.what;
    EXPECT_EQ(got.err, c.err) << c.what;
    EXPECT_EQ(m.state().current_batch, nullptr) << c.what;
}

// Literals with a NUL inside give their length, 25 and 15 bytes, because a std::string made from
// the bare literal would stop at the first NUL. The line limit counts the @ but not the line end:
// 253 runs, 254 stops the file. After two SHIFTs with "a b c" the list T.BAT, a, b, c has moved by
// two, so %0 is b, %1 is c and %2 is empty. DOWN must end the SHIFT line: with a blank behind it,
// the list moves up from a to b, and the next plain DOWN returns to a.
INSTANTIATE_TEST_SUITE_P(
    cases, batch_reader,
    testing::Values(
        reader_case{"CR LF lines, the last one without its line end",
                    "@echo one\r\n@echo two\r\n@echo three", "", "one\ntwo\nthree\n", ""},
        reader_case{"lines ending in LF alone", "@echo one\n@echo two\n", "", "one\ntwo\n", ""},
        reader_case{"a line of 253 characters runs", echo_line(253) + "\r\n@echo after\r\n", "",
                    std::string(247, 'x') + "\nafter\n", ""},
        reader_case{"a line of 254 characters stops the file with its number",
                    "@echo first\r\n" + echo_line(254) + "\r\n@echo never\r\n", "", "first\n",
                    "Linia #2 pliku wsadowego 'C:\\T.BAT' jest za długa.\n"},
        reader_case{"255 characters before the end of the file are too long",
                    "@echo first\r\n" + echo_line(255), "", "first\n",
                    "Linia #2 pliku wsadowego 'C:\\T.BAT' jest za długa.\n"},
        reader_case{"blank lines, separators and a lone @ are skipped without echo",
                    "  \r\n@\r\n,;=\t\r\n\r\n@ echo x\r\n", "", "x\n", ""},
        reader_case{"echoed lines show the prompt; @ lines do not", "echo one\r\n@echo two\r\n", "",
                    "C:\\>echo one\none\ntwo\n", ""},
        reader_case{"@ECHO OFF is not echoed and stops the echo", "@ECHO OFF\r\necho one\r\n", "",
                    "one\n", ""},
        reader_case{"CR-only line ends make one line of the file", "@echo a\recho b\r", "",
                    "a\recho b\n", ""},
        reader_case{"a NUL byte ends the line's text",
                    std::string("@echo ab\0cd\r\n@echo next\r\n", 25), "", "ab\nnext\n", ""},
        reader_case{"labels are never run and match in any case",
                    "@goto Start\r\n@echo skipped\r\n:START\r\n@echo here\r\n", "", "here\n", ""},
        reader_case{"a label ends at the first blank or national letter",
                    "@goto end\r\n:end of the file\r\n@goto two\r\n:two\xA5x\r\n@echo ok\r\n", "",
                    "ok\n", ""},
        reader_case{"GOTO to a missing label ends the file once it was read through",
                    "@goto nowhere\r\n@echo skipped\r\n:EOF\r\n", "", "",
                    "Plik wsadowy 'C:\\T.BAT' nie zawiera etykiety 'nowhere'.\n"},
        reader_case{"GOTO without a label ends the file", "@goto\r\n@echo never\r\n", "", "",
                    "Brak określonej etykiety dla GOTO.\n"},
        reader_case{"GOTO : alone is no label either", "@goto :\r\n:\r\n@echo never\r\n", "", "",
                    "Brak określonej etykiety dla GOTO.\n"},
        reader_case{"parameters with two SHIFTs", "@shift\r\n@shift\r\n@echo [%0] [%1] [%2]\r\n",
                    "a b c", "[b] [c] []\n", ""},
        reader_case{"%0 as typed, a quoted parameter without its quotes",
                    "@echo %0 [%1] [%2] [%3]\r\n", "\"x y\",z;w", "T.BAT [x y] [z] [w]\n", ""},
        reader_case{"SHIFT DOWN after no SHIFT changes nothing; DOWN with a blank shifts up",
                    "@shift down\r\n@echo %1\r\n@shift down \r\n@echo %1\r\n@shift DOWN\r\n@echo "
                    "%1\r\n",
                    "a b", "a\nb\na\n", ""},
        reader_case{"a binary file ends with bad commands, not with the shell",
                    std::string("\x4D\x5A\x90\0\x03\0\0\0\r\n\x01\x02\xFF\xFE\n", 15), "",
                    "C:\\>MZĘ\nC:\\>\u00A0■\n",
                    "Złe polecenie lub nazwa pliku - \"MZĘ\".\n"
                    "Złe polecenie lub nazwa pliku - \"\u00A0■\".\n"},
        // Files saved in UTF-8 by the host's editors: lines converted to the
        // code page, offsets and labels those of the file's bytes.
        reader_case{"a UTF-8 file with a byte-order mark: lines in the code page, labels found",
                    "\xEF\xBB\xBF@echo off\r\necho Zażółć €\r\ngoto dalej\r\n"
                    "echo pominięte ąę\r\n:dalej\r\necho gęślą\r\n",
                    "", "Zażółć _\ngęślą\n", ""},
        reader_case{"all valid UTF-8 with a character beyond ASCII, no mark",
                    "@echo ąę → x\r\n@set V=ń\r\n@echo [%V%]\r\n", "", "ąę _ x\n[ń]\n", ""},
        reader_case{"one byte that is no UTF-8 leaves the file in code page bytes",
                    "@echo \xA7\r\n@echo ż\r\n", "", "ż\n┼╝\n", ""},
        reader_case{"ends inside a sequence: code page bytes", "@echo ż\r\n@echo \xC5", "",
                    "┼╝\n┼\n", ""},
        reader_case{"with a mark, bytes that are no UTF-8 become the stand-in",
                    "\xEF\xBB\xBF@echo a\xA7"
                    "b\r\n",
                    "", "a_b\n", ""}),
    [](const testing::TestParamInfo<reader_case>& param) {
        // Test names may hold only letters, digits and underscores, which the titles do not keep
        // to, so the position in the list is used.
        return "case_" + std::to_string(param.index);
    });

// The setting has to be in the options before the machine is built. With it off, the two UTF-8
// bytes of ż are taken as two code page characters.
TEST(batch_reader_file, utf8_reading_is_a_setting) {
    shell_test::machine_options options;
    options.batch_utf8 = false;
    shell_machine m(options);
    m.loaded();
    m.put_file("T.BAT", "@echo ż\r\n");
    EXPECT_EQ(run_batch(m, "T.BAT").out, "┼╝\n");
}

// The straddling character sits in a REM line that prints nothing, so its effect shows in the
// second line: were its two halves judged apart, the file would count as no UTF-8 and the first ż
// would come out as ┼╝.
TEST(batch_reader_file, the_whole_file_decides_how_it_is_read) {
    // A character that straddles two reads of the look-ahead is still one.
    std::string file = "@echo off\r\necho ż\r\n";
    while (file.size() + 16 < 4095) file += "rem xxxx\r\n";
    // The first two lines take 20 bytes and 406 fillers of 10 bytes bring the file to 4080; "rem "
    // and 11 x's then end at 4095 exactly. The ż that follows has its first byte at offset 4095,
    // the last of a 4096-byte block, and its second byte in the next block.
    file += "rem " + std::string(4095 - file.size() - 4, 'x');
    file += "ż\r\n";
    ASSERT_EQ(file.substr(4095, 2), "ż");
    for (bool late_byte : {false, true}) {
        shell_machine m;
        m.loaded();
        // One byte that is no UTF-8, far behind the first line, makes every
        // line code page bytes.
        m.put_file("T.BAT", late_byte ? file + "rem \xA7\r\n" : file);
        EXPECT_EQ(run_batch(m, "T.BAT").out, late_byte ? "┼╝\n" : "ż\n");
    }
}

// The lines are read one at a time by hand, because the file has to change between two reads. What
// carries over from one read to the next is a byte offset, not the text of the file.
TEST(batch_reader_file, a_file_edited_while_it_runs_continues_at_the_same_byte_offset) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("T.BAT", "@echo one\r\n@echo two\r\n@echo three\r\n");
    ASSERT_EQ(shell::start_batch_file(sh, "T.BAT", "t", ""), 0);
    std::string line;
    bool echo = true;
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    EXPECT_EQ(line, "echo one");
    EXPECT_FALSE(echo);
    // Replaced by a longer file: the next line starts at byte 11 of it.
    m.put_file("T.BAT", "@echo ONE\r\n@echo longer line\r\n@echo three\r\n");
    // Both first lines take 11 bytes, so the offset still falls on the start of a line and the new
    // second line is returned whole.
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    EXPECT_EQ(line, "echo longer line");
    // Cut short: the file ends silently.
    m.put_file("T.BAT", "@echo ONE\r\n");
    // The second line of 19 bytes moved the offset to 30, beyond the 11 bytes now in the file.
    // That counts as a normal end, and the context is removed.
    EXPECT_FALSE(shell::read_batch_line(sh, line, echo));
    EXPECT_EQ(sh.current_batch, nullptr);
    EXPECT_EQ(m.err(), "");
}

TEST(batch_reader_file, a_deleted_file_ends_its_level_and_the_caller_goes_on) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("OUTER.BAT", "@call inner\r\n@echo outer goes on\r\n");
    m.put_file("INNER.BAT", "@echo inner\r\n@echo never\r\n");
    ASSERT_EQ(shell::start_batch_file(sh, "OUTER.BAT", "outer", ""), 0);
    std::string line;
    bool echo;
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    // What CALL does: an empty context that the started file fills.
    ASSERT_NE(shell::push_batch_context(sh), nullptr);
    // Without the push above, INNER would replace OUTER and nothing would be left to go back to.
    ASSERT_EQ(shell::start_batch_file(sh, "INNER.BAT", "inner", ""), 0);
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    EXPECT_EQ(line, "echo inner");
    std::filesystem::remove(m.host("INNER.BAT"));
    // One read does three things: it reports that INNER is gone, drops that context, and returns
    // the next line of OUTER. The depth of 1 below shows that just the inner context went.
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    EXPECT_EQ(line, "echo outer goes on");
    EXPECT_EQ(m.err(), "Nie odnaleziono pliku wsadowego 'C:\\INNER.BAT'.\n");
    EXPECT_EQ(batch_depth(sh), 1u);
}

// INNER turns echo off for itself alone. The line after the CALL is echoed with its prompt again,
// because the earlier state is put back when INNER ends.
TEST(batch_stack, echo_state_comes_back_when_a_context_ends) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("OUTER.BAT", "@call inner\r\necho back\r\n");
    m.put_file("INNER.BAT", "@echo off\r\necho inner\r\n");
    auto got = run_batch(m, "OUTER.BAT");
    EXPECT_EQ(got.out, "inner\nC:\\>echo back\nback\n");
    EXPECT_EQ(sh.echo_on, 1);
}

TEST(batch_stack, a_batch_file_started_by_name_replaces_the_running_one) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("FIRST.BAT", "@echo first\r\n@second x\r\n@echo never\r\n");
    m.put_file("SECOND.BAT", "@echo second %1\r\n");
    m.put_file("CALLER.BAT", "@call second y\r\n@echo caller again\r\n");
    // The program runner is what starts SECOND here; drive it by hand.
    ASSERT_EQ(shell::start_batch_file(sh, "FIRST.BAT", "first", ""), 0);
    std::string line;
    bool echo;
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    EXPECT_EQ(line, "second x");
    // No context is pushed first, so SECOND takes over the one FIRST had: the depth stays 1 and
    // FIRST's third line is lost.
    ASSERT_EQ(shell::start_batch_file(sh, "SECOND.BAT", "second", "x"), 0);
    EXPECT_EQ(batch_depth(sh), 1u);
    ASSERT_TRUE(shell::read_batch_line(sh, line, echo));
    EXPECT_EQ(line, "echo second %1");
    EXPECT_FALSE(shell::read_batch_line(sh, line, echo));
}

TEST(batch_stack, call_recursion_a_hundred_deep_unwinds_and_runaway_recursion_is_bounded) {
    shell_machine m;
    auto& sh = m.loaded();
    // Each level calls the next with one more x in %1, down to 100 of them.
    std::string hundred(100, 'x');
    // Started with one x, level n holds n x's in %1, so the comparison first holds at level 100.
    // That level jumps to :bottom and falls through :end, while the other 99 jump to :end after
    // their CALL returns. This gives one "bottom" and then 100 times "up".
    m.put_file("DEEP.BAT", "@if \"%1\"==\"" + hundred +
                               "\" goto bottom\r\n@call deep.bat %1x\r\n@goto end\r\n:bottom\r\n"
                               "@echo bottom\r\n:end\r\n@echo up\r\n");
    m.put_file("LOOP.BAT", "@call loop.bat\r\n");
    sh.echo_on = 1;
    auto deep = run_batch(m, "DEEP.BAT", "x");
    std::string ups;
    for (int i = 0; i < 100; ++i) ups += "up\n";
    EXPECT_TRUE(deep.out == "bottom\n" + ups) << deep.out.substr(0, 200);
    EXPECT_EQ(deep.err, "");
    // LOOP.BAT calls itself with no way out, so just the limit on contexts stops it. The refused
    // CALL reports once, and then the whole stack unwinds.
    auto loop = run_batch(m, "LOOP.BAT");
    EXPECT_EQ(loop.err, "Błąd: Brak pamięci.\n");
    EXPECT_EQ(sh.current_batch, nullptr);
    EXPECT_EQ(sh.echo_on, 1);
}

// L1.BAT calls L2.BAT and so on: Ln runs in the n-th context. The last
// file echoes its level; every other one echoes "up" when its call returns.
void put_call_chain(shell_machine& m, int files) {
    for (int n = 1; n < files; ++n) {
        m.put_file("L" + std::to_string(n) + ".BAT",
                   "@call l" + std::to_string(n + 1) + ".bat\r\n@echo up\r\n");
    }
    m.put_file("L" + std::to_string(files) + ".BAT",
               "@echo level " + std::to_string(files) + "\r\n");
}

TEST(batch_stack, the_256th_context_runs_and_the_257th_is_refused_once) {
    std::string ups;
    for (int i = 0; i < 255; ++i) ups += "up\n";
    {
        shell_machine m;
        m.loaded();
        put_call_chain(m, 256);
        auto got = run_batch(m, "L1.BAT");
        EXPECT_TRUE(got.out == "level 256\n" + ups) << got.out.substr(0, 200);
        EXPECT_EQ(got.err, "");
    }
    {
        shell_machine m;
        auto& sh = m.loaded();
        // L257 never starts, so no level line is printed. L256 has a CALL of its own here and goes
        // on to its "up" after the refusal. That makes 256 of them, against 255 in the shorter
        // chain, where the last file prints its level instead.
        put_call_chain(m, 257);
        auto got = run_batch(m, "L1.BAT");
        // L256 is the last that runs; its call fails and it goes on.
        EXPECT_TRUE(got.out == ups + "up\n") << got.out.substr(0, 200);
        EXPECT_EQ(got.err, "Błąd: Brak pamięci.\n");
        EXPECT_EQ(sh.current_batch, nullptr);
    }
}

// While the loop runs, its context lies on top of the batch file's, so %1 in the loop's command
// has to be looked up below it, in T.BAT.
TEST(batch_stack, parameters_are_read_from_the_nearest_batch_file) {
    shell_machine m;
    auto& sh = m.loaded();
    std::string typed = "echo %1";
    shell::process_input(sh, 1, typed);
    EXPECT_EQ(m.out(), "%1\n") << "no batch file runs";
    m.put_file("T.BAT", "@for %%f in (1) do echo %%f %1\r\n");
    sh.echo_on = 0;
    auto got = run_batch(m, "T.BAT", "param");
    EXPECT_EQ(got.out, "1 param\n");
}

// Files made of the pieces batch lines are built from, and of bytes no
// batch file should hold. GOTO, SHIFT DOWN and batch-file names are left
// out: with them a random file may loop for ever, as a real one may.
std::string random_batch_file(std::mt19937& rng) {
    static const char* pieces[] = {
        "@",     "echo ",  "echo off",    "for %%f in (", ") do ",  "*.*", "if ",
        "not ",  "exist ", "errorlevel ", "==",           "\"",     "%1",  "%%",
        "%",     ":",      "shift",       " up",          "set x=", "%x%", "rem ",
        "call ", "echo.",  "for ",        "\r\n",         "\n",     "\r",  " ",
        ",",     "x"};
    // A draw of pick below 75 chooses a piece instead of a random byte, about three steps in four,
    // and a second draw modulo the 30 pieces says which. As 100 is no multiple of 30, the first
    // ten come up slightly more often.
    std::uniform_int_distribution<int> length(0, 1200), pick(0, 99), byte(0, 255);
    std::string file;
    int n = length(rng);
    while (int(file.size()) < n) {
        if (pick(rng) < 75)
            file += pieces[size_t(pick(rng)) % std::size(pieces)];
        else
            file += char(byte(rng));
    }
    return file;
}

TEST(batch_robustness, random_batch_files_never_crash_or_leave_the_stack_behind) {
    // The fixed seed makes a run repeatable with the same library, so the round number in a
    // failure leads back to its file.
    std::mt19937 rng(5031);
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("A.TXT", "a");
    for (int i = 0; i < 400; ++i) {
        m.put_file("RQZW.BAT", random_batch_file(rng));
        sh.echo_on = 1;
        // %0 names a drive that is not there, so the file cannot start
        // itself again through it.
        ASSERT_EQ(shell::start_batch_file(sh, "RQZW.BAT", "Q:\\NONE.BAT", "p q"), 0);
        shell::process_input(sh, 1, std::nullopt);
        m.clear_output();
        // These are ASSERTs because a context or flag left over would be carried into the next
        // round on the same machine and blur where the fault began.
        ASSERT_EQ(sh.current_batch, nullptr) << i;
        ASSERT_EQ(sh.echo_on, 1) << "each context gives its ECHO state back: " << i;
        ASSERT_EQ(sh.stop_all_batches, 0) << i;
    }
}

}  // namespace
