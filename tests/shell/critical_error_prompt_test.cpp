// The critical-error prompt: its lines from the register contract, the
// answers the keys give, the console even when handles 0 and 1 are
// redirected, and the answers at work on a drive without a disk.
#include <gtest/gtest.h>

#include "drive_table_fixture.h"
#include "shell/core/dispatch.h"
#include "shell/resident/resident.h"
#include "shell/state/environment.h"

namespace {

using shell_test::drive_table_machine;
namespace critical_flags = platform::critical_flags;

// The prompt takes its drive letter from AL alone, so the cases below can name A:, B: or D: on a
// machine that has only C:.
const std::vector<shell_test::drive_spec> only_c = {{'C'}};

// Abort has no bit here because the prompt offers it even when AH allows nothing else.
constexpr uint8_t all_answers =
    critical_flags::fail_allowed | critical_flags::retry_allowed | critical_flags::ignore_allowed;

// The prompt's bytes as the console shows them, UTF-8, its line breaks
// LF CR as the handler writes them.
std::string shown(drive_table_machine& m) {
    // The text piles up over calls, so a test that raises several errors on one machine clears it
    // before each of them.
    return m.keys().error_utf8;
}

// Builds the registers a disk error arrives with: flags in AH, the drive counted from 0 = A: in
// AL, the error code in DI and the device header at BP:SI.
platform::registers disk_error(uint8_t ah, uint8_t drive, uint8_t code) {
    platform::registers r;
    // With ah = 6 and drive = 2 this gives 0x0602. The operands are promoted to int for the shift,
    // so the high byte is not lost.
    r.ax = uint16_t(ah << 8 | drive);
    r.di = code;
    r.bp = platform::device_header::segment;
    r.si = platform::device_header::disk_offset;
    return r;
}

TEST(critical_error_prompt, shows_the_error_and_the_allowed_answers) {
    // The area sits in bits 1 and 2 of AH: 3 << 1 = 6 is the data area, 0 the DOS area, and the
    // FAT case below uses 1 << 1 = 2.
    const uint8_t data_area = 3 << 1, dos_area = 0;
    // Code 20 is the last with a text of its own; 21 and 0x30 both fall through to the
    // unknown-code text. The options keep the order P, I, O, Z whichever of them are missing.
    const struct {
        uint8_t ah;
        uint8_t drive;
        uint8_t code;
        const char* line;
        const char* options;
    } cases[] = {
        {uint8_t(data_area | all_answers), 0, 2,
         "Błąd odczyt z dysku A: dane obszar: napęd nie jest gotowy",
         "(P)rzerwij, (I)gnoruj, p(O)nów, (Z)rezygnuj? "},
        {uint8_t(dos_area | critical_flags::write | critical_flags::fail_allowed), 2, 0,
         "Błąd zapis do dysku C: DOS obszar: próba pogwałcenia ochrony przez zapisem",
         "(P)rzerwij, (Z)rezygnuj? "},
        {uint8_t(1 << 1 | critical_flags::retry_allowed), 3, 20,
         "Błąd odczyt z dysku D: FAT obszar: niewystarczające miejsce na dysku",
         "(P)rzerwij, p(O)nów? "},
        // Codes beyond the table print the unknown-code text.
        {uint8_t(data_area), 0, 21, "Błąd odczyt z dysku A: dane obszar: Nieznany kod błędu",
         "(P)rzerwij? "},
        {uint8_t(data_area), 0, 0x30, "Błąd odczyt z dysku A: dane obszar: Nieznany kod błędu",
         "(P)rzerwij? "},
        // A device error of a block device is still a disk error.
        {uint8_t(critical_flags::not_disk | data_area), 1, 2,
         "Błąd odczyt z dysku B: dane obszar: napęd nie jest gotowy", "(P)rzerwij? "},
    };
    for (const auto& c : cases) {
        drive_table_machine m(only_c);
        // P is the one key that is accepted in every case, whatever bits AH carries.
        m.type("p");
        platform::registers r = disk_error(c.ah, c.drive, c.code);
        shell::critical_error_handler(m.state(), r);
        // The accepted key is not echoed: a line break follows the question directly.
        EXPECT_EQ(shown(m), std::string(c.line) + "\n\r" + c.options + "\n\r") << c.line;
        EXPECT_EQ(r.al(), uint8_t(platform::critical_action::abort)) << c.line;
    }
}

TEST(critical_error_prompt, a_character_device_is_named_by_its_header) {
    drive_table_machine m(only_c);
    platform::memory& mem = m.state().mem();
    // PRN's header from the device chain, and a made-up one with controls.
    auto prn = m.state().files().open("PRN", platform::open_access::write);
    ASSERT_TRUE(prn.ok());
    const uint16_t seg = platform::device_header::segment;
    // Offset 0 stands for "not found"; the assertion after the walk relies on no match being made
    // there.
    uint16_t prn_at = 0;
    // The first word of a header is the offset of the next one, and 0xFFFF ends the chain. Only
    // offsets are followed, so the whole chain has to lie in this one segment.
    for (uint16_t at = platform::device_header::disk_offset; at != 0xFFFF;
         at = mem.read16(seg, at)) {
        std::string name(8, ' ');
        mem.copy_out(seg, uint16_t(at + platform::device_header::name),
                     std::span(reinterpret_cast<uint8_t*>(name.data()), 8));
        // Header names are padded with blanks to 8 characters, so the comparison needs the padding
        // too.
        if (name == "PRN     ") prn_at = at;
    }
    ASSERT_NE(prn_at, 0);
    // This header is not linked into the chain. The handler finds it only because BP:SI points at
    // it.
    const uint16_t made = 0x0100;
    // Bit 15 of the attribute word marks a character device; it is what makes the handler print a
    // device name instead of a drive letter and an area.
    mem.write16(seg, uint16_t(made + platform::device_header::attribute), 0x8000);
    // The control character comes out as a blank and the padding is cut off, which leaves "L X".
    const uint8_t odd_name[8] = {'L', 0x01, 'X', ' ', ' ', ' ', ' ', ' '};
    mem.copy_in(seg, uint16_t(made + platform::device_header::name), odd_name);
    const uint16_t blank = 0x0120;
    mem.write16(seg, uint16_t(blank + platform::device_header::attribute), 0x8000);
    // A name with nothing printable in it is still shown as one blank, hence the two blanks before
    // the colon in the expected line.
    const uint8_t blank_name[8] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    mem.copy_in(seg, uint16_t(blank + platform::device_header::name), blank_name);

    const struct {
        uint16_t header;
        uint8_t code;
        const char* line;
    } cases[] = {
        {prn_at, 9, "Błąd zapis do urządzenia PRN: brak papieru w drukarce"},
        {made, 10, "Błąd zapis do urządzenia L X: błąd zapisu"},
        {blank, 10, "Błąd zapis do urządzenia  : błąd zapisu"},
    };
    // The cases share one machine because the two made-up headers live in its memory.
    for (const auto& c : cases) {
        m.keys().error_utf8.clear();
        m.type("z");
        platform::registers r;
        r.ax = uint16_t((critical_flags::not_disk | critical_flags::write | all_answers) << 8);
        r.di = c.code;
        r.bp = seg;
        r.si = c.header;
        shell::critical_error_handler(m.state(), r);
        EXPECT_EQ(shown(m),
                  std::string(c.line) + "\n\r(P)rzerwij, (I)gnoruj, p(O)nów, (Z)rezygnuj? \n\r");
        EXPECT_EQ(r.al(), uint8_t(platform::critical_action::fail));
    }
}

// Letters count in either case. A key that is unknown or not allowed beeps and the prompt waits
// on: in "xa\x03z" the x, the a and Ctrl-C give three beeps before z answers.
TEST(critical_error_prompt, keys_give_their_answers_and_others_beep) {
    const struct {
        uint8_t allowed;
        const char* keys;
        platform::critical_action answer;
        unsigned beeps;
    } cases[] = {
        {all_answers, "i", platform::critical_action::ignore, 0},
        {all_answers, "O", platform::critical_action::retry, 0},
        {all_answers, "P", platform::critical_action::abort, 0},
        {all_answers, "Z", platform::critical_action::fail, 0},
        {all_answers, "xa\x03z", platform::critical_action::fail, 3},
        // Only Abort and Fail allowed: I and O are refused.
        {critical_flags::fail_allowed, "iOz", platform::critical_action::fail, 2},
        {0, "izp", platform::critical_action::abort, 2},
    };
    for (const auto& c : cases) {
        drive_table_machine m(only_c);
        m.type(c.keys);
        platform::registers r = disk_error(uint8_t(3 << 1 | c.allowed), 0, 2);
        // BX and CX get values that are easy to recognise, so a handler that fails to restore them
        // is caught. Only AL may change.
        r.bx = 0x1234;
        r.cx = 0x5678;
        shell::critical_error_handler(m.state(), r);
        EXPECT_EQ(r.al(), uint8_t(c.answer)) << c.keys;
        EXPECT_EQ(m.keys().beeps, c.beeps) << c.keys;
        // Every other register as it came.
        EXPECT_EQ(r.ah(), uint8_t(3 << 1 | c.allowed)) << c.keys;
        EXPECT_EQ(r.bx, 0x1234);
        EXPECT_EQ(r.cx, 0x5678);
    }
}

// No key is typed, so the read finds the input at its end. The handler has to come back with an
// answer rather than wait or ask again.
TEST(critical_error_prompt, with_no_one_left_to_answer_the_call_fails) {
    drive_table_machine m(only_c);
    platform::registers r = disk_error(3 << 1 | all_answers, 0, 2);
    shell::critical_error_handler(m.state(), r);
    EXPECT_EQ(r.al(), uint8_t(platform::critical_action::fail));
}

// Without a keyboard the handler picks Fail where it is allowed and Abort otherwise, and prints
// the letter of its choice after the question.
TEST(critical_error_prompt, on_piped_input_the_answer_is_taken_and_no_input_is_read) {
    const struct {
        uint8_t allowed;
        platform::critical_action taken;
        const char* options;
    } cases[] = {
        {all_answers, platform::critical_action::fail,
         "(P)rzerwij, (I)gnoruj, p(O)nów, (Z)rezygnuj? Z"},
        {critical_flags::retry_allowed, platform::critical_action::abort, "(P)rzerwij, p(O)nów? P"},
    };
    for (const auto& c : cases) {
        drive_table_machine m(only_c);
        m.keys().keyboard = false;
        // The first character is a valid answer, Retry, in both cases. If the handler read the
        // input, AL would show it and the later reads would start too late.
        m.type("o\recho next\r");
        platform::registers r = disk_error(uint8_t(3 << 1 | c.allowed), 0, 2);
        shell::critical_error_handler(m.state(), r);
        EXPECT_EQ(r.al(), uint8_t(c.taken)) << c.options;
        EXPECT_EQ(shown(m), std::string("Błąd odczyt z dysku A: dane obszar: napęd nie jest "
                                        "gotowy\n\r") +
                                c.options + "\n\r");
        // The input is all there, in order.
        EXPECT_EQ(m.machine().con().read_key(), platform::key::of_char('o'));
        EXPECT_EQ(m.machine().con().read_key(), platform::key::enter);
    }
}

TEST(critical_error_prompt, goes_to_the_console_while_handles_0_and_1_are_redirected) {
    drive_table_machine m(only_c);
    // Each z would be a valid Fail, so an answer read through handle 0 would differ from the Retry
    // typed at the keyboard.
    m.put_file('C', "IN.TXT", "zzzz");
    platform::file_system& fs = m.state().files();
    auto in = fs.open("C:\\IN.TXT", platform::open_access::read);
    auto out = fs.create("C:\\OUT.TXT", 0);
    ASSERT_TRUE(in.ok() && out.ok());
    // From here handle 0 reads IN.TXT and, after the next line, handle 1 writes OUT.TXT.
    fs.force_duplicate(in.value, 0);
    fs.force_duplicate(out.value, 1);
    m.type("o");
    platform::registers r = disk_error(3 << 1 | all_answers, 0, 2);
    shell::critical_error_handler(m.state(), r);
    EXPECT_EQ(r.al(), uint8_t(platform::critical_action::retry));  // from the keyboard, not IN.TXT
    EXPECT_NE(shown(m).find("(P)rzerwij"), std::string::npos);
    // The redirection is intact afterwards.
    EXPECT_TRUE(fs.write(1, std::span(reinterpret_cast<const uint8_t*>("after"), 5)).ok());
    uint8_t byte = 0;
    EXPECT_EQ(fs.read(0, std::span(&byte, 1)).value, 1);
    EXPECT_EQ(byte, 'z');
    fs.close(1);
    // An exact match also shows that none of the prompt's text went into the redirected file.
    EXPECT_EQ(m.file('C', "OUT.TXT"), "after");
}

class no_disk_drive : public ::testing::Test {
  protected:
    void run(std::string line) { shell::execute_line(m.state(), line, 1); }
    // The second field of A: marks it as a drive without a disk; C: is an ordinary one.
    drive_table_machine m{std::vector<shell_test::drive_spec>{{'A', true}, {'C'}}};
};

TEST_F(no_disk_drive, the_answers_at_work_on_a_redirection) {
    const std::string prompt =
        "Błąd odczyt z dysku A: dane obszar: napęd nie jest gotowy\n\r"
        "(P)rzerwij, (I)gnoruj, p(O)nów, (Z)rezygnuj? \n\r";
    const std::string refused = "Nie można przekierować wyjścia do pliku 'A:\\F.TXT'.\r\n";
    // Ignore ends like Fail here, since the file still cannot be opened. Retry goes to the drive
    // again, which raises the error anew, so "oz" shows the prompt twice.
    const struct {
        const char* keys;
        std::string shown;
    } cases[] = {
        {"z", prompt + refused},
        {"i", prompt + refused},
        {"oz", prompt + prompt + refused},
    };
    for (const auto& c : cases) {
        m.keys().error_utf8.clear();
        m.keys().output_utf8.clear();
        m.type(c.keys);
        run("echo x > A:\\F.TXT");
        EXPECT_EQ(shown(m), c.shown) << c.keys;
        EXPECT_EQ(m.keys().output_utf8, "") << c.keys;
    }
}

TEST_F(no_disk_drive, abort_ends_the_shell_with_exit_code_255) {
    // The key has to be queued first: the line runs in a child process, which starts with a copy
    // of this machine's state.
    m.type("p");
    EXPECT_EXIT(run("echo x | echo y > A:\\F.TXT"), ::testing::ExitedWithCode(255), "");
    // The pipe's temporary file went with the shell.
    for (auto& e : std::filesystem::directory_iterator(m.host('C', ""))) {
        EXPECT_FALSE(e.path().filename().string().starts_with("CMD")) << e.path();
    }
}

TEST_F(no_disk_drive, with_slash_f_every_critical_error_fails_silently) {
    // This handler answers Fail without asking, so no key is typed and the shell's own refusal is
    // the only text left.
    shell::install_fail_always(m.state());
    run("echo x > A:\\F.TXT");
    EXPECT_EQ(shown(m), "Nie można przekierować wyjścia do pliku 'A:\\F.TXT'.\r\n");
}

TEST_F(no_disk_drive, naming_the_drive_asks_nothing) {
    run("a:");
    // Drive 0 is A:. The change went through although no disk was there to be read.
    EXPECT_EQ(m.state().files().current_drive(), 0);
    EXPECT_EQ(shown(m), "");
}

}  // namespace

namespace {

// Ctrl-C on a console read goes to the shell's Ctrl-Break routine, which
// counts it: SET /P stops and leaves the variable as it was.
TEST(ctrl_break_routine, ctrl_c_at_a_console_read_stops_set_p) {
    drive_table_machine m(only_c);
    shell::env_relocate(m.state(), 0, 0x1B, 256);  // the room start-up makes
    std::string set = "set X=old";
    shell::execute_line(m.state(), set, 1);
    m.type("ab");
    // Ctrl-C comes in place of Enter, so "ab" is typed and echoed but never becomes the value.
    m.keys().push_key(platform::key::ctrl_c);
    std::string ask = "set /p X=Value? ";
    shell::execute_line(m.state(), ask, 1);
    std::string name = "X";
    const std::string* value = shell::env_get(m.state(), name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, "old");
    EXPECT_EQ(m.out(), "Value? ab^C\n");
}

}  // namespace
