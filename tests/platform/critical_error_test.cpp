// The critical error (INT 24h) as the drives and devices raise it, the
// answers DOS honours, Ctrl-C on console reads (INT 23h), and the devices
// behind AUX, COM, PRN, LPT and CLOCK$.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/code_page.h"
#include "platform/machine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Answers INT 24h from a script and keeps what it was called with.
struct scripted_answers : interrupt_handler {
    std::deque<critical_action> answers;
    std::vector<registers> calls;
    void call(registers& r) override {
        // Copied before AL is overwritten with the answer, so a test finds the drive number in AL,
        // not the action.
        calls.push_back(r);
        // With the script used up the answer is fail, so a loop of retries ends instead of asking
        // forever.
        critical_action a = critical_action::fail;
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        r.set_al(uint8_t(a));
    }
};

// Three drives give the tests their conditions: A: has no disk, R: is read-only and C: is a plain
// writable folder. Host files live in a fresh temporary folder for each test, and a program is
// loaded so that the file calls have a current process.
class critical_machine : public ::testing::Test {
  protected:
    critical_machine() {
        std::string pattern = (fs::temp_directory_path() / "criterr-XXXXXX").string();
        base_ = mkdtemp(pattern.data());
        fs::create_directories(base_ / "c");
        fs::create_directories(base_ / "r");
        std::ofstream(base_ / "r" / "OLD.TXT") << "old";
        machine_settings s;
        drive_config a;
        a.letter = 'A';
        a.no_disk = true;
        drive_config c;
        c.letter = 'C';
        c.host_folder = (base_ / "c").string();
        drive_config r;
        r.letter = 'R';
        r.host_folder = (base_ / "r").string();
        r.read_only = true;
        s.drives = {a, c, r};
        s.current_dirs = "C:\\";
        // LPT1 gets a file that can be created. COM2 points below folders that do not exist, so a
        // write to it has to fail.
        s.device_targets = {{"LPT1", (base_ / "printer.txt").string()},
                            {"COM2", (base_ / "no" / "such" / "port").string()}};
        auto backend = std::make_unique<headless_backend>();
        keys = backend.get();
        m = std::make_unique<machine>(s, std::move(backend), country_poland);
        EXPECT_NE(m->load_program({"C:\\P.COM", "P", 0x100}, {}, ""), 0);
        m->vectors().set(vector::critical_error, &handler);
    }
    ~critical_machine() override {
        // The machine goes first, while the handler it points at and the host folders still exist.
        // Left to member destruction, the handler, declared after m, would go before it.
        m.reset();
        fs::remove_all(base_);
    }

    dos_result<uint16_t> write_text(uint16_t handle, std::string_view text) {
        return m->files().write(
            handle, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // Binary mode keeps the CR LF pairs; a file that cannot be opened gives an empty string.
    std::string host_text(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path base_;
    headless_backend* keys = nullptr;
    std::unique_ptr<machine> m;
    scripted_answers handler;
};

TEST_F(critical_machine, a_drive_without_a_disk_raises_the_published_registers) {
    handler.answers = {critical_action::fail};
    auto r = m->files().open("A:\\FILE.TXT", open_access::read);
    EXPECT_EQ(r.error, dos_error::fail_on_int24);
    ASSERT_EQ(handler.calls.size(), 1u);
    const registers& in = handler.calls[0];
    // A read in the data area, every answer allowed, drive A, not ready.
    EXPECT_EQ(in.ah(), 0x3E);
    EXPECT_EQ(in.al(), 0);
    EXPECT_EQ(in.di, critical_code::not_ready);
    EXPECT_EQ(in.bp, device_header::segment);
    // BP:SI points to the header of the failing device; a clear character-device bit marks a block
    // device, that is, a disk drive.
    const uint16_t attribute = m->mem().read16(in.bp, uint16_t(in.si + device_header::attribute));
    EXPECT_FALSE(attribute & device_header::character_device);
}

TEST_F(critical_machine, answers_are_honoured) {
    // Fail turns into its own error code, while ignore lets the drive's not-ready error through.
    // Each retry tries the drive again and meets the same missing disk, so retry, retry, fail
    // makes three calls.
    const struct {
        std::deque<critical_action> answers;
        uint16_t error;
        size_t calls;
    } cases[] = {
        {{critical_action::fail}, dos_error::fail_on_int24, 1},
        {{critical_action::ignore}, dos_error::drive_not_ready, 1},
        {{critical_action::retry, critical_action::retry, critical_action::fail},
         dos_error::fail_on_int24,
         3},
    };
    for (const auto& c : cases) {
        handler.calls.clear();
        handler.answers = c.answers;
        EXPECT_EQ(m->files().get_attributes("A:\\X").error, c.error);
        EXPECT_EQ(handler.calls.size(), c.calls);
    }
}

TEST_F(critical_machine, a_write_protected_drive_raises_a_write_error) {
    handler.answers = {critical_action::fail, critical_action::fail};
    EXPECT_EQ(m->files().create("R:\\NEW.TXT", 0).error, dos_error::fail_on_int24);
    EXPECT_EQ(m->files().remove("R:\\OLD.TXT"), dos_error::fail_on_int24);
    ASSERT_EQ(handler.calls.size(), 2u);
    EXPECT_EQ(handler.calls[0].ah() & critical_flags::write, critical_flags::write);
    EXPECT_EQ(handler.calls[0].al(), 'R' - 'A');
    EXPECT_EQ(handler.calls[0].di, critical_code::write_protected);
    // Reading the drive is no error.
    EXPECT_TRUE(m->files().open("R:\\OLD.TXT", open_access::read).ok());
    EXPECT_EQ(handler.calls.size(), 2u);
}

TEST_F(critical_machine, naming_a_path_needs_no_disk) {
    EXPECT_EQ(m->files().true_name("A:\\DIR\\X.TXT").value, "A:\\DIR\\X.TXT");
    // Drive numbers start at 1 for A: here, unlike the 0 for A: in AL of a critical error.
    EXPECT_TRUE(m->files().current_directory(1).ok());
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(critical_machine, without_a_handler_the_error_fails_silently) {
    m->vectors().set(vector::critical_error, nullptr);
    EXPECT_EQ(m->files().open("A:\\X", open_access::read).error, dos_error::fail_on_int24);
}

TEST_F(critical_machine, abort_ends_the_program_through_its_terminate_address) {
    // EXPECT_EXIT runs the call in a child process, so the abort ends that child and the fixture's
    // machine goes on. Without a terminate handler the child exits with 255.
    handler.answers = {critical_action::abort};
    EXPECT_EXIT(m->files().open("A:\\X", open_access::read), ::testing::ExitedWithCode(255), "");
    struct ending : interrupt_handler {
        // The exit status carries AH, the kind of termination; the added 100 tells this path from
        // the plain 255 exit. _Exit skips destructors and exit handlers.
        void call(registers& r) override { std::_Exit(100 + r.ah()); }
    } terminate;
    m->vectors().set(vector::terminate, &terminate);
    handler.answers = {critical_action::abort};
    EXPECT_EXIT(m->files().open("A:\\X", open_access::read),
                ::testing::ExitedWithCode(100 + termination::critical_error), "");
}

TEST_F(critical_machine, printers_write_to_their_file_and_a_failing_port_raises_a_device_error) {
    auto prn = m->files().open("PRN", open_access::write);
    ASSERT_TRUE(prn.ok());
    EXPECT_EQ(write_text(prn.value, "page one\r\n").value, 10);
    // A device name counts whatever its case, folder or extension, so this is LPT1 again and not a
    // file on C:.
    auto lpt1 = m->files().open("C:\\lpt1.txt", open_access::write);
    ASSERT_TRUE(lpt1.ok());
    write_text(lpt1.value, "page two\r\n");
    m->files().close(prn.value);
    m->files().close(lpt1.value);
    // The second text follows the first, so opening the printer again does not truncate its file.
    EXPECT_EQ(host_text(base_ / "printer.txt"), "page one\r\npage two\r\n");

    // LPT2 has no file: it takes everything and keeps nothing.
    auto lpt2 = m->files().open("LPT2", open_access::write);
    EXPECT_EQ(write_text(lpt2.value, "lost").value, 4);
    EXPECT_TRUE(handler.calls.empty());

    auto com2 = m->files().open("COM2", open_access::write);
    ASSERT_TRUE(com2.ok());
    // The first write uses up retry and fail, which makes two calls; the second write gets ignore,
    // the third call.
    handler.answers = {critical_action::retry, critical_action::fail, critical_action::ignore};
    EXPECT_EQ(write_text(com2.value, "x").error, dos_error::fail_on_int24);
    // An ignored write counts as done: both bytes are reported although the port took none.
    EXPECT_EQ(write_text(com2.value, "yz").value, 2);
    ASSERT_EQ(handler.calls.size(), 3u);
    const registers& in = handler.calls[0];
    EXPECT_EQ(in.ah() & (critical_flags::not_disk | critical_flags::write),
              critical_flags::not_disk | critical_flags::write);
    EXPECT_EQ(in.di, critical_code::write_fault);
    const uint16_t attribute = m->mem().read16(in.bp, uint16_t(in.si + device_header::attribute));
    EXPECT_TRUE(attribute & device_header::character_device);
    std::string name(8, ' ');
    m->mem().copy_out(in.bp, uint16_t(in.si + device_header::name),
                      std::span(reinterpret_cast<uint8_t*>(name.data()), 8));
    EXPECT_EQ(name, "COM2    ");
}

TEST_F(critical_machine, devices_report_what_they_are) {
    // Bit 7 marks a character device, and the low bits say which: 1 console input, 2 console
    // output, 4 NUL, 8 clock. CON is 80h + 1 + 2 = 83h.
    const struct {
        const char* name;
        uint16_t info;
    } cases[] = {
        {"AUX", 0x80},    {"COM4", 0x80}, {"prn:", 0x80}, {"LPT3", 0x80},
        {"CLOCK$", 0x88}, {"NUL", 0x84},  {"CON", 0x83},
    };
    for (const auto& c : cases) {
        auto h = m->files().open(c.name, open_access::read_write);
        ASSERT_TRUE(h.ok()) << c.name;
        EXPECT_EQ(m->files().device_information(h.value).value, c.info) << c.name;
        m->files().close(h.value);
    }
}

TEST_F(critical_machine, clock_reads_and_sets_the_dos_clock) {
    auto h = m->files().open("CLOCK$", open_access::read_write);
    ASSERT_TRUE(h.ok());
    // 1 March 2024 is day 16131 after 1 January 1980; 13:45:30.50.
    const uint8_t record[6] = {uint8_t(16131 & 0xFF), uint8_t(16131 >> 8), 45, 13, 50, 30};
    // The record holds the day count low byte first, then minutes, hours, hundredths and seconds:
    // 16131 is 3F03h, so it starts 03h, 3Fh.
    EXPECT_EQ(m->files().write(h.value, record).value, 6);
    const dos_date d = m->clk().get_date();
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 1);
    std::array<uint8_t, 6> back{};
    EXPECT_EQ(m->files().read(h.value, back).value, 6);
    EXPECT_EQ(back[0] | back[1] << 8, 16131);
    EXPECT_EQ(back[3], 13);
}

TEST_F(critical_machine, ctrl_c_on_a_console_read_raises_ctrl_break) {
    struct counting : interrupt_handler {
        int calls = 0;
        void call(registers&) override { ++calls; }
    } ctrl_break;
    m->vectors().set(vector::ctrl_break, &ctrl_break);
    // The break throws away the line so far: a and b are typed before Ctrl-C, yet the read returns
    // 0 bytes.
    keys->type("ab");
    keys->push_key(key::ctrl_c);
    std::array<uint8_t, 16> buf{};
    EXPECT_EQ(m->files().read(0, buf).value, 0);
    EXPECT_EQ(ctrl_break.calls, 1);
    // A raw read takes the key as it is.
    m->files().set_device_information(
        0, device_info::character_device | device_info::console_input | device_info::raw_mode);
    keys->push_key(key::ctrl_c);
    // One key is queued, so one byte is asked for; raw input ends at the count, not at Enter.
    EXPECT_EQ(m->files().read(0, std::span(buf).first(1)).value, 1);
    EXPECT_EQ(buf[0], 0x03);
    EXPECT_EQ(ctrl_break.calls, 1);
}

}  // namespace
}  // namespace platform
