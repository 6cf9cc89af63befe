// DIR's switches from DIRCMD and the command line: toggles, the attribute
// filter, the sort order and the refusals.
#include "shell/commands/dir/dir_options.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using shell::dir_options;

// One row of the table that read_as_the_rules_say runs. A refused row gives nullptr for check,
// which makes an empty std::function that the test skips. An accepted row gives "" for error,
// which demands that nothing was written to standard error.
struct switch_case {
    const char* dircmd;  // nullptr: no DIRCMD
    const char* args;
    bool accepted;
    const char* error;  // standard error when refused
    // Checked on the options when accepted.
    std::function<void(const dir_options&)> check;
};

// gtest prints a failing row through this. dircmd is tested first because streaming a null char
// pointer is undefined behaviour.
void PrintTo(const switch_case& c, std::ostream* os) {
    *os << "DIRCMD=" << (c.dircmd ? c.dircmd : "(none)") << " args=" << c.args;
}

// Fills the unused slots with zero, so comparing the whole array also catches a stale key left
// behind the expected ones. More than five values would write past the end, since std::copy does
// not check the room.
std::array<uint8_t, 5> keys(std::initializer_list<uint8_t> k) {
    std::array<uint8_t, 5> out{};
    std::copy(k.begin(), k.end(), out.begin());
    return out;
}

// /W flips its flag, so a second one clears it even when the first came from DIRCMD, while /P
// stays on when repeated. With a sign the old value no longer matters: after DIRCMD has set the
// flag, /-P clears it and /+W leaves it on.
const switch_case switch_cases[] = {
    {nullptr, "", true, "",
     [](auto& o) {
         EXPECT_EQ(o.find_mask, 0x31);
         EXPECT_EQ(o.sorting, 0);
         EXPECT_FALSE(o.wide || o.bare || o.lower || o.pause || o.subdirs);
     }},
    {nullptr, "/W /W", true, "", [](auto& o) { EXPECT_EQ(o.wide, 0); }},
    {nullptr, "/P /P", true, "", [](auto& o) { EXPECT_EQ(o.pause, 1); }},
    {"/P", "/-P", true, "", [](auto& o) { EXPECT_EQ(o.pause, 0); }},
    {"/W", "/W", true, "", [](auto& o) { EXPECT_EQ(o.wide, 0); }},
    {"/W", "/+W", true, "", [](auto& o) { EXPECT_EQ(o.wide, 1); }},
    {"/S /B", "", true, "", [](auto& o) { EXPECT_TRUE(o.subdirs && o.bare); }},
    {nullptr, "/Y /4", true, "", [](auto& o) { EXPECT_EQ(o.four_digit_year, 0); }},
    {nullptr, "/4 /l /lfn", true, "",
     [](auto& o) {
         EXPECT_EQ(o.four_digit_year, 1);
         EXPECT_EQ(o.lower, 1);
         EXPECT_EQ(o.long_names, 1);
     }},
    // The attribute filter.
    {nullptr, "/A", true, "",
     [](auto& o) {
         // /A adds the hidden (0x02) and system (0x04) bits to the default 0x31, which gives 0x37.
         // It names no attribute to test, so attr_specified stays 0.
         EXPECT_EQ(o.find_mask, 0x37);
         EXPECT_EQ(o.attr_specified, 0);
     }},
    {nullptr, "/AH", true, "",
     [](auto& o) {
         // attr_specified holds the bits to test and attr_required the state they must have, so a
         // wanted attribute appears in both.
         EXPECT_EQ(o.attr_specified, 0x02);
         EXPECT_EQ(o.attr_required, 0x02);
         EXPECT_EQ(o.find_mask, 0x37);
     }},
    {nullptr, "/A-D", true, "",
     [](auto& o) {
         // An unwanted attribute is in attr_specified but not in attr_required: the directory bit
         // 0x10 is tested and must be clear.
         EXPECT_EQ(o.attr_specified, 0x10);
         EXPECT_EQ(o.attr_required, 0);
         EXPECT_EQ(o.find_mask, 0x27);  // no directories asked of DOS, hidden and system are
     }},
    {nullptr, "/A:-D", true, "", [](auto& o) { EXPECT_EQ(o.find_mask, 0x27); }},
    {nullptr, "/ahs-r", true, "",
     [](auto& o) {
         // Hidden 0x02, system 0x04 and read-only 0x01 are all tested, making 0x07; read-only must
         // be clear, which leaves 0x06 required.
         EXPECT_EQ(o.attr_specified, 0x07);
         EXPECT_EQ(o.attr_required, 0x06);
     }},
    {"/AH", "/A", true, "", [](auto& o) { EXPECT_EQ(o.attr_specified, 0); }},
    // The sort order.
    {nullptr, "/O", true, "",
     [](auto& o) {
         EXPECT_EQ(o.sort_keys, keys({0x08}));
         EXPECT_EQ(o.group_mode, 0x20);
         // The name key 0x08 and the group mode 0x20 combined. Grouping alone also makes this
         // nonzero, as /O-G shows with 0x40 and no keys.
         EXPECT_EQ(o.sorting, 0x28);
     }},
    {nullptr, "/O-G", true, "",
     [](auto& o) {
         EXPECT_EQ(o.group_mode, 0x40);
         EXPECT_EQ(o.sort_keys, keys({}));
         EXPECT_EQ(o.sorting, 0x40);
     }},
    {nullptr, "/ONU", true, "", [](auto& o) { EXPECT_EQ(o.sorting, 0); }},
    {nullptr, "/OSN", true, "",
     [](auto& o) {
         EXPECT_EQ(o.sort_keys, keys({0x02, 0x08}));
     }},
    {nullptr, "/O-S", true, "", [](auto& o) { EXPECT_EQ(o.sort_keys, keys({0x03})); }},
    {nullptr, "/O:E-D", true, "",
     [](auto& o) {
         // The low bit of a key means descending: D is 0x04, so -D is 0x05.
         EXPECT_EQ(o.sort_keys, keys({0x10, 0x05}));
     }},
    // A key given again moves to the end with its new direction.
    {nullptr, "/oNSE-N", true, "",
     [](auto& o) {
         // N, S and E give 0x08, 0x02, 0x10; then -N takes out 0x08 and appends 0x09.
         EXPECT_EQ(o.sort_keys, keys({0x02, 0x10, 0x09}));
     }},
    {nullptr, "/ONSEDNSED", true, "",
     [](auto& o) {
         // After NSED each repeated letter moves its key to the end, so four moves bring back the
         // first order. Appending without removing would need eight slots where there are five.
         EXPECT_EQ(o.sort_keys, keys({0x08, 0x02, 0x10, 0x04}));
     }},
    {nullptr, "/O:", true, "", [](auto& o) { EXPECT_EQ(o.sorting, 0x28); }},
    // Refusals.
    {nullptr, "/AX", false, "Źle sformułowana opcja: 'X'\n", nullptr},
    {nullptr, "/AHxR", false, "Źle sformułowana opcja: 'xR'\n", nullptr},
    {nullptr, "/OQ", false, "Źle sformułowana opcja: 'Q'\n", nullptr},
    {nullptr, "/Z", false, "Niepoprawny parametr. - /Z\n", nullptr},
    {nullptr, "/-A", false, "Niepoprawny parametr. - /A\n", nullptr},
    {nullptr, "/+O", false, "Niepoprawny parametr. - /O\n", nullptr},
    {nullptr, "/AH-", false, "Niepoprawny parametr. - /AH\n", nullptr},
    {nullptr, "/W:x", false, "Opcja 'W' nie może mieć argumentu\n", nullptr},
    {nullptr, "/LFN=1", false, "Opcja 'LFN' nie może mieć argumentu\n", nullptr},
    {"/Q", "", false, "Niepoprawny parametr. - /Q\n", nullptr},
};

class dir_switches : public testing::TestWithParam<switch_case> {};

TEST_P(dir_switches, read_as_the_rules_say) {
    const switch_case& c = GetParam();
    shell_test::machine_options options;
    // The variable has to be in the options before the machine is built from them.
    if (c.dircmd) options.environment.push_back(std::string("DIRCMD=") + c.dircmd);
    shell_test::shell_machine m(options);
    shell::shell_state& sh = m.loaded();
    dir_options o;
    // A nonzero start value, so the later check for 0 proves that reading the switches resets the
    // count.
    o.line_count = 7;
    auto words = shell::read_dir_switches(sh, o, c.args);
    EXPECT_EQ(words.has_value(), c.accepted);
    EXPECT_EQ(m.err(), c.error);
    if (words && c.check) {
        EXPECT_EQ(o.line_count, 0);
        c.check(o);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, dir_switches, testing::ValuesIn(switch_cases));

// A switch in DIRCMD counts but a file name there does not, while words on the command line come
// back in their order with the switches taken out.
TEST(dir_switches, words_of_dircmd_are_dropped_and_the_command_line_keeps_its_own) {
    shell_test::machine_options options;
    options.environment.push_back("DIRCMD=/B stray.txt");
    shell_test::shell_machine m(options);
    shell::shell_state& sh = m.loaded();
    dir_options o;
    auto words = shell::read_dir_switches(sh, o, "*.TXT /W C:\\X");
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (std::vector<std::string>{"*.TXT", "C:\\X"}));
    EXPECT_EQ(o.bare, 1);
    EXPECT_EQ(o.wide, 1);
}

}  // namespace
