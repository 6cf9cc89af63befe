// The built COMMAND.COM run as a user runs it from a host shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shell_test::temp_folder;

// Starts the built shell as a real process and checks what a user would see: both output streams,
// the exit status and the files left behind. run_process forks, connects three pipes, feeds the
// input and collects the output until both streams close. Most tests make a temporary folder for
// C:, take their variables from environment_for with Z: on the folder of the shell, and search the
// output for expected lines. Line ends are reduced to \n in the collected output, while files are
// read raw.
struct process_result {
    std::string out, err;
    int status = -1;
};

// Runs a program with the given environment and standard input, collecting
// both output streams.
process_result run_process(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& input,
                           const fs::path& cwd) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    // Between fork and execve the child must not return into the test code, so each way out of
    // this branch is execve or _exit.
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its copy of in[1] above all: while a process holds the writing end
        // of its own standard input, it never sees the end of that input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> a, e;
        // execve takes pointers to non-const characters but does not change them. The pointers
        // refer to the caller's strings, which live until the call.
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        // No search through PATH takes place, so the first argument must be the path of the
        // program. The next line is reached only if the start failed.
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    // The parent gives up its copies of the child's ends. With out[1] or err[1] still open here,
    // the loop below would never read the end of a stream.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The input is written whole before any output is read, so it has to be short enough for the
    // pipe to take it.
    if (!input.empty()) {
        EXPECT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
    }
    // This is the end of input for the child; a shell reading its lines from the pipe stops there.
    close(in[1]);
    process_result r;
    // Both streams are watched together, since a child that fills one pipe while the parent waits
    // on the other would hang.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_streams = 2;
    // Ends when both streams are closed, or when neither has had anything for 20 seconds.
    while (open_streams > 0 && poll(fds, 2, 20000) > 0) {
        for (int i = 0; i < 2; ++i) {
            // A closed stream has its descriptor set to -1, which poll ignores. POLLHUP counts as
            // readable because data may still lie in the pipe after the writer has gone; read then
            // returns 0 once it is empty.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
                continue;
            }
            (i == 0 ? r.out : r.err).append(buf, size_t(n));
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = shell_test::replace_all(r.out, "\r\n", "\n");
    r.err = shell_test::replace_all(r.err, "\r\n", "\n");
    return r;
}

const fs::path built_shell = fs::path(BRANNIX_BIN_DIR) / "COMMAND.COM";

// This is the complete environment of the child, as execve passes nothing else on. The drive
// setting stands first, and one test replaces it through env[0]; others add variables at the end
// or the front.
std::vector<std::string> environment_for(const fs::path& c, const fs::path& z) {
    return {"BRANNIX_DRIVES=C=" + c.string() + ";Z=" + z.string() + ":ro", "HOME=/nonexistent",
            "GREETING=cześć"};
}

TEST(command_process, slash_c_echo_prints_polish_text_as_utf8) {
    temp_folder c;
    auto r = run_process({built_shell.string(), "/C", "echo", "Zażółć", "gęślą"},
                         environment_for(c.path(), BRANNIX_BIN_DIR), "", c.path());
    EXPECT_EQ(r.out, "Zażółć gęślą\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(command_process, host_variables_reach_the_dos_environment_but_settings_do_not) {
    temp_folder c;
    auto r = run_process({built_shell.string(), "/C", "set"},
                         environment_for(c.path(), BRANNIX_BIN_DIR), "", c.path());
    EXPECT_NE(r.out.find("GREETING=cześć\n"), std::string::npos) << r.out;
    // Z: is the folder the shell was started from, hence the path on that drive and not the host's
    // path.
    EXPECT_NE(r.out.find("COMSPEC=Z:\\COMMAND.COM\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("BRANNIX_"), std::string::npos) << r.out;
}

// A character of the host's arguments or variables that the code page
// lacks comes in as the stand-in a typed one gets: a '?' in its place
// would make DEL take every file for the one named.
TEST(command_process, characters_the_code_page_lacks_never_become_wildcards) {
    temp_folder c;
    std::ofstream(c.path() / "A.TXT") << "a";
    std::ofstream(c.path() / "B.TXT") << "b";
    auto env = environment_for(c.path(), BRANNIX_BIN_DIR);
    env.push_back("SAY=5€");
    auto r = run_process({built_shell.string(), "/C", "del", "€*.txt"}, env, "", c.path());
    EXPECT_TRUE(fs::exists(c.path() / "A.TXT") && fs::exists(c.path() / "B.TXT")) << r.out;
    r = run_process({built_shell.string(), "/C", "echo", "%SAY%", "€"}, env, "", c.path());
    EXPECT_EQ(r.out, "5_ _\n");
}

TEST(command_process, a_host_environment_beyond_dos_leaves_out_what_does_not_fit) {
    // More than a DOS environment can hold, in a variable of its own and
    // in the arguments (which come as CMDLINE): the shell still starts
    // with its catalogue and COMSPEC, and the smaller variables are there.
    temp_folder c;
    auto env = environment_for(c.path(), BRANNIX_BIN_DIR);
    // The oversized variable goes to the front, so the smaller ones after it show that leaving one
    // out does not end the import. They must also keep their order, GREETING directly before
    // AFTER.
    env.insert(env.begin(), "HUGE=" + std::string(70000, 'x'));
    env.push_back("AFTER=1");
    auto r = run_process({built_shell.string(), "/C", "set"}, env, "", c.path());
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("GREETING=cześć\nAFTER=1\n"), std::string::npos) << r.out.substr(0, 400);
    EXPECT_NE(r.out.find("COMSPEC=Z:\\COMMAND.COM\n"), std::string::npos) << r.out.substr(0, 400);
    EXPECT_EQ(r.out.find("HUGE="), std::string::npos);
    EXPECT_EQ(r.status, 0);

    r = run_process({built_shell.string(), "/C", "echo", "%COMSPEC%", std::string(70000, 'y')},
                    environment_for(c.path(), BRANNIX_BIN_DIR), "", c.path());
    EXPECT_EQ(r.err, "");
    // Just the beginning is compared: the variable is still expanded and the argument follows it,
    // while how much of the 70000 letters is printed stays open.
    EXPECT_TRUE(r.out.starts_with("Z:\\COMMAND.COM yyy")) << r.out.substr(0, 400);
}

TEST(command_process, help_option_prints_the_help_and_ends) {
    temp_folder c;
    auto r = run_process({built_shell.string(), "/?"}, environment_for(c.path(), BRANNIX_BIN_DIR),
                         "", c.path());
    EXPECT_TRUE(r.out.starts_with("Uruchamia nową kopię interpretra komend")) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST(command_process, lines_piped_into_the_shell_run_until_the_input_ends) {
    temp_folder c;
    auto r = run_process({built_shell.string()}, environment_for(c.path(), BRANNIX_BIN_DIR),
                         "set X=ąę\necho [%X%]\n", c.path());
    // The line read from the pipe appears after the prompt with %X% not yet expanded, then its
    // result, then the next prompt, at which the input ends.
    EXPECT_NE(r.out.find("C:\\>echo [%X%]\n[ąę]\nC:\\>"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST(command_process, a_critical_error_on_piped_input_takes_its_answer_and_reads_on) {
    temp_folder c, d;
    auto env = environment_for(c.path(), BRANNIX_BIN_DIR);
    // D: is read-only here, so the redirection in the first input line raises the critical error.
    env[0] = "BRANNIX_DRIVES=C=" + c.path().string() + ";D=" + d.path().string() +
             ":ro;Z=" + std::string(BRANNIX_BIN_DIR) + ":ro";
    auto r = run_process({built_shell.string()}, env,
                         "echo e > d:\\new.txt\r\necho after1\r\nexit\r\necho never\r\n", c.path());
    // The answer Z stands in none of the input lines, so it was not read from the pipe. The next
    // check shows that the following line was not used up by the question either.
    EXPECT_NE(r.err.find("(P)rzerwij, (I)gnoruj, p(O)nów, (Z)rezygnuj? Z\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("C:\\>echo after1\nafter1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("never"), std::string::npos) << "the shell ended at EXIT";
    EXPECT_FALSE(fs::exists(d.path() / "new.txt"));
}

// A file size limit stands in for a full disk: writes past it fall short.
TEST(command_process, output_lost_to_a_full_disk_is_reported_once_and_fails_the_command) {
    temp_folder c;
    // The long names make the listing well over 4096 bytes, enough to run into the limit.
    for (int i = 0; i < 200; ++i) {
        std::ofstream(c.path() / ("file_with_a_long_name_" + std::to_string(i) + ".txt"));
    }
    std::ofstream(c.path() / "BIG.TXT") << std::string(3000, 'x') << "\n" << std::string(3000, 'y');
    // ulimit -f counts blocks of 512 bytes, so 8 allows 4096. Ignoring XFSZ survives exec and
    // turns the signal that would kill the shell into a failed write. exec puts COMMAND.COM in the
    // place of sh, with the same streams and exit status.
    const std::string limited = "trap '' XFSZ; ulimit -f 8; exec " + built_shell.string();
    auto r = run_process({"/bin/sh", "-c", limited}, environment_for(c.path(), BRANNIX_BIN_DIR),
                         "dir /s > OLD.TXT\r\necho [%ERRORLEVEL%]\r\n"
                         "dir /s | set /p L=\r\necho [%ERRORLEVEL%] [%L%]\r\n"
                         "type BIG.TXT > TYPED.TXT\r\necho [%ERRORLEVEL%]\r\n",
                         c.path());
    const std::string lost = "Błąd zapisu u celu.\n";
    EXPECT_EQ(r.err, lost + lost + lost) << "once for each command";
    EXPECT_NE(r.out.find("C:\\>echo [%ERRORLEVEL%]\n[1]\n"), std::string::npos) << r.out;
    // L is still empty, so SET /P never stored a line from the listing that was cut short.
    EXPECT_NE(r.out.find("[1] []\n"), std::string::npos) << "the pipe stops at the lost stage";
    EXPECT_NE(r.out.find("C:\\>type BIG.TXT > TYPED.TXT\nC:\\>echo [%ERRORLEVEL%]\n[1]\n"),
              std::string::npos)
        << r.out;
    // Exactly 8 * 512 bytes: what fitted before the limit stays in the file. BIG.TXT has 6001
    // bytes and is cut at the same place.
    EXPECT_EQ(fs::file_size(c.path() / "OLD.TXT"), 4096u);
    EXPECT_EQ(fs::file_size(c.path() / "TYPED.TXT"), 4096u);
    for (const auto& e : fs::directory_iterator(c.path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with("CMD")) << e.path();
    }
}

// A copy of the shell whose appended blocks are damaged or missing.
fs::path damaged_copy(const fs::path& folder, size_t cut_bytes) {
    std::ifstream in(built_shell, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cut is taken from the end, where the catalogue lies, and must not exceed the size of the
    // file.
    bytes.resize(bytes.size() - cut_bytes);
    fs::path copy = folder / "COMMAND.COM";
    std::ofstream(copy, std::ios::binary) << bytes;
    // A newly written file has no execute permission, and execve would refuse to start it.
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
}

TEST(command_process, a_shell_without_its_catalogue_asks_then_gives_up_in_its_own_language) {
    // One byte spoils the trailer, 20 bytes remove its 16 and four bytes of the block before it,
    // and 5000 reach further back.
    for (size_t cut : {size_t(1), size_t(20), size_t(5000)}) {
        temp_folder c, z;
        fs::path copy = damaged_copy(z.path(), cut);
        // The empty input means that the question for the location meets the end of input at once,
        // which makes the shell give up.
        auto r = run_process({copy.string(), "/C", "echo", "x"},
                             environment_for(c.path(), z.path()), "", c.path());
        EXPECT_NE(r.out.find("Failed to load the strings resource into memory"), std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find("Plik wykonywalny Brannix nie został odnaleziony."), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("Zakańczanie w toku."), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 0);
    }
}

TEST(command_process, the_user_can_name_a_good_copy_at_the_location_question) {
    temp_folder c, z;
    fs::path copy = damaged_copy(z.path(), 1);
    fs::copy_file(built_shell, c.path() / "GOOD.COM");
    // An unknown command is used on purpose: its error text comes from the catalogue, so seeing it
    // proves that the messages were loaded from the file named in the input.
    auto r = run_process({copy.string(), "/C", "nosuch"}, environment_for(c.path(), z.path()),
                         "C:\\GOOD.COM\n", c.path());
    EXPECT_NE(r.err.find("Złe polecenie lub nazwa pliku - \"nosuch\"."), std::string::npos)
        << r.err;
}

// Two shells appending to one file at once keep every line whole: ">>"
// writes at the end at every write, and a line goes out in one write.
TEST(command_process, two_shells_appending_to_one_file_keep_every_line) {
    temp_folder c;
    std::ofstream(c.path() / "APP.BAT")
        << "@echo off\r\nfor %%i in (1 2 3 4 5 6 7 8 9 10) do for %%j in (1 2 3 4 5 6 7 8 9 "
           "10 11 12 13 14 15 16 17 18 19 20) do echo %1 %%i %%j>> log.txt\r\n";
    // run_process waits for its shell to end, so the second run needs a process of its own for the
    // two to write at the same time.
    pid_t other = fork();
    if (other == 0) {
        run_process({built_shell.string(), "/C", "app", "B"},
                    environment_for(c.path(), BRANNIX_BIN_DIR), "", c.path());
        // Leaves without returning to the test framework, which would otherwise run on in this
        // copy of the process as well.
        _exit(0);
    }
    run_process({built_shell.string(), "/C", "app", "A"},
                environment_for(c.path(), BRANNIX_BIN_DIR), "", c.path());
    int status = 0;
    // The log is read after both shells are done: the run above has returned and the forked one is
    // awaited here.
    waitpid(other, &status, 0);
    std::ifstream log(c.path() / "log.txt", std::ios::binary);
    int whole[2] = {0, 0}, lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
        // getline removes the \n, so a whole line still ends in \r. A second A or B further on
        // would mean that two lines ran into each other.
        if (line.size() >= 2 && line.back() == '\r' && (line[0] == 'A' || line[0] == 'B') &&
            line.find_first_of("AB", 1) == std::string::npos) {
            ++whole[line[0] - 'A'];
        }
    }
    // Each shell writes 10 * 20 = 200 lines, 400 together; a smaller number means that one shell
    // wrote over the other's lines.
    EXPECT_EQ(lines, 400);
    EXPECT_EQ(whole[0], 200);
    EXPECT_EQ(whole[1], 200);
}

// A child shell whose standard output the parent sent to a file writes
// what it sends to CON by name on the parent's console, not into the file.
TEST(command_process, a_child_shell_writes_to_con_on_the_parents_console) {
    temp_folder c;
    std::ofstream(c.path() / "INNER.BAT", std::ios::binary)
        << "@echo to the console > con\r\n@echo to the file\r\n";
    // The > is an argument like the others, with no host shell to act on it; the outer COMMAND.COM
    // makes the redirection for the inner one.
    auto r = run_process({built_shell.string(), "/C", "command", "/c", "inner", ">", "out.txt"},
                         environment_for(c.path(), BRANNIX_BIN_DIR), "", c.path());
    // The space before > belongs to the text that ECHO prints, so it is expected here.
    EXPECT_EQ(r.out, "to the console \n");
    std::ifstream out(c.path() / "out.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "to the file\r\n");
    EXPECT_EQ(r.status, 0);
}

// A DOS program starting others: a DOS child nested on the same processor,
// a host program, and a second shell as a host child, each with its return
// code back in the DOS program.
TEST(command_process, a_dos_program_starts_a_dos_child_a_host_program_and_a_second_shell) {
    temp_folder c;
    for (const char* name : {"EXEC.COM", "HELLO.COM"}) {
        fs::copy_file(fs::path(BRANNIX_DOS_PROGRAMS_DIR) / name, c.path() / name);
    }
    // The script prints its arguments and ends with 4, a value that can be told from the 0 of the
    // other two children. It uses built-in commands alone and so needs no PATH.
    std::ofstream(c.path() / "HOST.SH") << "#!/bin/sh\necho host \"$@\"\nexit 4\n";
    fs::permissions(c.path() / "HOST.SH", fs::perms::owner_all);
    std::ofstream(c.path() / "GO.BAT", std::ios::binary)
        << "@echo off\r\nexec C:\\HELLO.COM\r\nexec C:\\HOST.SH a b\r\n"
           "exec Z:\\COMMAND.COM /C echo inner\r\necho %ERRORLEVEL%\r\n";
    auto r = run_process({built_shell.string(), "/C", "go"},
                         environment_for(c.path(), BRANNIX_BIN_DIR), "", c.path());
    // After each child EXEC.COM prints a pair in brackets whose first number is the return code, 4
    // for the script. The last 0 is the ERRORLEVEL that EXEC.COM itself leaves to the batch file.
    EXPECT_EQ(r.out, "Hello from a DOS program\n[0 0]\nhost a b\n[4 0]\ninner\n[0 0]\n0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
