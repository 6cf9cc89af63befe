/*
 * Builds small files that end in a chain of resource blocks and checks how the shell finds its
 * message catalogue in them. Catalogue data is made first, then wrapped with a trailer and put
 * behind a program image, so a file is read from its last trailer towards its start. The
 * enumeration is tested by itself, then the check of a shell file, and then the loader, which
 * needs shell_location and startup_phase set before it is called. Message texts are read back
 * through the loaded catalogue.
 */
#include "shell/messages/resource_blocks.h"

#include <gtest/gtest.h>

#include "shell/messages/catalogue.h"
#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;

// Low byte first, so 0x1234 is stored as 34 12.
void put16(std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
void put32(std::string& s, uint32_t v) {
    put16(s, uint16_t(v));
    put16(s, uint16_t(v >> 16));
}

// A block's data followed by its trailer.
std::string block(const std::string& data, uint16_t type, uint16_t version,
                  const char* cookie = "BRANNIX ") {
    // The trailer takes 16 bytes: 4 for the length, 2 for the type, 2 for the version and 8 for
    // the cookie. The length counts the data alone. Exactly 8 cookie bytes are copied, so a
    // shorter cookie must not be passed.
    std::string s = data;
    put32(s, uint32_t(data.size()));
    put16(s, type);
    put16(s, version);
    s.append(cookie, 8);
    return s;
}

// A catalogue block holding the given texts as messages 0, 1, ...
std::string catalogue(const std::vector<std::string>& texts,
                      const std::string& marker = "Malvora STRINGS v3") {
    // Each table entry is an offset into the text area and a size that includes the final NUL; an
    // empty text gets size 0 and adds nothing to the area. The texts "zero\n", "" and "two %s\n"
    // give the entries (0, 6), (6, 0) and (6, 8).
    std::string table, area;
    for (const auto& t : texts) {
        put16(table, uint16_t(area.size()));
        put16(table, uint16_t(t.empty() ? 0 : t.size() + 1));
        if (!t.empty()) area += t + '\0';
    }
    // With the 18-character marker, the header is 26 bytes long: 18 + 3, the NUL, the count and
    // the area size. The table starts right after it, and a test below relies on that offset.
    std::string s = marker + "\r\n\x1A";
    s += '\0';
    put16(s, uint16_t(texts.size()));
    put16(s, uint16_t(area.size()));
    return s + table + area;
}

const std::string image = std::string(100, '\x90');

std::vector<std::pair<uint16_t, uint16_t>> walk(shell::shell_state& sh, const char* path,
                                                uint16_t type) {
    std::vector<std::pair<uint16_t, uint16_t>> seen;
    // The callback returns 0 to keep the walk going. The result of the enumeration is dropped, so
    // a file that cannot be opened looks like one without blocks.
    shell::enumerate_resource_blocks(sh, std::string_view(path), type,
                                     [&](uint16_t t, uint16_t v, uint32_t, uint16_t) {
                                         seen.emplace_back(t, v);
                                         return 0;
                                     });
    return seen;
}

TEST(resource_blocks, the_chain_is_walked_from_the_end_and_stops_at_damage) {
    shell_machine m;
    auto& sh = m.loaded();
    std::string four = image + block("aaaa", 2, 0) + block("bb", 1, 0) + block("c", 1, 3) +
                       block(catalogue({"x"}), 0, 3);
    m.put_file("FOUR.COM", four);
    using seen = std::vector<std::pair<uint16_t, uint16_t>>;
    EXPECT_EQ(walk(sh, "C:\\FOUR.COM", shell::resource_any_type),
              (seen{{0, 3}, {1, 3}, {1, 0}, {2, 0}}));
    EXPECT_EQ(walk(sh, "C:\\FOUR.COM", 1), (seen{{1, 3}, {1, 0}}));

    m.put_file("NONE.COM", image);
    EXPECT_TRUE(walk(sh, "C:\\NONE.COM", shell::resource_any_type).empty());
    // A wrong cookie in the last trailer hides everything before it.
    m.put_file("COOKIE.COM", image + block("aa", 1, 0) + block("b", 0, 3, "BRANNIX?"));
    EXPECT_TRUE(walk(sh, "C:\\COOKIE.COM", shell::resource_any_type).empty());
    // A length that reaches before the start of the file stops the walk.
    std::string too_long = block("abc", 1, 0);
    // This is the lowest byte of the length, the first field of the 16-byte trailer. It turns 3
    // into 255, while the whole file has only 23 bytes.
    too_long[too_long.size() - 16] = char(0xFF);
    m.put_file("LONG.COM", std::string(4, 'x') + too_long);
    EXPECT_TRUE(walk(sh, "C:\\LONG.COM", shell::resource_any_type).empty());
    // A file shorter than a trailer, and one that is not there.
    m.put_file("TINY.COM", "BRANNIX ");
    EXPECT_TRUE(walk(sh, "C:\\TINY.COM", shell::resource_any_type).empty());
    EXPECT_EQ(
        shell::enumerate_resource_blocks(sh, std::string_view("C:\\MISSING.COM"), 0,
                                         [](uint16_t, uint16_t, uint32_t, uint16_t) { return 1; }),
        -1);
}

TEST(resource_blocks, check_shell_file_wants_a_version_3_catalogue_first) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("GOOD.COM", image + block(catalogue({"x"}), 0, 3));
    m.put_file("OLD.COM", image + block(catalogue({"x"}), 0, 3) + block(catalogue({"y"}), 0, 2));
    m.put_file("PLAIN.COM", image);
    EXPECT_EQ(shell::check_shell_file(sh, "C:\\GOOD.COM"), 0);
    // The walk meets the version 2 block first, and the good one behind it no longer counts.
    EXPECT_EQ(shell::check_shell_file(sh, "C:\\OLD.COM"), 3);  // the first catalogue decides
    EXPECT_EQ(shell::check_shell_file(sh, "C:\\PLAIN.COM"), 3);
    EXPECT_EQ(shell::check_shell_file(sh, "C:\\NOPE.COM"), 1);
    EXPECT_EQ(shell::check_shell_file(sh, "NUL"), 2);
}

TEST(resource_blocks, a_refused_catalogue_block_lets_the_loader_look_further_back) {
    shell_machine m;
    auto& sh = m.loaded();
    std::string damaged = catalogue({"bad"}, "Malvora STRINGS v9");
    // Keeps the 26-byte header and the one 4-byte entry, but cuts off the 6 bytes of text that
    // both still announce.
    std::string short_table = catalogue({"short"}).substr(0, 30);
    m.put_file("SHELL.COM", image + block(catalogue({"zero\n", "", "two %s\n"}), 0, 3) +
                                block(short_table, 0, 3) + block(damaged, 0, 3));
    sh.shell_location = "C:\\SHELL.COM";
    sh.startup_phase = 2;  // no location question
    ASSERT_NE(shell::load_catalogue(sh), 0);
    EXPECT_EQ(sh.catalogue_count, 3);
    EXPECT_EQ(shell::message_text(sh, 0), "zero\n");
    // An absent entry falls back to the built-in text, else to its number.
    EXPECT_EQ(shell::message_text(sh, 1), "String #1\n");
    EXPECT_EQ(shell::message_text(sh, 3), "String #3\n");
    shell::print_message(sh, 2, {"x"});
    EXPECT_EQ(m.out(), "two x\n");
    // Memory comes back when the catalogue is unloaded.
    uint16_t seg = sh.catalogue_segment;
    shell::unload_catalogue(sh);
    EXPECT_EQ(sh.catalogue_segment, 0);
    // A DOS memory control block lies one paragraph below the segment it describes, and owner 0
    // marks it as free. The segment was saved before because unloading sets the field to 0.
    EXPECT_EQ(sh.mem().read16(uint16_t(seg - 1), platform::mcb_offset::owner), 0);
}

TEST(resource_blocks, a_catalogue_whose_text_lies_past_its_text_area_is_refused) {
    shell_machine m;
    auto& sh = m.loaded();
    std::string past = catalogue({"zero\n", "one\n"});
    // Entries are 4 bytes long, so this is the low byte of the second entry's offset. It changes
    // from 6 to 64, while the text area is 11 bytes long.
    past[26 + 4] = char(0x40);  // the second text's offset, far past the area
    m.put_file("SHELL.COM", image + block(catalogue({"good\n"}), 0, 3) + block(past, 0, 3));
    sh.shell_location = "C:\\SHELL.COM";
    sh.startup_phase = 2;
    ASSERT_NE(shell::load_catalogue(sh), 0);
    EXPECT_EQ(sh.catalogue_count, 1) << "the damaged block is passed over for the one before it";
    EXPECT_EQ(shell::message_text(sh, 0), "good\n");
}

TEST(resource_blocks, the_built_shell_carries_268_messages) {
    shell_machine m;
    auto& sh = m.loaded();
    // The literal is split because "d" and "c" are hex digits and would otherwise be read as part
    // of the escape before them.
    EXPECT_EQ(shell::message_text(sh, 17), "B\x92\x86" "d: Brak pami\x91" "ci.\n");
    EXPECT_EQ(sh.catalogue_count, 268);
    // Numbers run from 0 to 267, so 268 is the first one past the end.
    EXPECT_EQ(shell::message_text(sh, 268), "String #268\n");
}

}  // namespace
