// TARROW.EXE run as a user runs it, against the fixture repository on
// loopback, with C: on a fresh temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct run_result {
    int status = -1;
    std::string output;
};

// Starts `argv` with exactly `env`, in `folder`, its standard input on
// `input` (a terminal's name, say); hands back the read end of the pipe
// that is its standard output.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& folder, int& output_fd, const char* input = "/dev/null") {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, input, O_RDWR, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    output_fd = pipe_fds[0];
    return pid;
}

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fd);
    return out;
}

// Reads from `fd` until `wanted` has arrived or `seconds` have passed;
// everything read is added to `got`. True when it arrived.
bool read_until(int fd, std::string& got, const std::string& wanted, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (got.find(wanted) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, size_t(n));
    }
    return true;
}

std::string file_content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TarrowProcess : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        log_path = std::filesystem::temp_directory_path() /
                   ("tarrow-fixture-" + std::to_string(getpid()) + ".log");
        int fd;
        server_pid =
            spawn({"/usr/bin/env", "python3",
                   BRANNIX_SOURCE_DIR "/tests/downloader/fixture_server.py", "--log", log_path},
                  {"PATH=/usr/local/bin:/usr/bin:/bin:" +
                   std::string(getenv("PATH") ? getenv("PATH") : "")},
                  "", fd);
        ASSERT_GT(server_pid, 0);
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n') line += c;
        server_output = fd;
        ASSERT_TRUE(line.starts_with("PORT ")) << line;
        port = line.substr(5);
    }
    static void TearDownTestSuite() {
        if (server_pid > 0) {
            kill(server_pid, SIGTERM);
            waitpid(server_pid, nullptr, 0);
        }
        if (server_output >= 0) close(server_output);
        std::filesystem::remove(log_path);
    }

    TarrowProcess() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarrow-run-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        std::ofstream(log_path, std::ios::trunc).close();
    }
    ~TarrowProcess() override { std::filesystem::remove_all(folder); }

    // Starts TARROW.EXE; its standard output is the pipe `fd` reads.
    pid_t start(std::vector<std::string> args, int& fd,
                std::map<std::string, std::string> vars = {}, const char* input = "/dev/null") {
        std::map<std::string, std::string> env = {
            {"PATH", "/usr/bin:/bin"},
            {"BRANNIX_DRIVES", "C=" + folder},
            {"TARROW_SERVER", "127.0.0.1:" + port},
        };
        for (auto& [k, v] : vars) env[k] = v;
        std::vector<std::string> env_list;
        for (auto& [k, v] : env)
            if (!v.empty()) env_list.push_back(k + "=" + v);
        args.insert(args.begin(), BRANNIX_BIN_DIR "/TARROW.EXE");
        return spawn(args, env_list, folder, fd, input);
    }
    run_result tarrow(std::vector<std::string> args, std::map<std::string, std::string> vars = {}) {
        int fd;
        pid_t pid = start(std::move(args), fd, std::move(vars));
        run_result r;
        r.output = read_all(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    std::string server_log() { return file_content(log_path); }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // What a plain HTTP client gets from the fixture for the same request.
    std::string fetch_with_curl(const std::string& query) {
        std::string out =
            folder + "/../" + std::filesystem::path(folder).filename().string() + ".curl";
        std::string command = "curl -s -o '" + out + "' 'http://127.0.0.1:" + port + query + "'";
        if (std::system(command.c_str()) != 0) return "<curl failed>";
        std::string content = file_content(out);
        std::filesystem::remove(out);
        return content;
    }
    // The BSD checksum the sum utility reports, as four hexadecimal digits.
    std::string sum_utility(const std::string& path) {
        std::string command = "sum '" + path + "'";
        FILE* p = popen(command.c_str(), "r");
        char buf[128] = {};
        if (!p || !fgets(buf, sizeof buf, p)) return "<sum failed>";
        pclose(p);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", unsigned(std::stoul(buf)));
        return hex;
    }

    static inline std::string log_path;
    static inline pid_t server_pid = -1;
    static inline int server_output = -1;
    static inline std::string port;
    std::string folder;
};

TEST_F(TarrowProcess, SearchPrintsTheAnswerAndEndsWithOne) {
    auto r = tarrow({"search", "foo"}, {{"LANG", "sv"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              "\r\nResults for 'foo' (lang=sv):\r\nfoo-1.2   the foo package\r\nfoobar-3  bar for "
              "foo\r\n");
    EXPECT_NE(server_log().find(
                  "REQUEST GET /repo/?a=search&p=foo&lang=sv HTTP/1.1\nFIELD HOST: 127.0.0.1:" +
                  port + "\nFIELD USER-AGENT: tarrow/20220219\nFIELD Connection: close\n"),
              std::string::npos)
        << server_log();
}

TEST_F(TarrowProcess, PullStoresThePackageAsAPlainClientGetsIt) {
    auto r = tarrow({"pull", "foo-1.2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(files(), std::vector<std::string>{"foo.kpk"});
    std::string stored = file_content(folder + "/foo.kpk");
    EXPECT_EQ(stored.size(), 300000u);
    EXPECT_EQ(stored, fetch_with_curl("/repo/?a=pull&p=foo-1.2&lang="));
    std::string completion =
        "Downloaded 292 KiB into foo.kpk (BSUM: " + sum_utility(folder + "/foo.kpk") + ")\r\n";
    EXPECT_TRUE(r.output.ends_with(completion)) << r.output;
    EXPECT_TRUE(r.output.starts_with("\r\n")) << r.output;

    // The same again: the file is there, the network is not touched.
    std::ofstream(log_path, std::ios::trunc).close();
    r = tarrow({"PULL", "foo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "ERROR: file foo.kpk already exists\r\n");
    EXPECT_EQ(server_log(), "");
}

TEST_F(TarrowProcess, ChunkedDownloads) {
    auto r = tarrow({"pull", "chunky"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(file_content(folder + "/chunky.kpk"), fetch_with_curl("/repo/?a=pull&p=foo&lang="));
    r = tarrow({"pullsrc", "foo-2.0"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(file_content(folder + "/foo.zip"),
              fetch_with_curl("/repo/?a=pullsrc&p=foo-2.0&lang="));
}

TEST_F(TarrowProcess, FailedDownloadsLeaveNoFile) {
    struct row {
        const char* package;
        const char* output_end;
    };
    const row rows[] = {
        {"missing", "<html><body>404: no package 'missing'</body></html>\r\n"},
        {"short", "ERROR: TCP communication error #-5\r\n"},
        {"longer", "ERROR: TCP communication error #-6\r\n"},
        {"reset", "ERROR: TCP communication error #-5\r\n"},
        {"cutlastbyte", "ERROR: TCP communication error #-5\r\n"},
        {"hostile", "<html>^[]0;owned^G^[[2Jno package^H^H</html>\r\n"},
        {"badchunk", "ERROR: TCP communication error #-4\r\n"},
        {"nospace", "ERROR: TCP communication error #-1\r\n"},
        {"endless", "ERROR: TCP communication error #-3\r\n"},
        {"empty", "\r\n"},
    };
    for (const auto& r : rows) {
        auto result = tarrow({"pull", r.package});
        EXPECT_EQ(result.status, 1) << r.package;
        EXPECT_TRUE(result.output.ends_with(r.output_end)) << r.package << ": " << result.output;
        EXPECT_TRUE(files().empty()) << r.package;
    }
}

// The last byte of the body comes after a pause: the file is whole only
// with it, and stored the moment it is.
TEST_F(TarrowProcess, LastByteAfterAPause) {
    auto r = tarrow({"pull", "lastbyte"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(files(), std::vector<std::string>{"lastbyte.kpk"});
    EXPECT_EQ(file_content(folder + "/lastbyte.kpk"),
              fetch_with_curl("/repo/?a=pull&p=lastbyte&lang="));
}

// DOS opens a device whatever extension its name has: such a package is
// refused before the network is asked.
TEST_F(TarrowProcess, DeviceNamesAreRefused) {
    for (const char* device : {"con", "nul", "aux", "prn", "lpt1", "clock$", "CON-1.0"}) {
        auto r = tarrow({"pull", device});
        EXPECT_EQ(r.status, 1) << device;
        std::string stem = std::string(device).substr(0, std::string(device).find('-'));
        EXPECT_EQ(r.output, "ERROR: " + stem + ".kpk is the name of a device, not of a file\r\n")
            << device;
    }
    auto r = tarrow({"pullsrc", "nul"}, {{"LANG", "pl"}, {"NLSPATH", "Z:\\"}});
    EXPECT_EQ(r.output, "BŁĄD: nul.zip to nazwa urządzenia, a nie pliku\r\n");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(server_log(), "");
}

// A front end reading tarrow's output through a pipe sees each progress
// line as it is written, not all of them at the end.
TEST_F(TarrowProcess, ProgressReachesAPipeAsItIsWritten) {
    int fd;
    pid_t pid = start({"pull", "slow"}, fd);
    std::string got;
    EXPECT_TRUE(read_until(fd, got, "KiB/s)", 10)) << got;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the progress came only at the end";
    got += read_all(fd);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
    EXPECT_NE(got.find("Downloaded 292 KiB into slow.kpk"), std::string::npos) << got;
}

// Ctrl-C typed at the terminal while tarrow waits on a silent server ends
// it at once (not at the 20-second limit), as a program stopped by the
// user, with no work file left.
TEST_F(TarrowProcess, CtrlCWhileWaitingOnTheNetwork) {
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    std::string terminal_name = ptsname(terminal);
    int fd;
    pid_t pid = start({"pull", "stall"}, fd, {}, terminal_name.c_str());
    std::string got;
    // The body has begun (its progress line is out): the server is silent now.
    ASSERT_TRUE(read_until(fd, got, "KiB/s)", 10)) << got;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(files(), std::vector<std::string>{"stall.kp~"});
    auto pressed = std::chrono::steady_clock::now();
    ASSERT_EQ(write(terminal, "\x03", 1), 1);
    got += read_all(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    auto took = std::chrono::steady_clock::now() - pressed;
    close(terminal);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(got.ends_with("^C\r\n")) << got;
    EXPECT_TRUE(files().empty());
}

// Without a terminal on its input, Ctrl-C reaches tarrow as the host's
// interrupt signal: it stops the transfer the same way, with no work file
// left, and ends tarrow by that signal.
TEST_F(TarrowProcess, InterruptSignalWhileWaitingOnTheNetwork) {
    int fd;
    pid_t pid = start({"pull", "stall"}, fd);
    std::string got;
    ASSERT_TRUE(read_until(fd, got, "KiB/s)", 10)) << got;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(files(), std::vector<std::string>{"stall.kp~"});
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGINT), 0);
    got += read_all(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(got.ends_with("^C\r\n")) << got;
    EXPECT_TRUE(files().empty());
}

// Query values travel as the code page's bytes, which need not be UTF-8:
// the repository answers them, and the answer shows them as they were.
TEST_F(TarrowProcess, SearchTermThatIsNotUtf8) {
    auto r = tarrow({"search", "zaó"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Results for 'zaó' (lang=):"), std::string::npos) << r.output;
    EXPECT_NE(server_log().find("p=za%A2&"), std::string::npos) << server_log();
    EXPECT_TRUE(
        fetch_with_curl("/repo/?a=search&p=za%3F%A2&lang=").starts_with("Results for 'za?"));
}

TEST_F(TarrowProcess, CheckupPostsTheInstalledPackages) {
    std::filesystem::create_directories(folder + "/DOS/PACKAGES");
    std::filesystem::create_directories(folder + "/DOS/APPINFO");
    for (const char* f : {"FOO.LST", "BAR.LST", "README.TXT"})
        std::ofstream(folder + "/DOS/PACKAGES/" + f).close();
    std::ofstream(folder + "/DOS/APPINFO/FOO.LSM")
        << "Begin3\r\nTitle: foo\r\nVersion: 1.2\r\nEnd\r\n";
    auto r = tarrow({"checkup"}, {{"DOSDIR", "C:\\DOS"}});
    EXPECT_EQ(r.status, 1);
    std::string log = server_log();
    EXPECT_NE(log.find("REQUEST POST /repo/?a=checkup&lang= HTTP/1.1"), std::string::npos);
    EXPECT_NE(log.find("FIELD Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_NE(log.find("LIST FOO\t1.2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("LIST BAR\t\n"), std::string::npos) << log;
    EXPECT_NE(r.output.find("Updates for 2 packages:"), std::string::npos) << r.output;

    std::ofstream(log_path, std::ios::trunc).close();
    r = tarrow({"checkup"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "\r\nERROR: variable %DOSDIR% is not set\r\nUpdates for 0 packages:\r\n");
    EXPECT_EQ(server_log().find("LIST"), std::string::npos);
}

TEST_F(TarrowProcess, UsageAndTheUsersLanguage) {
    auto r = tarrow({});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.starts_with("tarrow ver 20220219 -- ")) << r.output;
    EXPECT_NE(r.output.find("\r\ntarrow is the Kelvane package downloader.\r\n\r\nusage:  tarrow "
                            "search <term>\r\n"),
              std::string::npos);
    // Arguments that would make a path longer than its buffer are refused.
    r = tarrow({"search", std::string(60, 'x')});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.starts_with("tarrow ver 20220219 -- ")) << r.output;

    r = tarrow({}, {{"LANG", "pl_PL"}, {"NLSPATH", "C:\\NLS;Z:\\"}});
    EXPECT_NE(
        r.output.find(
            "\r\ntarrow to program do pobierania pakietów dystrybucji Kelvane.\r\n\r\nużycie: "),
        std::string::npos)
        << r.output;
    r = tarrow({"pull", "missing-1"},
               {{"LANG", "pl"}, {"NLSPATH", "Z:\\"}, {"TARROW_SERVER", "127.0.0.1:1"}});
    EXPECT_EQ(r.output, "\r\nBŁĄD: nie udało się połączyć z 127.0.0.1:1\r\n");
    // Without NLSPATH the current directory is searched: not the program's.
    r = tarrow({"pull", "missing-1"}, {{"LANG", "pl"}, {"TARROW_SERVER", "127.0.0.1:1"}});
    EXPECT_EQ(r.output, "\r\nERROR: failed to connect to 127.0.0.1:1\r\n");
    EXPECT_EQ(server_log(), "");
}

TEST_F(TarrowProcess, UnknownRepositoryHost) {
    auto r = tarrow({"search", "x"}, {{"TARROW_SERVER", "repository.does-not-resolve.invalid"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "\r\nERROR: DNS resolution failed\r\n");
}

}  // namespace
