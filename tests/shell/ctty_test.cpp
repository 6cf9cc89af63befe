// CTTY onto serial ports with something real behind them: a pseudo-
// terminal the shell is driven from, a file that takes output only, and
// nothing at all. The console always comes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "shell/core/dispatch.h"
#include "shell_fixture.h"

namespace {

using shell_test::machine_options;
using shell_test::shell_machine;

// The terminal side of a pseudo-terminal pair; the other side's name is
// what BRANNIX_DEVICES puts behind a port.
class pseudo_terminal {
  public:
    pseudo_terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            name_ = ptsname(master_);
    }
    ~pseudo_terminal() {
        if (master_ >= 0) close(master_);
    }
    const std::string& name() const { return name_; }
    void type(std::string_view text) {
        ASSERT_EQ(write(master_, text.data(), text.size()), ssize_t(text.size()));
    }
    // What the shell wrote to the port, until `awaited` has come.
    std::string read_until(std::string_view awaited) {
        while (seen_.find(awaited) == std::string::npos) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            char buffer[512];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            seen_.append(buffer, size_t(n));
        }
        return seen_;
    }

  private:
    int master_ = -1;
    std::string name_;
    std::string seen_;
};

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ctty, aux_on_a_pseudo_terminal_runs_the_shell_until_ctty_con) {
    pseudo_terminal port;
    ASSERT_FALSE(port.name().empty());
    // The user's side keeps its own mode, whatever the shell did to it.
    const int slave = open(port.name().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    tcgetattr(slave, &before);

    machine_options options;
    options.device_targets = {{"COM1", port.name()}};
    shell_machine m(options);
    auto& sh = m.loaded();
    shell::process_input(sh, 1, "ctty aux");
    EXPECT_EQ(port.read_until("\r\n"), "\r\n");
    termios raw{};
    tcgetattr(slave, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);

    port.type(
        "echo \x81"
        "ber aux\rctty con\r");
    m.type("echo back on the console\r");
    shell::process_input(sh, 0, std::nullopt);
    // The port's bytes are code page bytes, as a serial line carries them.
    const std::string seen = port.read_until("C:\\>ctty con");
    EXPECT_NE(seen.find("C:\\>echo \x81"
                        "ber aux\r\n\x81"
                        "ber aux\r\n"),
              std::string::npos)
        << seen;
    EXPECT_EQ(m.out().find("aux"), std::string::npos) << m.out();
    EXPECT_NE(m.out().find("C:\\>echo back on the console\nback on the console\n"),
              std::string::npos)
        << m.out();

    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
    close(slave);
}

// A port that cannot be read (a file behind it, or nothing) takes the
// output of one prompt; then the console comes back and the shell goes on.
TEST(ctty, a_port_that_gives_nothing_hands_the_shell_back_to_the_console) {
    shell_test::temp_folder folder;
    const auto log = folder.path() / "com2.log";
    for (const char* port : {"com2", "com3"}) {
        machine_options options;
        options.device_targets = {{"COM2", log.string()}};
        shell_machine m(options);
        auto& sh = m.loaded();
        shell::process_input(sh, 1, std::string("ctty ") + port);
        m.type("echo back\r");
        shell::process_input(sh, 0, std::nullopt);
        EXPECT_NE(m.out().find("C:\\>echo back\nback\n"), std::string::npos) << port << m.out();
    }
    EXPECT_EQ(file_text(log), "\r\nC:\\>");
}

}  // namespace
