// The built COMMAND.COM starting host programs as a user sees it from a
// host shell: scripts with arguments and exit codes, a host sort in a
// pipe, the critical-error prompt answered after it appears, and Ctrl-C
// typed at a real terminal (tmux) while a child runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "shell_fixture.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;
using shell_test::temp_folder;

const fs::path built_shell = fs::path(BRANNIX_BIN_DIR) / "COMMAND.COM";
constexpr auto patience = std::chrono::seconds(20);

// COMMAND.COM on pipes, fed and read while it runs.
class shell_process {
  public:
    shell_process(const std::vector<std::string>& args, const std::string& drives,
                  const fs::path& cwd) {
        int in[2], to_out[2], to_err[2];
        if (pipe(in) != 0 || pipe(to_out) != 0 || pipe(to_err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(to_out[1], 1);
            dup2(to_err[1], 2);
            for (int fd : {in[0], in[1], to_out[0], to_out[1], to_err[0], to_err[1]}) close(fd);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            std::vector<std::string> env = {"BRANNIX_DRIVES=" + drives, "HOME=/nonexistent",
                                            "PATH=/usr/bin:/bin"};
            std::vector<char*> a, e;
            a.push_back(const_cast<char*>(built_shell.c_str()));
            for (const auto& s : args) a.push_back(const_cast<char*>(s.c_str()));
            a.push_back(nullptr);
            for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
            e.push_back(nullptr);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
        close(in[0]);
        close(to_out[1]);
        close(to_err[1]);
        in_ = in[1];
        out_ = to_out[0];
        err_ = to_err[0];
    }
    ~shell_process() {
        for (int fd : {in_, out_, err_})
            if (fd >= 0) close(fd);
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void send(const std::string& text) {
        ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size()));
    }
    // As `send`, where the shell may already have ended.
    void try_send(const std::string& text) {
        if (write(in_, text.data(), text.size()) < 0) return;
    }
    void signal(int number) { ::kill(pid_, number); }
    void close_input() {
        close(in_);
        in_ = -1;
    }
    // Reads until the error stream holds `text` `count` times; false when
    // it never did.
    bool wait_for_error(const std::string& text, size_t count = 1,
                        std::chrono::milliseconds within = patience) {
        return wait_for(err, text, count, within);
    }
    bool wait_for_output(const std::string& text, size_t count = 1,
                         std::chrono::milliseconds within = patience) {
        return wait_for(out, text, count, within);
    }
    // The process has not ended.
    bool running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }
    static size_t occurrences(const std::string& in, const std::string& text) {
        size_t n = 0;
        for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++n;
        return n;
    }
    // Types the answer to a critical-error prompt. The prompt drops keys
    // typed before it reads, so the key goes again until the prompt has
    // taken one (its line ends) or the shell has ended.
    bool answer(const std::string& key, size_t answered_before) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            send(key);
            if (wait_for_error("? \n\r", answered_before + 1, std::chrono::milliseconds(200))) {
                return true;
            }
            if (out_ < 0 && err_ < 0) return true;
        }
        return false;
    }
    // Reads both streams to their end and returns the exit status.
    int finish() {
        const auto until = std::chrono::steady_clock::now() + patience;
        while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < until) read_some(100);
        int st = 0;
        waitpid(pid_, &st, 0);
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000;
        return status_;
    }

    std::string out, err;

  private:
    bool wait_for(const std::string& stream, const std::string& text, size_t count,
                  std::chrono::milliseconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        while (occurrences(stream, text) < count) {
            if (std::chrono::steady_clock::now() > until || !read_some(50)) return false;
        }
        return true;
    }
    bool read_some(int timeout_ms) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, timeout_ms) < 0) return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                (i == 0 ? out_ : err_) = -1;
                continue;
            }
            (i == 0 ? out : err).append(buf, size_t(n));
        }
        return out_ >= 0 || err_ >= 0;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    int status_ = -1;
};

void script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

std::string drives_for(const fs::path& c) {
    return "C=" + c.string() + ";Z=" + std::string(BRANNIX_BIN_DIR) + ":ro;A=:nodisk";
}

TEST(program_process, scripts_get_their_arguments_and_leave_their_exit_code) {
    temp_folder c;
    script(c.path() / "SHOW.COM", "for a in \"$@\"; do echo \"[$a]\"; done\nexit 3");
    shell_process p({}, drives_for(c.path()), c.path());
    p.send("show one \"two  words\" ż\necho %ERRORLEVEL%\n");
    p.close_input();
    EXPECT_EQ(p.finish(), 0);
    EXPECT_NE(p.out.find("C:\\>show one \"two  words\" ż\r\n[one]\n[two  words]\n[ż]\n"
                         "C:\\>echo %ERRORLEVEL%\r\n3\r\n"),
              std::string::npos)
        << p.out;
}

// ">>" writes at the end of the file as it is at each write: a program
// that appends to the file itself before it writes its output loses
// neither.
TEST(program_process, appended_output_goes_to_the_end_at_every_write) {
    temp_folder c;
    std::ofstream(c.path() / "LOG.TXT") << "start\n";
    script(c.path() / "BOTH.COM", "echo own >> LOG.TXT\necho output");
    shell_process p({"/C", "both >> log.txt"}, drives_for(c.path()), c.path());
    p.close_input();
    EXPECT_EQ(p.finish(), 0);
    std::ifstream in(c.path() / "LOG.TXT");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(log, "start\nown\noutput\n");
}

TEST(program_process, a_host_sort_on_a_drive_sorts_a_pipe_and_no_file_is_left) {
    temp_folder c;
    fs::create_directories(c.path() / "BIN");
    fs::copy_file("/usr/bin/sort", c.path() / "BIN" / "SORT.EXE");
    shell_process p({}, drives_for(c.path()), c.path());
    p.send("set PATH=C:\\BIN;Z:\\\necho b | sort\necho c | sort | sort > out.txt\n");
    p.close_input();
    EXPECT_EQ(p.finish(), 0);
    EXPECT_NE(p.out.find("C:\\>echo b | sort\r\nb \r\n"), std::string::npos) << p.out;
    std::ifstream in(c.path() / "out.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "c \r");
    for (const auto& e : fs::directory_iterator(c.path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with("CMD")) << e.path();
    }
    EXPECT_EQ(p.err, "");
}

// A program that stays resident holding all memory while the shell is
// swapped out leaves no block for the shell to come back into: the resident part says
// so and ends the shell with 255; a permanent shell refuses to end and
// halts until the host ends it.
TEST(program_process, a_failed_swap_in_ends_the_shell_and_halts_a_permanent_one) {
    temp_folder c;
    fs::copy_file(fs::path(BRANNIX_DOS_PROGRAMS_DIR) / "HOG.COM", c.path() / "HOG.COM");
    const std::string failed = "\r\n\nBrannix: XMSSwap-In: Memory allocation error";
    {
        shell_process p({"/C", "hog", "keep"}, drives_for(c.path()), c.path());
        EXPECT_EQ(p.finish(), 255);
        EXPECT_TRUE(p.out.ends_with(" KiB\r\n" + failed + "\r\n")) << p.out;
        EXPECT_EQ(p.err, "");
    }
    shell_process p({"/P", "/D"}, drives_for(c.path()), c.path());
    p.send("hog keep\n");
    ASSERT_TRUE(p.wait_for_output("System halted ... reboot or power off now")) << p.out;
    EXPECT_NE(p.out.find(failed + "\r\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("Cannot terminate permanent Brannix instance\r\nSystem halted"),
              std::string::npos)
        << p.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(p.running());
}

// tmux gives the shell a real terminal: Ctrl-C there reaches the child,
// not the shell, which carries on with ERRORLEVEL 95.
using shell_test::tmux_session;

TEST(program_process, ctrl_c_at_the_terminal_ends_the_child_not_the_shell) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    temp_folder c;
    script(c.path() / "LONG.COM", "echo started\nsleep 60\necho finished");
    tmux_session t("cd " + c.path().string() + " && BRANNIX_DRIVES=\"" + drives_for(c.path()) +
                   "\" " + built_shell.string() + " /K rem");
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_for("C:\\>")) << t.screen();
    t.keys("long Enter");
    ASSERT_TRUE(t.wait_for("started")) << t.screen();
    t.keys("C-c");
    ASSERT_TRUE(t.wait_for("C:\\>\n")) << t.screen();
    t.keys("'echo [%ERRORLEVEL%]' Enter");
    EXPECT_TRUE(t.wait_for("[95]")) << t.screen();
    EXPECT_EQ(t.screen().find("finished"), std::string::npos) << t.screen();
}

// On a terminal the critical-error prompt waits for the key typed after it
// appears: Fail, Retry (the prompt again), Abort (the shell ends with 255).
TEST(program_process, the_critical_error_prompt_waits_for_its_answer_on_a_terminal) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    // The screen as tmux shows it, trailing blanks cut.
    const std::string prompt =
        "napęd nie jest gotowy\n(P)rzerwij, (I)gnoruj, p(O)nów, (Z)rezygnuj?";
    const struct {
        std::vector<std::string> keys;
        const char* after;  // what the screen then shows
    } cases[] = {
        {{"z"}, "Nie można przekierować wyjścia do pliku 'A:\\F.TXT'."},
        {{"o", "Z"}, "Nie można przekierować wyjścia do pliku 'A:\\F.TXT'."},
        {{"p"}, "status 255"},
    };
    for (const auto& c : cases) {
        temp_folder folder;
        tmux_session t("cd " + folder.path().string() + " && BRANNIX_DRIVES=\"" +
                       drives_for(folder.path()) + "\" " + built_shell.string() +
                       " /K rem; echo status $?; sleep 60");
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.wait_for("C:\\>")) << t.screen();
        t.keys("'echo x > A:\\F.TXT' Enter");
        for (size_t k = 0; k < c.keys.size(); ++k) {
            ASSERT_TRUE(t.wait_for(
                k == 0 ? prompt : prompt + "\nBłąd odczyt z dysku A: dane obszar: " + prompt))
                << t.screen();
            t.keys(c.keys[k]);
        }
        EXPECT_TRUE(t.wait_for(c.after)) << t.screen();
        EXPECT_FALSE(fs::exists(folder.path() / "F.TXT"));
    }
}

// A second shell takes the Ctrl-C typed at its prompt for itself: it ends
// with 0 after EXIT, and its parent is left no break to count.
TEST(program_process, ctrl_c_in_a_second_shell_stays_with_it) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    temp_folder c;
    script(c.path() / "THREE.COM", "exit 3");
    fs::create_directories(c.path() / "SUB1");
    std::ofstream(c.path() / "SUB1" / "S1.TXT") << "x";
    tmux_session t("cd " + c.path().string() + " && BRANNIX_DRIVES=\"" + drives_for(c.path()) +
                   "\" " + built_shell.string() + " /K rem");
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_for("C:\\>")) << t.screen();
    t.keys("three Enter");
    t.keys("command Enter");
    ASSERT_TRUE(t.wait_for("]\nC:\\>")) << t.screen();
    t.keys("'echo typing'");
    t.keys("C-c");
    t.keys("exit Enter");
    t.keys("'echo [%ERRORLEVEL%]' Enter");
    ASSERT_TRUE(t.wait_for("[0]")) << t.screen();
    t.keys("'dir /b sub1' Enter");
    EXPECT_TRUE(t.wait_for("S1.TXT")) << t.screen();
}

// A setting that cannot be used stops either program with one line on
// standard error and status 2, before anything reaches the terminal.
TEST(program_process, a_setting_that_cannot_be_used_stops_the_program_with_status_2) {
    temp_folder c;
    const fs::path out = c.path() / "out", err = c.path() / "err";
    for (const std::string program : {"COMMAND.COM /C echo started", "TARROW.EXE search x"}) {
        const std::string line = "cd " + c.path().string() +
                                 " && env -i PATH=/usr/bin:/bin BRANNIX_COUNTRY=999 " +
                                 (fs::path(BRANNIX_BIN_DIR) / program).string() + " >" +
                                 out.string() + " 2>" + err.string() + " </dev/null";
        const int status = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << program;
        EXPECT_EQ(WEXITSTATUS(status), 2) << program;
        std::ifstream o(out), e(err);
        const std::string printed((std::istreambuf_iterator<char>(o)), {});
        const std::string complaint((std::istreambuf_iterator<char>(e)), {});
        EXPECT_EQ(printed, "") << program;
        EXPECT_EQ(complaint, program.substr(0, program.find(' ')) +
                                 ": BRANNIX_COUNTRY=999: allowed: 1, 46, 48, 90 or 386\n");
    }
}

// Ended by the host in the middle of a pipe, the shell removes its
// temporary files, ends the program it waits for and ends by the signal.
// With commands on piped input the terminal's Ctrl-C arrives as SIGINT: a
// DOS program looping on the emulated processor takes it as its Ctrl-C and
// ends, and the shell reads on.
TEST(program_process, the_interrupt_signal_ends_a_dos_program_not_the_shell) {
    temp_folder c;
    // SPIN.COM says so once it runs (what it wrote reaches the pipe while it
    // still computes), then loops without calling DOS:
    //   mov dx, said / mov ah, 09h / int 21h / spin: jmp spin / said db '...$'
    const std::string spin = "\xBA\x09\x01\xB4\x09\xCD\x21\xEB\xFEspinning\r\n$";
    std::ofstream(c.path() / "SPIN.COM", std::ios::binary) << spin;
    shell_process sh({}, drives_for(c.path()), c.path());
    sh.send("spin\r\n");
    ASSERT_TRUE(sh.wait_for_output("spinning")) << sh.out;
    sh.signal(SIGINT);
    ASSERT_TRUE(sh.wait_for_output("^C")) << sh.out;
    ASSERT_TRUE(sh.running()) << "the signal ended the shell";
    sh.send("echo [%ERRORLEVEL%]\r\nexit\r\n");
    EXPECT_EQ(sh.finish(), 0);
    EXPECT_NE(sh.out.find("[95]"), std::string::npos) << sh.out;
}

TEST(program_process, sigterm_or_sighup_in_a_pipe_leaves_no_temporary_file) {
    for (int number : {SIGTERM, SIGHUP}) {
        temp_folder c;
        script(c.path() / "SLOW.COM", "echo $$ > pid.txt\necho started >&2\nexec sleep 30");
        shell_process sh({"/C", "slow | sort"}, drives_for(c.path()), c.path());
        ASSERT_TRUE(sh.wait_for_error("started")) << sh.err;
        bool made = false;
        for (const auto& e : fs::directory_iterator(c.path()))
            made = made || e.path().filename().string().starts_with("CMD");
        EXPECT_TRUE(made) << "the pipe's file";
        sh.signal(number);
        EXPECT_EQ(sh.finish(), 1000) << number;  // ended by the signal
        // The program it waited for went with it.
        pid_t child = 0;
        std::ifstream(c.path() / "pid.txt") >> child;
        ASSERT_GT(child, 0);
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            // Gone, or a zombie that nobody reaps in a container.
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string pid_field, name, state;
            gone = !(stat >> pid_field >> name >> state) || state == "Z";
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(gone);
        for (const auto& e : fs::directory_iterator(c.path()))
            EXPECT_FALSE(e.path().filename().string().starts_with("CMD")) << e.path();
    }
}

}  // namespace

// Code of any bytes whatever ends with a message, or at Ctrl-C where it
// loops, and the shell goes on: the 77 bytes that once ended the shell
// inside the processor, then a few hundred programs of random bytes (a
// fixed seed), each run by a shell of its own with its input from NUL.
TEST(program_process, programs_of_any_bytes_end_and_the_shell_goes_on) {
    temp_folder c;
    const fs::path programs = c.path() / "programs", work = c.path() / "work";
    fs::create_directories(programs);
    fs::create_directories(work);
    const std::string hostile_hex =
        "ffd99b538d449da7b9609e6f33ff6f79a323aa8e3bcb07c8bea4b93860fb026268f1c83df128bb98a5d3"
        "2b80abd24dded947f4fb3c0cce074f5ea2131f80e3cc47961b42ebc464b8d2517b4e5b";
    std::string hostile;
    for (size_t i = 0; i < hostile_hex.size(); i += 2) {
        hostile += char(std::stoi(hostile_hex.substr(i, 2), nullptr, 16));
    }
    ASSERT_EQ(hostile.size(), 77u);
    std::ofstream(programs / "HOSTILE.COM", std::ios::binary) << hostile;
    std::vector<std::string> names{"HOSTILE"};
    std::mt19937 random(19);
    for (int i = 0; i < 300; ++i) {
        std::string bytes(1 + random() % 256, '\0');
        for (char& b : bytes) b = char(random());
        char name[16];
        std::snprintf(name, sizeof name, "R%03d", i);
        std::ofstream(programs / (std::string(name) + ".COM"), std::ios::binary) << bytes;
        names.push_back(name);
    }
    const std::string drives = "C=" + work.string() + ";D=" + programs.string() + ":ro";
    // A shell that ended early must fail the case, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int stopped = 0, faults = 0, went_on = 0;
    std::string lost;
    for (const std::string& name : names) {
        // From a batch file: what the program does to the console input
        // does not take the lines behind it.
        std::ofstream(work / "GO.BAT") << "@echo off\r\nd:\\" << name
                                       << " <nul\r\necho [%ERRORLEVEL%] after " << name
                                       << "\r\necho still here\r\n";
        shell_process sh({"/C", "go"}, drives, work);
        if (!sh.wait_for_output("still here", 1, std::chrono::milliseconds(500))) {
            // It loops: Ctrl-C ends it (the third within two seconds where
            // its own break routine lets the first ones pass), and the
            // batch file goes on.
            ++stopped;
            for (int attempt = 0; attempt < 10; ++attempt) {
                sh.signal(SIGINT);
                if (sh.wait_for_output("(Tak/Nie/Wszystkie)", size_t(attempt + 1),
                                       std::chrono::milliseconds(300))) {
                    sh.try_send("N\r\n");
                }
                if (sh.wait_for_output("still here", 1, std::chrono::milliseconds(300))) break;
            }
        }
        // Whatever the program did, the shell ends in order: no abort, no
        // signal.
        EXPECT_EQ(sh.finish(), 0) << name;
        if (sh.out.find("] after " + name) != std::string::npos &&
            sh.out.find("still here") != std::string::npos) {
            ++went_on;
        } else {
            lost += " " + name;
        }
        if (sh.err.find("procesora pod adresem") != std::string::npos) ++faults;
        if (name == "HOSTILE") {
            EXPECT_NE(sh.err.find("Niedozwolona instrukcja procesora pod adresem"),
                      std::string::npos) << sh.err;
            EXPECT_NE(sh.out.find("[255] after"), std::string::npos) << sh.out;
        }
    }
    // Most end by themselves, by one of the processor's messages, and
    // every one leaves the batch file going on: what a program wrote over
    // its own handle table gives back only what it held.
    EXPECT_LT(stopped, int(names.size()) / 4);
    EXPECT_GT(faults, int(names.size()) / 2);
    EXPECT_EQ(went_on, int(names.size())) << "lines lost behind" << lost;
}
