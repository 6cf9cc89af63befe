// Starting programs: the PATH candidate rules, the search order, what a
// start turns into ERRORLEVEL, drive changes, CMDLINE and the Ctrl-Break
// vector around a child.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/core/dispatch.h"
#include "shell/core/find_program.h"
#include "shell/messages/catalogue.h"
#include "shell/resident/resident.h"
#include "shell/state/environment.h"
#include "shell/state/shell_state.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shell::program_candidates;
using shell_test::shell_machine;

std::vector<std::string> with_extensions(const std::string& base) {
    return {base + ".COM", base + ".EXE", base + ".BAT"};
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(program_candidates, own_location_first_then_each_path_element) {
    const std::string long_name(259, 'n');
    const struct {
        std::string name;
        std::optional<std::string> path;
        std::vector<std::string> candidates;
    } cases[] = {
        {"prog", "C:\\BIN;Z:\\",
         joined({with_extensions("prog"), with_extensions("C:\\BIN\\prog"),
                 with_extensions("Z:\\prog")})},
        {"prog", std::nullopt, with_extensions("prog")},
        // An extension is tried as it is, wherever it is looked for.
        {"prog.exe", "C:\\BIN", {"prog.exe", "C:\\BIN\\prog.exe"}},
        {"prog.", "C:\\BIN", {"prog.", "C:\\BIN\\prog."}},
        // Only the last component's dot makes an extension.
        {"a.b\\prog", std::nullopt, with_extensions("a.b\\prog")},
        // A drive or a leading (back)slash: only where it says.
        {"\\tools\\prog", "C:\\BIN", with_extensions("\\tools\\prog")},
        {"/tools/prog", "C:\\BIN", with_extensions("/tools/prog")},
        {"D:prog", "C:\\BIN", with_extensions("D:prog")},
        {"tools\\prog", "C:\\BIN",
         joined({with_extensions("tools\\prog"), with_extensions("C:\\BIN\\tools\\prog")})},
        // Empty elements are skipped; a separator is added only when needed.
        {"p", ";;C:\\BIN;", joined({with_extensions("p"), with_extensions("C:\\BIN\\p")})},
        {"p", "C:\\BIN\\;D:;E:/",
         joined({with_extensions("p"), with_extensions("C:\\BIN\\p"), with_extensions("D:p"),
                 with_extensions("E:/p")})},
        // The 266-byte area: an element too long for it is skipped.
        {long_name, "C:\\X;" + std::string(3, 'y'), with_extensions(long_name)},
        {std::string(255, 'n'), "C:\\X;" + std::string(7, 'y'),
         joined({with_extensions(std::string(255, 'n')),
                 with_extensions("C:\\X\\" + std::string(255, 'n'))})},
        {long_name + "n", "C:\\BIN", {}},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> path;
        if (c.path) path = *c.path;
        EXPECT_EQ(program_candidates(c.name, path), c.candidates)
            << c.name << " / " << c.path.value_or("(none)");
    }
}

class programs : public ::testing::Test {
  protected:
    // A host script on C: that ends with `exit`.
    void script(const std::string& relative, const std::string& body) {
        m.put_file(relative, "#!/bin/sh\n" + body + "\n");
        fs::permissions(m.host(relative), fs::perms::owner_all);
    }
    void run(std::string line) { shell::execute_line(sh, line, 1); }
    std::optional<std::string> variable(std::string name) {
        const std::string* v = shell::env_get(sh, name);
        return v ? std::optional<std::string>(*v) : std::nullopt;
    }
    void set_path(const std::string& value) { run("set PATH=" + value); }

    shell_machine m;
    shell::shell_state& sh = m.loaded();
};

TEST_F(programs, the_exit_code_becomes_errorlevel) {
    for (int code : {0, 3, 255}) {
        script("PROG.COM", "exit " + std::to_string(code));
        sh.errorlevel = 77;
        run("prog");
        EXPECT_EQ(sh.errorlevel, code);
        EXPECT_EQ(sh.exit_reason, 0);
    }
}

TEST_F(programs, the_search_takes_the_first_candidate_found) {
    fs::create_directories(m.host("BIN/TOOLS"));
    script("PROG.COM", "exit 1");
    script("PROG.EXE", "exit 2");
    script("ONLY.EXE", "exit 3");
    script("BIN/ONLY.COM", "exit 4");
    script("BIN/TOOLS/DEEP.COM", "exit 5");
    set_path(";;C:\\BIN;");
    const struct {
        const char* line;
        int errorlevel;
    } cases[] = {
        {"prog", 1},           // .COM before .EXE
        {"prog.exe", 2},       // as given
        {"only", 3},           // the current directory before PATH
        {"tools\\deep", 5},    // a relative path below a PATH element
        {"c:\\bin\\only", 4},  // where it says
        {"\"prog.exe\"", 2},   // quotes are not part of the name
    };
    for (const auto& c : cases) {
        sh.errorlevel = 99;
        run(c.line);
        EXPECT_EQ(sh.errorlevel, c.errorlevel) << c.line;
    }
    EXPECT_EQ(m.err(), "");
}

TEST_F(programs, what_cannot_be_a_program_is_a_bad_command_and_errorlevel_stays) {
    fs::create_directories(m.host("BIN/TOOLS"));
    script("BIN/TOOLS/DEEP.COM", "exit 5");
    m.put_file("NOTE.TXT", "text");
    set_path("C:\\BIN");
    const struct {
        const char* line;
        const char* word;
    } cases[] = {
        {"nosuch", "nosuch"},
        {"pr?g", "pr?g"},
        {"x*.com", "x*.com"},
        {"note.txt", "note.txt"},
        {"\\tools\\deep", "\\tools\\deep"},
        {"c:\\", "c:\\"},
        {"1:", "1:"},
    };
    for (const auto& c : cases) {
        m.clear_output();
        sh.errorlevel = 42;
        run(c.line);
        EXPECT_EQ(m.err(), std::string("Złe polecenie lub nazwa pliku - \"") + c.word + "\".\n")
            << c.line;
        EXPECT_EQ(sh.errorlevel, 42) << c.line;
    }
}

TEST_F(programs, a_batch_file_found_goes_to_the_batch_engine) {
    // The current directory is searched completely before PATH: its .BAT
    // wins over an .EXE on PATH.
    fs::create_directories(m.host("BIN"));
    m.put_file("GO.BAT", "@echo batch %1\r\n");
    script("BIN/GO.EXE", "exit 9");
    set_path("C:\\BIN");
    sh.errorlevel = 0;
    shell::process_input(sh, 1, std::string("go one"));
    EXPECT_EQ(m.out(), "batch one\n");
    EXPECT_EQ(sh.errorlevel, 0);
}

TEST_F(programs, a_start_that_fails_sets_errorlevel_to_the_dos_error) {
    // A host script without its run bit is not meant to run.
    m.put_file("PLAIN.COM", "#!/bin/sh\nexit 0\n");
    script("OK.COM", "exit 0");
    run("plain");
    EXPECT_EQ(sh.errorlevel, 11);
    EXPECT_EQ(sh.exit_reason, -1);

    for (;;) {
        auto largest = sh.mem().allocate(0xFFFF);
        if (largest.value == 0 || !sh.mem().allocate(largest.value).ok()) break;
    }
    run("ok");
    EXPECT_EQ(sh.errorlevel, 8);
    EXPECT_EQ(m.err(), "");
}

TEST_F(programs, show_exit_code_reports_every_end) {
    sh.show_exit_code = 1;
    script("THREE.COM", "exit 3");
    m.put_file("PLAIN.COM", "#!/bin/sh\n");
    run("three");
    run("plain");
    EXPECT_EQ(m.out(),
              "Exit code (ERRORLEVEL): 3, reason: 0 (zakończono poprawnie)\n"
              "Exit code (ERRORLEVEL): 11, reason: 65535 (DOS API error)\n");
}

TEST_F(programs, ctrl_break_ends_the_child_and_gives_errorlevel_95) {
    // Killed by Ctrl-C.
    script("STOPPED.COM", "kill -INT $$");
    sh.break_count = 0;
    run("stopped");
    EXPECT_EQ(sh.errorlevel, 95);
    EXPECT_EQ(sh.exit_reason, 1);
    EXPECT_EQ(sh.break_count, 1);
    // One that lives through the Ctrl-C its whole group got handled it
    // itself: its own code, and no break left for the shell.
    for (const char* code : {"0", "4"}) {
        script("STOPPED.COM",
               std::string("trap : INT\nkill -INT $PPID\nkill -INT $$\nexit ") + code);
        sh.break_count = 0;
        run("stopped");
        EXPECT_EQ(sh.errorlevel, std::stoi(code));
        EXPECT_EQ(sh.exit_reason, 0);
        EXPECT_EQ(sh.break_count, 0);
    }
    // Between programs Ctrl-Break only counts again.
    EXPECT_EQ(sh.machine.vectors().get(platform::vector::ctrl_break), &sh.resident->shell_break);
}

TEST_F(programs, a_long_argument_text_travels_in_cmdline_for_the_run_only) {
    const std::string args(140, 'x');
    shell::env_relocate(sh, 0, 0x1B, 256);  // the room start-up makes
    script("SHOW.COM", "echo \"$CMDLINE\"\necho \"$1\"");
    run("show " + args + " > out.txt");
    EXPECT_EQ(m.out(), "");
    std::ifstream in(m.host("out.txt"), std::ios::binary);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "show " + args + " ");
    EXPECT_EQ(second, args);
    EXPECT_EQ(m.err(), "");
    EXPECT_FALSE(variable("CMDLINE"));
    run("show short > out.txt");
    EXPECT_FALSE(variable("CMDLINE"));
}

TEST_F(programs, the_catalogue_is_let_go_for_the_run_unless_kept) {
    script("OK.COM", "exit 0");
    shell::load_catalogue(sh);
    ASSERT_NE(sh.catalogue_segment, 0);
    sh.keep_messages = 1;
    run("ok");
    EXPECT_NE(sh.catalogue_segment, 0);
    sh.keep_messages = 0;
    run("ok");
    EXPECT_EQ(sh.catalogue_segment, 0);
}

TEST_F(programs, a_permanent_shell_takes_int_2e_when_it_is_free) {
    script("OK.COM", "exit 0");
    run("ok");
    EXPECT_TRUE(sh.machine.vectors().points_at_iret(platform::vector::command));
    sh.may_terminate = 0;
    run("ok");
    platform::registers r;
    sh.machine.vectors().raise(platform::vector::command, r);
    EXPECT_EQ(r.ax, 0xFFFF);
}

TEST_F(programs, a_drive_letter_and_colon_changes_the_drive) {
    run("z:");
    EXPECT_EQ(sh.files().current_drive(), 25);
    run("q:");
    EXPECT_EQ(sh.files().current_drive(), 25);
    EXPECT_EQ(m.err(), "Niepoprawny napęd Q:.\n");
    run("C:");
    EXPECT_EQ(sh.files().current_drive(), 2);
}

}  // namespace
