// COPY never destroys what was there: a destination the copy fails to
// replace keeps its bytes, a failed append leaves the first file as it was,
// a partial new file is removed, and a file is never copied onto itself
// through another of its names.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>

#include "drive_table_fixture.h"
#include "shell/commands/file_commands.h"
#include "shell/messages/catalogue.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string held(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Host writes beyond `bytes` fail as on a full disk, for as long as it lives.
class file_size_limit {
  public:
    explicit file_size_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

struct full_disk_case {
    const char* description;
    const char* args;
    bool old_destination;  // OLD.TXT holds text before the copy
    const char* out;
};

void PrintTo(const full_disk_case& c, std::ostream* os) {
    *os << c.description;
}

const full_disk_case full_disk_cases[] = {
    {"an existing destination keeps its old bytes", "/y big.dat old.txt", true,
     "big.dat =>> old.txt\ntruncate() failed with AX=29\n"},
    {"a new destination is removed", "big.dat new.txt", false,
     "big.dat =>> new.txt\ntruncate() failed with AX=29\n"},
    {"a joined copy that fills the disk midway keeps the old destination",
     "/y big.dat+big.dat old.txt", true, "big.dat =>> old.txt\n"},
    {"a failed append leaves the first file with its own bytes", "old.txt+big.dat old.txt", true,
     "big.dat => old.txt\ntruncate() failed with AX=29\n"},
};

class copy_onto_a_full_disk : public testing::TestWithParam<full_disk_case> {};

TEST_P(copy_onto_a_full_disk, loses_nothing) {
    const full_disk_case& c = GetParam();
    shell_test::shell_machine m;
    m.put_file("BIG.DAT", std::string(200000, 'x'));
    const std::string old_text = "the old contents, to be kept";
    if (c.old_destination) m.put_file("OLD.TXT", old_text);
    auto& sh = m.loaded();
    const auto before = listing(m.host(""));
    std::string args = c.args;
    {
        file_size_limit full(150000);
        EXPECT_EQ(shell::copy_command(sh, args), 0);
    }
    EXPECT_EQ(m.out(), c.out);
    EXPECT_NE(m.err(), "");
    if (c.old_destination) {
        EXPECT_EQ(held(m.host("OLD.TXT")), old_text);
    }
    // Nothing new is left behind: no partial file, no replacement beside it.
    EXPECT_EQ(listing(m.host("")), before);
    EXPECT_TRUE(sh.temp_files.empty());
}

INSTANTIATE_TEST_SUITE_P(cases, copy_onto_a_full_disk, testing::ValuesIn(full_disk_cases));

TEST(copy_safety, a_replaced_destination_keeps_its_long_name_and_gets_the_new_bytes) {
    shell_test::shell_machine m;
    m.put_file("NEW.TXT", "fresh");
    m.put_file("Quarterly Report.txt", "stale and longer");
    auto& sh = m.loaded();
    std::string args = "/y new.txt quarte~1.txt";
    shell::copy_command(sh, args);
    EXPECT_EQ(held(m.host("Quarterly Report.txt")), "fresh");
    EXPECT_EQ(listing(m.host("")), (std::vector<std::string>{"NEW.TXT", "Quarterly Report.txt"}));
}

TEST(copy_safety, another_drive_on_the_same_folder_is_the_same_file) {
    shell_test::shell_machine m;
    m.put_file("DATA.TXT", "precious");
    platform::drive_config d;
    d.letter = 'D';
    d.host_folder = m.host("").string();
    m.machine().files().mount(d);
    auto& sh = m.loaded();
    for (std::string args : {"c:\\data.txt d:\\data.txt", "/b d:data.txt c:\\", "data.txt d:"}) {
        shell::copy_command(sh, args);
        EXPECT_EQ(held(m.host("DATA.TXT")), "precious") << args;
    }
    EXPECT_EQ(m.err(),
              "Nie mogę skopiować 'd:\\data.txt' na samego siebie.\n"
              "Nie mogę skopiować 'c:\\data.txt' na samego siebie.\n"
              "Nie mogę skopiować 'd:data.txt' na samego siebie.\n");
    EXPECT_EQ(m.out(), "");
}

TEST(copy_safety, without_dos_memory_for_the_buffer_the_copy_fails_and_keeps_the_old_file) {
    shell_test::shell_machine m;
    m.put_file("A.TXT", "new");
    m.put_file("B.TXT", "old");
    auto& sh = m.loaded();
    shell::load_catalogue(sh);  // the message needs it, and it needs memory too
    // Every block but a few kilobytes is taken: less than the 4 KB the
    // buffer needs at least.
    std::vector<uint16_t> taken;
    for (;;) {
        auto largest = sh.mem().allocate(0xFFFF);
        if (largest.value < 0x100 / 2) break;
        auto block = sh.mem().allocate(largest.value);
        if (!block.ok()) break;
        taken.push_back(block.value);
    }
    std::string args = "/y a.txt b.txt";
    shell::copy_command(sh, args);
    for (uint16_t segment : taken) sh.mem().free(segment);
    EXPECT_EQ(m.err(), "COPY nie powiodło się\n");
    EXPECT_EQ(held(m.host("B.TXT")), "old");
    EXPECT_EQ(listing(m.host("")), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// Ctrl-Break in the middle of the copy loop (the clock moves a second at
// every look, so the loop looks for a break at every buffer): the old
// destination keeps its bytes and its DOS time, a new one is removed.
TEST(copy_safety, ctrl_break_in_the_middle_of_a_copy_keeps_the_old_destination) {
    for (const char* args : {"/y big.dat old.txt", "big.dat new.txt", "old.txt+big.dat old.txt"}) {
        shell_test::shell_machine m;
        m.put_file("BIG.DAT", std::string(61440 * 40, 'x'));
        m.put_file("OLD.TXT", "the old contents");
        const auto old_time = fs::last_write_time(m.host("OLD.TXT"));
        auto& sh = m.loaded();
        shell::load_catalogue(sh);
        auto at = std::make_shared<std::chrono::system_clock::time_point>(
            std::chrono::system_clock::now());
        auto looks = std::make_shared<int>(0);
        m.machine().clk().set_host_source([at, looks, &sh] {
            if (++*looks == 12) sh.break_count = 1;
            return *at += std::chrono::seconds(1);
        });
        std::string line = args;
        shell::copy_command(sh, line);
        EXPECT_EQ(m.err(), "COPY nie powiodło się\n") << args;
        EXPECT_EQ(held(m.host("OLD.TXT")), "the old contents") << args;
        // As DOS keeps it: to the two seconds.
        const auto moved = fs::last_write_time(m.host("OLD.TXT")) - old_time;
        EXPECT_LT(std::chrono::abs(moved), std::chrono::seconds(2)) << args;
        EXPECT_EQ(listing(m.host("")), (std::vector<std::string>{"BIG.DAT", "OLD.TXT"})) << args;
        EXPECT_TRUE(sh.temp_files.empty());
    }
}

// A drive without its disk asks the critical-error question; one Fail ends
// the copy there, not one question for every call a copy makes.
TEST(copy_safety, a_drive_without_its_disk_is_asked_once_and_fail_ends_the_copy) {
    for (const char* args : {"a.txt a:\\", "a:\\x.txt c:\\", "/y a.txt+a.txt a:new.txt"}) {
        shell_test::drive_table_machine m({{'C'}, {'A', true}});
        m.put_file('C', "A.TXT", "a");
        m.type("zzzzzzzzzzzzzzzzzzzz");
        std::string line = args;
        EXPECT_EQ(shell::copy_command(m.state(), line), 0);
        const std::string err = m.err();
        size_t questions = 0;
        for (size_t at = 0; (at = err.find("(Z)rezygnuj?", at)) != std::string::npos; ++at) {
            ++questions;
        }
        EXPECT_EQ(questions, 1u) << args << "\n" << err;
        EXPECT_TRUE(err.ends_with("Dysk A: nie odpowiada.\n")) << args << "\n" << err;
        EXPECT_EQ(m.out(), "") << args;
        EXPECT_EQ(m.file('C', "A.TXT"), "a");
    }
}

}  // namespace
