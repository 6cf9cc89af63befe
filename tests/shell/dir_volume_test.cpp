// The volume lines DIR and VOL print: the label as 11 positions, the
// serial number when the medium has one, and the drive checks.
#include <gtest/gtest.h>

#include "shell/commands/dir/dir_command.h"
#include "shell/commands/dir/dir_options.h"
#include "shell_fixture.h"

namespace {

// One run of VOL on a machine whose D: is built from label, serial and no_disk. Rows about C:, E:
// or a syntax error leave those fields empty, because their expected texts do not depend on D:.
struct volume_case {
    const char* label;  // of drive D:
    uint32_t serial;
    bool no_disk;
    const char* args;
    int result;
    const char* out;
    const char* err;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// volume_case; without it a failing row would be shown as raw bytes.
void PrintTo(const volume_case& c, std::ostream* os) {
    *os << "VOL " << c.args << " label " << c.label;
}

// The serial number prints high word first, as two groups of four hex digits padded with zeros:
// 0xABCD0001 gives ABCD-0001 and 0x10 gives 0000-0010.
const volume_case volume_cases[] = {
    {"DATA    SET", 0xABCD0001, false, "d:", 0,
     " Zbiór w stacji D to DATA    SET\n Numer seryjny zbioru to ABCD-0001\n", ""},
    {"ABCDEFGHIJK", 0x00000002, false, "D:", 0,
     " Zbiór w stacji D to ABCDEFGHIJK\n Numer seryjny zbioru to 0000-0002\n", ""},
    {"SHORT", 0x10, false, "d:", 0,
     " Zbiór w stacji D to SHORT\n Numer seryjny zbioru to 0000-0010\n", ""},
    {"", 0x12345678, false, "d:", 0,
     " Zbiór w stacji D nie ma etykiety\n Numer seryjny zbioru to 1234-5678\n", ""},
    // A removable drive without its disk has no label and no serial number.
    {"", 0, true, "d:", 0, " Zbiór w stacji D nie ma etykiety\n", ""},
    {"", 0, false, "", 0, " Zbiór w stacji C to BRANNIX\n Numer seryjny zbioru to 1234-5678\n", ""},
    {"", 0, false, "e:", 1, "", "Niepoprawny napęd E:.\n"},
    {"", 0, false, "d", 1, "", "Błąd składni. - 'd'\n"},
    {"", 0, false, "dd:", 1, "", "Błąd składni. - 'dd:'\n"},
};

class vol_command : public testing::TestWithParam<volume_case> {};

TEST_P(vol_command, shows_the_volume_lines) {
    const volume_case& c = GetParam();
    shell_test::shell_machine m;
    shell_test::temp_folder d_folder;
    platform::drive_config d;
    d.letter = 'D';
    d.host_folder = c.no_disk ? "" : d_folder.path().string();
    d.no_disk = c.no_disk;
    d.volume_label = c.label;
    d.serial = c.serial;
    m.machine().files().mount(d);
    shell::shell_state& sh = m.loaded();
    std::string args = c.args;
    EXPECT_EQ(shell::vol_command(sh, args), c.result);
    EXPECT_EQ(m.out(), c.out);
    EXPECT_EQ(m.err(), c.err);
    EXPECT_EQ(sh.files().current_drive(), 2);  // C: stays the current drive
}

INSTANTIATE_TEST_SUITE_P(cases, vol_command, testing::ValuesIn(volume_cases));

// With pause and subdirs on, the label line, the serial line and the blank line behind them bring
// line_count to 3. Adding bare suppresses all of that output, and the result is still 0.
TEST(print_volume_lines, obeys_bare_subdirs_and_counts_its_lines) {
    shell_test::shell_machine m;
    shell::shell_state& sh = m.loaded();
    shell::dir_options o;
    o.pause = 1;
    o.subdirs = 1;
    EXPECT_EQ(shell::print_volume_lines(sh, o, 2), 0);
    EXPECT_EQ(m.out(), " Zbiór w stacji C to BRANNIX\n Numer seryjny zbioru to 1234-5678\n\n");
    EXPECT_EQ(o.line_count, 3);
    m.clear_output();
    o.bare = 1;
    EXPECT_EQ(shell::print_volume_lines(sh, o, 2), 0);
    EXPECT_EQ(m.out(), "");
    // bare is still on here, yet a pending break makes the call return 3 instead of 0.
    sh.break_count = 1;
    EXPECT_EQ(shell::print_volume_lines(sh, o, 2), 3);
}

}  // namespace
