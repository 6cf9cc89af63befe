// The console as a loaded ANSI driver: reading the sequences, the
// attributes they set, what they do to the screen model and the BIOS
// cursor, and what a terminal is sent for them.
#include <gtest/gtest.h>

#include <string>

#include "platform/ansi_sequences.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/settings.h"

namespace platform {
namespace {

// Feeds bytes to a reader; what the last byte made of them.
struct read_result {
    ansi_reader::step step;
    ansi_sequence sequence;
};
read_result read_all(ansi_reader& r, std::string_view bytes) {
    read_result got{ansi_reader::step::text, {}};
    for (char c : bytes) got.step = r.feed(uint8_t(c));
    got.sequence = r.sequence();
    return got;
}

TEST(ansi_reader, reads_the_sequences_a_dos_program_writes) {
    const struct {
        const char* bytes;
        ansi_action action;
        std::vector<uint16_t> parameters;
    } cases[] = {
        {"\x1b[H", ansi_action::cursor_position, {}},
        {"\x1b[12;40H", ansi_action::cursor_position, {12, 40}},
        {"\x1b[;7f", ansi_action::cursor_position, {0, 7}},
        {"\x1b[3A", ansi_action::cursor_up, {3}},
        {"\x1b[B", ansi_action::cursor_down, {}},
        {"\x1b[10C", ansi_action::cursor_forward, {10}},
        {"\x1b[2D", ansi_action::cursor_back, {2}},
        {"\x1b[s", ansi_action::save_cursor, {}},
        {"\x1b[u", ansi_action::restore_cursor, {}},
        {"\x1b[2J", ansi_action::erase_display, {2}},
        {"\x1b[K", ansi_action::erase_line, {}},
        {"\x1b[0;1;33;44m", ansi_action::rendition, {0, 1, 33, 44}},
        {"\x1b[=7l", ansi_action::reset_mode, {7}},
        {"\x1b[?7h", ansi_action::set_mode, {7}},
        {"\x1b[=3h", ansi_action::set_mode, {3}},
        // Parameters past the largest kept are held at it.
        {"\x1b[99999999A", ansi_action::cursor_up, {9999}},
        // Read over whole and done nothing with: key reassignment with its
        // quoted text (the keyboard stays the user's), reports, private
        // sequences of other terminals.
        {"\x1b[0;68;\"dir\";13p", ansi_action::ignored, {0, 68, 0, 13}},
        {"\x1b[6n", ansi_action::ignored, {6}},
        {"\x1b[3 q", ansi_action::ignored, {3}},
        {"\x1b[?25l", ansi_action::ignored, {25}},
    };
    for (const auto& c : cases) {
        ansi_reader r;
        const read_result got = read_all(r, c.bytes);
        EXPECT_EQ(got.step, ansi_reader::step::finished) << c.bytes + 1;
        EXPECT_EQ(got.sequence.action, c.action) << c.bytes + 1;
        EXPECT_EQ(std::vector<uint16_t>(got.sequence.parameters.begin(),
                                        got.sequence.parameters.begin() + got.sequence.count),
                  c.parameters)
            << c.bytes + 1;
    }
}

TEST(ansi_reader, text_and_broken_sequences_come_back_as_text) {
    ansi_reader r;
    EXPECT_EQ(r.feed('a'), ansi_reader::step::text);
    // ESC not followed by "[" is text, and so is the byte after it.
    EXPECT_EQ(r.feed(0x1B), ansi_reader::step::taken);
    EXPECT_EQ(r.feed('x'), ansi_reader::step::broken);
    EXPECT_EQ(r.broken_text(), "\x1b");
    EXPECT_EQ(r.feed('x'), ansi_reader::step::text);
    // A control byte inside the parameters breaks the sequence.
    EXPECT_EQ(read_all(r, "\x1b[12\n").step, ansi_reader::step::broken);
    EXPECT_EQ(r.broken_text(), "\x1b[12");
    // A second ESC starts a sequence of its own once fed again.
    EXPECT_EQ(read_all(r, "\x1b\x1b").step, ansi_reader::step::broken);
    EXPECT_EQ(r.feed(0x1B), ansi_reader::step::taken);
    EXPECT_EQ(read_all(r, "[1m").step, ansi_reader::step::finished);
    // No sequence runs on for ever.
    EXPECT_EQ(read_all(r, "\x1b[" + std::string(62, '1')).step, ansi_reader::step::taken);
    EXPECT_EQ(r.feed('1'), ansi_reader::step::broken);
    EXPECT_EQ(r.broken_text().size(), 64u);
}

TEST(ansi_rendition, gives_the_pc_attribute_byte) {
    const struct {
        const char* parameters;
        uint8_t attribute;
        const char* terminal;
    } cases[] = {
        {"0", 0x07, "\x1b[0m"},
        {"", 0x07, "\x1b[0m"},
        {"1", 0x0F, "\x1b[0;1m"},
        {"31", 0x04, "\x1b[0;31m"},  // ANSI red is the PC's colour 4
        {"34;43", 0x61, "\x1b[0;34;43m"},
        {"1;37;44", 0x1F, "\x1b[0;1;44m"},
        {"5;7", 0xF0, "\x1b[0;5;7m"},
        {"32;8", 0x00, "\x1b[0;8;32m"},
        {"1;31;0;32", 0x02, "\x1b[0;32m"},
        {"1;22;4;24;39;49", 0x07, "\x1b[0m"},
    };
    for (const auto& c : cases) {
        ansi_reader r;
        read_all(r, std::string("\x1b[") + c.parameters + "m");
        ansi_rendition rendition;
        rendition.apply(r.sequence());
        EXPECT_EQ(rendition.attribute(), c.attribute) << c.parameters;
        EXPECT_EQ(rendition.terminal_sequence(), c.terminal) << c.parameters;
    }
}

const code_page& us() {
    return *code_page::find(code_page_us);
}

struct headless_console {
    headless_console() {
        auto b = std::make_unique<headless_backend>();
        backend = b.get();
        con = std::make_unique<console>(mem, std::move(b), us());
    }
    std::pair<uint8_t, uint8_t> bios_cursor() {
        return {mem.read8(bda::segment, bda::cursor_positions),
                mem.read8(bda::segment, bda::cursor_positions + 1)};
    }
    memory mem;
    headless_backend* backend;
    std::unique_ptr<console> con;
};

TEST(ansi_console, sequences_move_the_bios_cursor_and_change_the_screen) {
    headless_console h;
    using cursor = std::pair<uint8_t, uint8_t>;
    h.con->write("\x1b[5;10Habc");
    EXPECT_EQ(h.bios_cursor(), cursor(12, 4));
    EXPECT_EQ(h.con->screen()[4].substr(9, 3), "abc");
    h.con->write("\x1b[2A\x1b[3D\x1b[s\x1b[99B\x1b[99C");
    EXPECT_EQ(h.bios_cursor(), cursor(79, 24)) << "moves stop at the screen's edge";
    h.con->write("\x1b[u");
    EXPECT_EQ(h.bios_cursor(), cursor(9, 2));
    h.con->write("\x1b[5;11H\x1b[K");
    EXPECT_EQ(h.con->screen_text(), "\n\n\n\n         a\n");
    h.con->write("\x1b[2J");
    EXPECT_EQ(h.con->screen_text(), "");
    EXPECT_EQ(h.bios_cursor(), cursor(0, 0)) << "erasing the display homes the cursor";
    // A pipe or file gets the text and none of the sequences.
    EXPECT_EQ(h.backend->output_utf8, "abc");
}

TEST(ansi_console, erases_parts_of_the_display_and_the_line) {
    headless_console h;
    for (int row = 0; row < 3; ++row) h.con->write("0123456789\r\n");
    h.con->write("\x1b[2;5H\x1b[1K");
    EXPECT_EQ(h.con->screen()[1].substr(0, 10), "     56789");
    h.con->write("\x1b[2K");
    EXPECT_EQ(h.con->screen()[1].substr(0, 10), std::string(10, ' '));
    h.con->write("\x1b[1;8H\x1b[J");
    EXPECT_EQ(h.con->screen_text(), "0123456\n");
    h.con->write("\x1b[1;3H\x1b[1J");
    EXPECT_EQ(h.con->screen_text(), "   3456\n");
}

TEST(ansi_console, text_takes_the_attribute_the_sequences_set) {
    headless_console h;
    h.con->write("a\x1b[1;33;44mb\x1b[0mc");
    EXPECT_EQ(h.con->cell(0, 0), (std::pair<uint8_t, uint8_t>('a', 0x07)));
    EXPECT_EQ(h.con->cell(1, 0), (std::pair<uint8_t, uint8_t>('b', 0x1E)));
    EXPECT_EQ(h.con->cell(2, 0), (std::pair<uint8_t, uint8_t>('c', 0x07)));
    EXPECT_EQ(h.con->text_attribute(), 0x07);
    // A clearing scroll fills with the attribute it is given.
    h.con->scroll_up(0, 0x4F, 0, 0, 24, 79);
    EXPECT_EQ(h.con->cell(1, 0), (std::pair<uint8_t, uint8_t>(' ', 0x4F)));
}

TEST(ansi_console, without_line_wrap_the_last_column_is_overwritten) {
    headless_console h;
    h.con->write("\x1b[=7l\x1b[1;79Hxyz");
    EXPECT_EQ(h.con->screen()[0].substr(78), "xz");
    EXPECT_EQ(h.con->screen_text(), std::string(78, ' ') + "xz\n");
    h.con->write("\x1b[=7h\r\x1b[1;80Hab");
    EXPECT_EQ(h.con->screen_text(), std::string(78, ' ') + "xa\nb\n");
}

TEST(ansi_console, a_sequence_split_over_writes_is_read_whole) {
    headless_console h;
    for (char c : std::string("\x1b[3;4Hz")) h.con->write(std::string_view(&c, 1));
    EXPECT_EQ(h.con->screen()[2].substr(3, 1), "z");
    EXPECT_EQ(h.backend->output_utf8, "z");
}

// A backend that claims to be a terminal and records what it is sent.
class recording_terminal : public console_backend {
  public:
    void write_utf8(console_stream, std::string_view utf8) override { sent.append(utf8); }
    std::optional<uint16_t> read_key(const code_page&) override { return std::nullopt; }
    bool key_ready(const code_page&) override { return false; }
    std::pair<uint16_t, uint16_t> size() override { return {80, 25}; }
    bool is_terminal() const override { return true; }
    void text_modes_changed() override { ++mode_changes; }
    std::string sent;
    int mode_changes = 0;
};

TEST(ansi_console, a_terminal_gets_sequences_of_the_consoles_own_making) {
    memory mem;
    auto b = std::make_unique<recording_terminal>();
    recording_terminal& t = *b;
    console con(mem, std::move(b), us());
    const struct {
        const char* written;
        const char* sent;
    } cases[] = {
        {"\x1b[5;10H", "\x1b[5;10H"},
        {"\x1b[2A", "\x1b[3;10H"},
        {"\x1b[1;31mX", "\x1b[0;1;31mX"},
        {"\x1b[K", "\x1b[0K"},
        {"\x1b[2J", "\x1b[2J\x1b[1;1H"},
        {"\x1b[=7l", "\x1b[?7l"},
        // What the driver does not do never reaches the terminal.
        {"\x1b[0;68;\"dir\";13p\x1b[6n\x1b[?1049h", ""},
        // Other terminals' sequences show as text (the bell rings apart).
        {"\x1b]0;title\x07", "←]0;title"},
    };
    for (const auto& c : cases) {
        t.sent.clear();
        con.write(c.written);
        EXPECT_EQ(t.sent, c.sent) << c.written + 1;
    }
    EXPECT_EQ(t.mode_changes, 2) << "colours and line wrap";
    // After a child program the terminal gets them again.
    t.sent.clear();
    con.release_terminal();
    con.reclaim_terminal();
    EXPECT_EQ(t.sent, "\x1b[0;1;31m\x1b[?7l");
}

TEST(ansi_console, the_setting_turns_the_driver_off) {
    EXPECT_TRUE(machine_settings{}.ansi);
    headless_console h;
    h.con->set_ansi(false);
    h.con->write("\x1b[1mA");
    EXPECT_EQ(h.con->screen_text(), "←[1mA\n");
    EXPECT_EQ(h.con->cell(4, 0).second, 0x07);
}

}  // namespace
}  // namespace platform
