// The order DIR sorts entries in, and the sort area in DOS memory.
#include "shell/commands/dir/dir_sorting.h"

#include <gtest/gtest.h>

#include "shell/commands/dir/dir_options.h"
#include "shell_fixture.h"

namespace {

// The defaults describe an empty file with only the archive bit 0x20 set, so a row spells out just
// the fields its sort key looks at.
platform::dos_find_data entry(std::string name, uint32_t size = 0, uint16_t date = 0,
                              uint16_t time = 0, uint8_t attribute = 0x20) {
    platform::dos_find_data e;
    e.name = std::move(name);
    e.size = size;
    e.date = date;
    e.time = time;
    e.attribute = attribute;
    return e;
}

platform::dos_find_data directory(std::string name) {
    return entry(std::move(name), 0, 0, 0, 0x10);
}

// A row is checked in both directions, so expected also fixes the result for b against a.
struct order_case {
    const char* order;  // the value of /O
    platform::dos_find_data a, b;
    int expected;  // -1 a first, 1 b first, 0 equal
};

void PrintTo(const order_case& c, std::ostream* os) {
    *os << "/O" << c.order << " " << c.a.name << " vs " << c.b.name;
}

// Without a further key a tie stays 0, as /OS does for equal sizes, and SN then decides by name.
// Time counts only when the dates match: 0x4A6A with time 0 comes after 0x4A69 with time 0xFFFF.
// Grouping does not order two directories, so GN falls through to the name.
const order_case order_cases[] = {
    {"N", entry("A.TXT"), entry("B.TXT"), -1},
    {"-N", entry("A.TXT"), entry("B.TXT"), 1},
    {"N", entry("AB"), entry("A.B"), 1},  // byte-wise: 'B' after '.'
    {"N",
     entry("\x8F"
           "A"),
     entry("Z"), 1},  // bytes from 80h up sort last
    {"S", entry("A", 10), entry("B", 9), 1},
    {"S", entry("A", 0x80000000u), entry("B", 1), 1},  // sizes are unsigned
    {"-S", entry("A", 10), entry("B", 9), -1},
    {"SN", entry("B", 5), entry("A", 5), 1},
    {"S", entry("B", 5), entry("A", 5), 0},
    {"D", entry("A", 0, 0x4A69, 0x6CA0), entry("B", 0, 0x4A69, 0x6CA1), -1},
    {"D", entry("A", 0, 0x4A6A, 0x0000), entry("B", 0, 0x4A69, 0xFFFF), 1},
    {"E", entry("X.BAT"), entry("A.TXT"), -1},
    {"E", entry("NOEXT"), entry("A.TXT"), -1},
    {"E", entry("ONE"), entry("TWO"), 0},
    {"EN", entry("TWO"), entry("ONE"), 1},
    {"-E", entry("NOEXT"), entry("A.TXT"), 1},
    {"E", entry(".."), entry("A.TXT"), -1},  // "." sorts before ".TXT"
    // Grouping decides first, and only between a directory and a file.
    {"", directory("ZZZ"), entry("AAA"), -1},  // /O alone is NG
    {"-GN", directory("AAA"), entry("ZZZ"), 1},
    {"GN", directory("B"), directory("A"), 1},
    {"G", entry("B"), entry("A"), 0},
    {"-S", directory("SMALL"), entry("BIG", 100), 1},  // no grouping: a directory has size 0
};

class entry_order : public testing::TestWithParam<order_case> {};

// Entries are compared as stored 43-byte records, the form the sort area keeps, so
// store_find_record is exercised too.
TEST_P(entry_order, follows_keys_and_grouping) {
    const order_case& c = GetParam();
    shell_test::shell_machine m;
    shell::shell_state& sh = m.loaded();
    shell::dir_options o;
    ASSERT_EQ(shell::set_sort_order(sh, o, c.order), 0);
    std::array<uint8_t, 43> ra{}, rb{};
    shell::store_find_record(c.a, ra);
    shell::store_find_record(c.b, rb);
    int got = shell::compare_entries(o, ra, rb);
    // Reduces the result to -1, 0 or 1, because only its sign matters; a result of 5 becomes 1 -
    // 0.
    EXPECT_EQ((got > 0) - (got < 0), c.expected);
    int back = shell::compare_entries(o, rb, ra);
    // Swapping the arguments must swap the sign, and a tie must stay a tie; a sort relies on that.
    EXPECT_EQ((back > 0) - (back < 0), -c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, entry_order, testing::ValuesIn(order_cases));

TEST(find_record, keeps_the_dos_layout) {
    std::array<uint8_t, 43> r{};
    // Filler that differs from the expected bytes, so a field left unwritten shows up.
    r.fill(0xEE);
    shell::store_find_record(entry("FILENAME.EXT", 0x01020304, 0x4A69, 0x6CA0, 0x21), r);
    EXPECT_EQ(r[21], 0x21);
    EXPECT_EQ(r[22] | r[23] << 8, 0x6CA0);
    EXPECT_EQ(r[24] | r[25] << 8, 0x4A69);
    // The size is stored low byte first: 0x01020304 puts 0x04 at offset 26 and 0x01 at 29.
    EXPECT_EQ(r[26], 0x04);
    EXPECT_EQ(r[29], 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[30])), "FILENAME.EXT");
    // The name starts at offset 30 and its 12 characters end at 41, so the terminating zero takes
    // the last byte of the record. The string built above depends on that zero to stop inside the
    // array.
    EXPECT_EQ(r[42], 0);
    auto back = shell::load_find_record(r);
    EXPECT_EQ(back.name, "FILENAME.EXT");
    EXPECT_EQ(back.size, 0x01020304u);
    EXPECT_EQ(back.attribute, 0x21);
}

// 1524 records of 43 bytes take 65532 of the 65536 bytes in the block; one more would need 65575.
TEST(sort_area, holds_1524_records_in_one_64_kb_block_owned_by_the_shell) {
    shell_test::shell_machine m;
    shell::shell_state& sh = m.loaded();
    platform::memory& mem = sh.mem();
    // A request for 0xFFFF paragraphs cannot be met, and value then holds the size of the largest
    // free block.
    uint16_t largest_before = mem.allocate(0xFFFF).value;
    {
        // The inner scope ends the area's life before the last check, which expects its destructor
        // to have given the block back.
        shell::sort_area area(sh);
        // Whatever strategy is in force, the block comes first fit from low memory.
        mem.set_umb_link(true);
        mem.set_strategy(platform::strategy::upper_first | platform::strategy::last_fit);
        ASSERT_TRUE(area.acquire());
        EXPECT_EQ(mem.get_strategy(),
                  platform::strategy::upper_first | platform::strategy::last_fit);
        // Returns to the settings of the first measurement, so that the two sizes can be compared.
        mem.set_strategy(platform::strategy::first_fit);
        mem.set_umb_link(false);
        // The block's 4096 paragraphs plus one for its memory control block.
        EXPECT_EQ(mem.allocate(0xFFFF).value, largest_before - 4097);
        EXPECT_EQ(mem.block_size(area.segment()), 4096);
        EXPECT_LT(area.segment(), 0xA000);
        // The control block lies one paragraph below the segment and holds the owner's name from
        // offset 8.
        std::string owner(reinterpret_cast<const char*>(mem.at(uint16_t(area.segment() - 1), 8)),
                          7);
        EXPECT_EQ(owner, "COMMAND");
        for (int i = 0; i < 1524; ++i) {
            EXPECT_FALSE(area.full());
            // Names count down while sizes count up: the first entry is F1524 with size 0, the
            // last F1 with size 1523. Sorting by name instead of size would therefore put other
            // entries at the ends.
            area.add(entry("F" + std::to_string(1524 - i), uint32_t(i)));
        }
        EXPECT_TRUE(area.full());
        shell::dir_options o;
        shell::set_sort_order(sh, o, "S");
        area.sort(o);
        EXPECT_EQ(area.entry(0).name, "F1524");
        EXPECT_EQ(area.entry(1523).name, "F1");
        EXPECT_EQ(area.entry(1523).size, 1523u);
    }
    EXPECT_EQ(mem.allocate(0xFFFF).value, largest_before);
}

TEST(sort_area, without_dos_memory_reports_message_18_and_holds_nothing) {
    shell_test::shell_machine m;
    shell::shell_state& sh = m.loaded();
    platform::memory& mem = sh.mem();
    // The inner call asks for the largest free size; taking all but 100 paragraphs of it leaves
    // too little there for the 4096 the area wants.
    auto hog = mem.allocate(uint16_t(mem.allocate(0xFFFF).value - 100));
    ASSERT_TRUE(hog.ok());
    shell::sort_area area(sh);
    EXPECT_FALSE(area.acquire());
    EXPECT_FALSE(area.held());
    EXPECT_EQ(m.err(), "Alokacja pamięci DOS nie powiodła się.\n");
    // The test took this block itself, so it gives it back itself.
    mem.free(hog.value);
}

}  // namespace
