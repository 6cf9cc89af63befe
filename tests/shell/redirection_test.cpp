// Redirection and pipes: the splitter's quote and operator rules, opening
// the files, the temporary files of pipes, and the clean-up on every path.
#include "shell/core/redirection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "drive_table_fixture.h"
#include "shell/core/dispatch.h"
#include "shell/files/temp_files.h"
#include "shell/state/environment.h"
#include "shell/state/shell_state.h"
#include "shell_fixture.h"

namespace {

using shell::redirection_plan;
using shell::split_redirections;
using shell_test::shell_machine;

// One line for the splitter and the plan it has to give back. For input and output, std::nullopt
// says that the line has no such operator, while an empty string says that the operator stands
// there without a name, so a new row must not mix the two up.
struct split_case {
    const char* line;
    std::vector<std::string> stages;
    std::optional<std::string> input, output;
    // Belongs to the output operator that wins: in "a >> one | b > two | c" the later ">" turns
    // append off again.
    bool append;
};

// Only the operator, the delimiters after it and the name are cut out, so the blanks around them
// add up in the stage: "sort < in.txt > out.txt" keeps the blank before "<" and the one after
// "in.txt", which leaves "sort" with two blanks. Quotes hide an operator but do not hold a name
// together: the name "x y" ends at its blank, and the rest goes back into the stage.
TEST(split_redirections, takes_operators_and_names_out_of_the_stages) {
    const split_case cases[] = {
        {"dir", {"dir"}, std::nullopt, std::nullopt, false},
        {"echo abc > f.txt", {"echo abc "}, std::nullopt, "f.txt", false},
        {"echo abc >> f.txt", {"echo abc "}, std::nullopt, "f.txt", true},
        {"echo abc>f.txt", {"echo abc"}, std::nullopt, "f.txt", false},
        {"sort < in.txt > out.txt", {"sort  "}, "in.txt", "out.txt", false},
        {"sort > out.txt < in.txt", {"sort  "}, "in.txt", "out.txt", false},
        // Delimiters after the operator are skipped; the name ends at one.
        {"x >,;= f.txt rest", {"x  rest"}, std::nullopt, "f.txt", false},
        // A name ends at the next operator.
        {"x >a<b|y", {"x ", "y"}, "b", "a", false},
        // The last of each kind wins, whichever stage it stands in.
        {"a > one | b > two", {"a  ", " b "}, std::nullopt, "two", false},
        {"a >> one | b > two | c", {"a  ", " b  ", " c"}, std::nullopt, "two", false},
        {"a < one | b < two", {"a  ", " b "}, "two", std::nullopt, false},
        // Quoted text is ordinary text; a quote in a name stays in it.
        {"echo \"a|b\" > \"x y\"", {"echo \"a|b\"  y\""}, std::nullopt, "\"x", false},
        {"echo \"open | to the end",
         {"echo \"open | to the end"},
         std::nullopt,
         std::nullopt,
         false},
        // An operator with no name gives an empty one.
        {"echo x >", {"echo x "}, std::nullopt, "", false},
        // ">>" is one operator up to the line's last character.
        {"echo x>>", {"echo x"}, std::nullopt, "", true},
        {"echo y>", {"echo y"}, std::nullopt, "", false},
        {"echo z >> ", {"echo z "}, std::nullopt, "", true},
        {"a | | b", {"a ", " ", " b"}, std::nullopt, std::nullopt, false},
        {"|", {"", ""}, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        redirection_plan p = split_redirections(c.line);
        EXPECT_EQ(p.stages, c.stages) << c.line;
        EXPECT_EQ(p.input, c.input) << c.line;
        EXPECT_EQ(p.output, c.output) << c.line;
        EXPECT_EQ(p.append, c.append) << c.line;
    }
}

TEST(split_redirections, a_nul_ends_the_line) {
    // The length 9 has to be given, since a view made from the bare literal would itself end at
    // the NUL. This way the "| b" behind the NUL is handed to the splitter, and the single stage
    // shows that it has no effect.
    redirection_plan p = split_redirections(std::string_view("a > f\0| b", 9));
    EXPECT_EQ(p.stages, std::vector<std::string>{"a "});
    EXPECT_EQ(p.output, "f");
}

class redirection : public ::testing::Test {
  protected:
    void run(std::string line) { shell::execute_line(sh, line, 1); }
    // Binary mode keeps the CR LF pairs the tests compare. A missing file also gives an empty
    // string, so an empty result alone does not prove that the file exists.
    std::string file(const std::string& name) {
        std::ifstream in(m.host(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Files whose name starts with CMD anywhere on C:.
    std::vector<std::string> temporary_files() {
        // The comparison is case-sensitive and takes directories as well, so a test that puts its
        // own CMD name on C: cannot expect an empty list.
        std::vector<std::string> found;
        for (auto& e : std::filesystem::recursive_directory_iterator(m.host(""))) {
            if (e.path().filename().string().starts_with("CMD")) found.push_back(e.path().string());
        }
        return found;
    }
    // Handles 0 and 1 are the console again and nothing is left saved.
    void expect_own_handles() {
        // An ASSERT leaves only this helper, not the test that called it, which goes on with its
        // next statement.
        for (uint16_t h : {0, 1}) {
            const auto info = sh.files().device_information(h);
            ASSERT_TRUE(info.ok()) << h;
            EXPECT_TRUE(info.value & platform::device_info::console_output) << h;
        }
        EXPECT_EQ(sh.saved_stdin, -1);
        EXPECT_EQ(sh.saved_stdout, -1);
        EXPECT_TRUE(sh.temp_files.empty());
        // A redirection or pipe file still open on one of these handles would answer here instead
        // of giving invalid_handle.
        for (uint16_t h : {3, 4, 5}) {
            EXPECT_EQ(sh.files().device_information(h).error, platform::dos_error::invalid_handle);
        }
    }

    // Has to stay before sh, whose initializer calls m.loaded(): members are initialized in the
    // order they are declared.
    shell_machine m;
    shell::shell_state& sh = m.loaded();
};

TEST_F(redirection, output_replaces_appends_and_creates) {
    // The old text is longer than the new one, so a write that did not cut the file first would
    // leave a tail behind "abc".
    m.put_file("F.TXT", "a much longer text than the new one\r\n");
    run("echo abc > f.txt");
    EXPECT_EQ(file("F.TXT"), "abc \r\n");
    run("echo def >> f.txt");
    EXPECT_EQ(file("F.TXT"), "abc \r\ndef \r\n");
    run("echo new >> new.txt");  // a long-name create keeps the name as typed
    EXPECT_EQ(file("new.txt"), "new \r\n");
    EXPECT_EQ(m.out(), "");
    expect_own_handles();
}

TEST_F(redirection, input_comes_from_the_file) {
    // The file is written in the console's active code page and the variable is compared in the
    // same one, so the Polish letters must come through byte for byte. The line end does not
    // become part of the value.
    m.put_file("IN.TXT", sh.machine.con().active_code_page().from_utf8("Zażółć\r\n"));
    run("set /p X=<in.txt");
    std::string name = "X";
    ASSERT_NE(shell::env_get(sh, name), nullptr);
    EXPECT_EQ(*shell::env_get(sh, name), sh.machine.con().active_code_page().from_utf8("Zażółć"));
    expect_own_handles();
}

TEST_F(redirection, a_pipe_feeds_each_stage_the_output_before_it_and_leaves_no_file) {
    run("echo first | set /p A= | set /p B=");
    // The second stage read the first one's line; its own output (the
    // prompt text, empty) went into the pipe, so the third read nothing.
    std::string name = "A";
    const std::string* a = shell::env_get(sh, name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a, "first ");
    EXPECT_TRUE(temporary_files().empty());
    expect_own_handles();
}

TEST_F(redirection, a_redirection_in_the_middle_of_a_pipe_takes_the_last_stage) {
    // The splitter gives the stages "echo one  " and " set /p A=" with out.txt as the output. The
    // first stage still writes into the pipe, so A gets "one" with both blanks, and out.txt
    // receives only the empty prompt of the last stage.
    run("echo one > out.txt | set /p A=");
    std::string name = "A";
    ASSERT_NE(shell::env_get(sh, name), nullptr);
    EXPECT_EQ(*shell::env_get(sh, name), "one  ");
    EXPECT_EQ(file("OUT.TXT"), "");
    expect_own_handles();
}

TEST_F(redirection, files_that_cannot_be_opened_are_reported_and_nothing_is_left) {
    std::filesystem::create_directory(m.host("DIR"));
    const struct {
        const char* line;
        const char* err;
    } cases[] = {
        {"echo x < nosuch.txt", "Nie można przekierować źródła z pliku 'nosuch.txt'.\n"},
        {"echo x >", "Nie można przekierować wyjścia do pliku ''.\n"},
        {"echo x > dir", "Nie można przekierować wyjścia do pliku 'dir'.\n"},
        {"echo x | echo y > nodir\\f.txt",
         "Nie można przekierować wyjścia do pliku 'nodir\\f.txt'.\n"},
    };
    for (const auto& c : cases) {
        // Each case compares the whole error text, so the message of the case before has to go
        // first.
        m.clear_output();
        run(c.line);
        EXPECT_EQ(m.err(), c.err) << c.line;
        EXPECT_TRUE(temporary_files().empty()) << c.line;
        expect_own_handles();
    }
}

TEST_F(redirection, device_names_may_end_in_a_colon) {
    run("echo gone > nul:");
    run("echo gone > NUL");
    EXPECT_EQ(m.out(), "");
    EXPECT_FALSE(std::filesystem::exists(m.host("NUL")));
    run("echo shown > con:");
    // The console text has a bare line feed where the redirected files hold CR LF.
    EXPECT_EQ(m.out(), "shown \n");
    expect_own_handles();
}

TEST_F(redirection, an_abort_in_a_stage_cleans_up_too) {
    // Makes a stage end by an exception instead of a normal return, by changing the record it is
    // given in place.
    struct failing_extension : platform::installable_command_extension {
        uint8_t query(platform::installable_command_record& r) override {
            r[0] = 0;  // the damaged record makes the shell give up
            return 0;
        }
        void execute(platform::installable_command_record&) override {}
    } extension;
    m.machine().mux().installable_commands = &extension;
    // The exception passes through the code that holds the pipe and out.txt. Catching it here lets
    // the checks below see what that code has put back on its way out.
    EXPECT_THROW(run("echo x | echo y > out.txt"), shell::shell_abort);
    // The extension is a local object, so the machine must not keep its address after this test.
    // It would also damage the record for later commands.
    m.machine().mux().installable_commands = nullptr;
    EXPECT_TRUE(temporary_files().empty());
    expect_own_handles();
}

class temp_files : public redirection {
  protected:
    // Goes through the shell's own SET command, so the variables are stored as they would be for a
    // typed line.
    void set(const std::string& name, const std::string& value) {
        std::string line = "set " + name + "=" + value;
        run(line);
    }
};

// TEMP is looked at first, but its folder is missing, so TMP takes over. CMD0 is taken there,
// which gives CMD1, and as that name is still in use, the second call moves on to CMD2.
TEST_F(temp_files, the_first_usable_folder_takes_the_next_free_number) {
    std::filesystem::create_directories(m.host("T2"));
    m.put_file("T2/CMD0", "taken");
    set("TEMP", "C:\\NOSUCH");
    set("TMP", "C:\\T2");
    auto name = shell::temp_file_name(sh);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "C:\\T2\\CMD1");
    EXPECT_EQ(file("T2/CMD0"), "taken");
    EXPECT_EQ(file("T2/CMD1"), "");
    auto next = shell::temp_file_name(sh);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, "C:\\T2\\CMD2");
    shell::remove_temp_file(sh, *name);
    shell::remove_temp_file(sh, *next);
    EXPECT_TRUE(sh.temp_files.empty());
    EXPECT_FALSE(std::filesystem::exists(m.host("T2/CMD1")));
}

TEST_F(temp_files, without_variables_the_fixed_folders_are_tried) {
    // \TEMP and \TMP are missing, so the current directory takes it.
    auto here = shell::temp_file_name(sh);
    ASSERT_TRUE(here);
    EXPECT_EQ(*here, "C:\\CMD0");
    // Once the folder exists it comes before the current directory. Its number starts at 0 again
    // although C:\CMD0 is still in use, so numbers are counted for each folder by itself.
    std::filesystem::create_directories(m.host("TMP"));
    auto tmp = shell::temp_file_name(sh);
    ASSERT_TRUE(tmp);
    EXPECT_EQ(*tmp, "C:\\TMP\\CMD0");
    shell::remove_temp_file(sh, *here);
    shell::remove_temp_file(sh, *tmp);
}

TEST(temp_file_name, no_usable_folder_prints_message_7) {
    // The current drive and the boot drive C: are write-protected; with no
    // critical-error handler the refusals fail quietly.
    shell_test::drive_table_machine m({{'C', false, true}}, {"TEMP=Z:\\", "TMP=Q:\\"});
    m.machine().vectors().set(platform::vector::critical_error, nullptr);
    EXPECT_FALSE(shell::temp_file_name(m.state()));
    EXPECT_EQ(m.err(), "Nie można utworzyć pliku tymczasowego\n");
}

TEST_F(temp_files, set_e_takes_the_first_line_of_a_commands_output) {
    // ECHO drops one blank after its name and prints the second, so the value begins with a blank.
    // The line end is left out of it.
    run("set /e X=echo  two words");
    std::string name = "X";
    ASSERT_NE(shell::env_get(sh, name), nullptr);
    EXPECT_EQ(*shell::env_get(sh, name), " two words");
    // X still holds the value from above, which is what makes its removal visible.
    run("set /e X=rem");
    EXPECT_EQ(shell::env_get(sh, name), nullptr);  // no output: the variable goes
    EXPECT_TRUE(temporary_files().empty());
    expect_own_handles();
}

}  // namespace
