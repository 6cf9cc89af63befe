/*
 * Exercises the console and its keyboard decoding from three sides: a headless backend whose
 * output is plain text, a recording fake that claims to be a terminal, and the real terminal
 * backend on pipes and pseudo-terminals. Text written to a console lands in its screen cells and
 * is passed on to the backend, while the cursor lives in the BIOS data area of the emulated
 * memory, where programs may move it too. Keys travel the other way: bytes are decoded into 16-bit
 * BIOS keys, and an empty result marks the end of input. The last tests check that the user's
 * terminal mode returns on release, destruction, a fatal signal and exit, two of them in a forked
 * child.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/memory.h"
#include "platform/terminal_keys.h"

namespace platform {
namespace {

using cell = std::pair<uint8_t, uint8_t>;  // {column, row}

// The result of find is dereferenced without a check, so the number given must belong to a page
// the table carries.
const code_page& us() {
    return *code_page::find(code_page_us);
}
const code_page& mazovia() {
    return *code_page::find(code_page_mazovia);
}

// A console on the headless backend, 80x25.
struct headless_console {
    // The raw pointer is taken before the unique_ptr is moved away. The console owns the backend
    // from then on, so `backend` stays valid for as long as `con` lives.
    explicit headless_console(const code_page& cp = us()) {
        auto b = std::make_unique<headless_backend>();
        backend = b.get();
        con = std::make_unique<console>(mem, std::move(b), cp);
    }
    // Each display page has a two-byte cursor entry, column first and row second, so page 1 is
    // read at offsets 2 and 3 from bda::cursor_positions. Reading the memory directly checks what
    // a DOS program would see, independently of console::cursor().
    std::pair<uint8_t, uint8_t> bda_cursor(int page = 0) {
        return {mem.read8(bda::segment, uint16_t(bda::cursor_positions + 2 * page)),
                mem.read8(bda::segment, uint16_t(bda::cursor_positions + 2 * page + 1))};
    }
    // Declared before `con` because members are destroyed in reverse order: the console must go
    // before the memory it was built on.
    memory mem;
    headless_backend* backend;
    std::unique_ptr<console> con;
};

// A backend that claims to be a terminal and records what the console
// sends it, escape sequences included.
class recording_terminal : public console_backend {
  public:
    // Both streams end up in the same string, so a test sees the exact order in which text and
    // escape sequences left the console.
    void write_utf8(console_stream, std::string_view utf8) override { sent.append(utf8); }
    std::optional<uint16_t> read_key(const code_page&) override { return std::nullopt; }
    bool key_ready(const code_page&) override { return false; }
    std::pair<uint16_t, uint16_t> size() override { return size_now; }
    bool is_terminal() const override { return true; }
    // An empty `reported_cursor` plays a terminal that does not answer the position query.
    std::optional<std::pair<uint16_t, uint16_t>> cursor_position() override {
        ++cursor_queries;
        return reported_cursor;
    }
    void set_cursor_appearance(cursor_appearance a) override { appearances.push_back(a); }
    // The marker goes into the same string as the text, which lets a test check where among the
    // other output the beep came.
    void beep(unsigned, unsigned) override { sent += "<beep>"; }

    std::string sent;
    // A test changes this after construction to play a window being resized; the console learns of
    // it when it next asks for the size.
    std::pair<uint16_t, uint16_t> size_now{80, 25};
    std::optional<std::pair<uint16_t, uint16_t>> reported_cursor;
    int cursor_queries = 0;
    std::vector<cursor_appearance> appearances;
};

struct terminal_console {
    // The position has to be in place before the console is constructed, since the constructor
    // already takes its starting cursor from the backend.
    explicit terminal_console(std::optional<std::pair<uint16_t, uint16_t>> at = std::nullopt) {
        auto b = std::make_unique<recording_terminal>();
        b->reported_cursor = at;
        backend = b.get();
        con = std::make_unique<console>(mem, std::move(b), us());
    }
    memory mem;
    recording_terminal* backend;
    std::unique_ptr<console> con;
};

// --- teletype movement ---

TEST(console_teletype, moves_the_cursor_as_a_teletype_does) {
    // Holds the bytes written, the cursor expected afterwards and the expected screen_text(). That
    // text drops blanks at the end of a row and blank rows at the bottom, so a full row followed
    // by a wrap still gives one line.
    struct teletype_case {
        std::string bytes;
        uint8_t column, row;
        std::string screen;
    };
    const std::string full_row(80, 'x');
    // Tab stops lie 8 columns apart: after "12345678" the cursor is at 8, the tab takes it to 16
    // and the "b" to 17. After 78 dashes the next stop would be 80, which is off the row, so the
    // tab wraps to column 0 of row 1 and "z" leaves the cursor at column 1.
    const teletype_case cases[] = {
        {"abc", 3, 0, "abc\n"},
        {"abc\r", 0, 0, "abc\n"},
        {"abc\rX", 1, 0, "Xbc\n"},
        {"ab\ncd", 4, 1, "ab\n  cd\n"},  // LF keeps the column
        {"ab\r\ncd", 2, 1, "ab\ncd\n"},
        {"abc\b\bX", 2, 0, "aXc\n"},  // BS moves back without erasing
        {"\b\bA", 1, 0, "A\n"},       // and stops at the first column
        {"a\tb", 9, 0, "a       b\n"},
        {"12345678\tb", 17, 0, "12345678        b\n"},
        {std::string(78, '-') + "\tz", 1, 1, std::string(78, '-') + "\nz\n"},
        {full_row, 0, 1, full_row + "\n"},  // the last column wraps at once
        {full_row + "\r\n", 0, 2, full_row + "\n"},
        {"a\x07"
         "b",
         2, 0, "ab\n"},  // BEL does not move
    };
    for (const teletype_case& c : cases) {
        // A new console for each case, so that every one starts at column 0, row 0 of an empty
        // screen.
        headless_console h;
        h.con->write(c.bytes);
        EXPECT_EQ(h.con->cursor(), std::pair(c.column, c.row)) << c.bytes;
        EXPECT_EQ(h.bda_cursor(), std::pair(c.column, c.row)) << c.bytes;
        EXPECT_EQ(h.con->screen_text(), c.screen) << c.bytes;
    }
}

TEST(console_teletype, scrolls_when_a_line_feed_leaves_the_bottom_row) {
    headless_console h;
    for (int i = 0; i < 26; ++i) h.con->write("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(h.con->cursor(), cell(0, 24));
    EXPECT_EQ(h.con->screen().front().substr(0, 7), "line 2 ");
    EXPECT_EQ(h.con->screen()[23].substr(0, 8), "line 25 ");
    EXPECT_EQ(h.con->screen()[24], std::string(80, ' '));
    // Writing the bottom-right cell scrolls too.
    h.con->set_cursor(79, 24);
    // The wrap out of the last column happens at once and needs a new row, so the "Z" is already
    // in row 23 when write returns.
    h.con->write("Z");
    EXPECT_EQ(h.con->cursor(), cell(0, 24));
    EXPECT_EQ(h.con->screen()[23].back(), 'Z');
}

TEST(console_teletype, output_goes_to_the_backend_as_utf8_with_its_control_bytes) {
    headless_console h(mazovia());
    // The tab reaches the headless output as a tab but covers eight blank cells on the screen, and
    // BEL is counted as a beep instead of being put in the text.
    h.con->write("\x86\x98\x92\r\n\x07\t!");
    // Error output is collected apart from standard output, yet it shares the screen and cursor:
    // the ż lands right behind the "!".
    h.con->write("\xA7", console_stream::error);
    EXPECT_EQ(h.backend->output_utf8, "ąŚł\r\n\t!");
    EXPECT_EQ(h.backend->error_utf8, "ż");
    EXPECT_EQ(h.backend->beeps, 1u);
    EXPECT_EQ(h.con->screen_text(), "ąŚł\n        !ż\n");
}

// Text goes onto the screen in runs up to the byte the teletype or the
// ANSI driver acts on: written in one piece or a byte at a time, the same
// cells, attributes, cursor and output result, on a pipe and on a
// terminal, with the driver on and off.
TEST(console_teletype, a_text_written_whole_or_byte_by_byte_comes_out_the_same) {
    std::string all_bytes;
    // Byte 0 is left out. The string is later used twice in a row, so the second pass starts from
    // whatever cursor and driver state the first one left.
    for (int b = 1; b < 256; ++b) all_bytes += char(b);
    const std::string texts[] = {
        std::string(200, 'w') + "\r\nend",  // wraps twice
        std::string(79, '.') + "\tz" + std::string(79, ':') + "\x1b[1;31m!red\x1b[0m",
        "ab\tc\x1b[1;44mblue\x1b[0m tail\r\n\x1b[2Cx\x1b[s\x1b[10;70Hfar away\x1b[u!",
        "\x1b[=7l" + std::string(100, 'n') + "\x1b[=7h" + std::string(100, 'y'),
        "broken \x1b(x and \x1b[12\x01; after\x1b[",
        all_bytes + all_bytes,
        [] {
            std::string lines;
            for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\x07\r\n";
            return lines;
        }(),
    };
    struct screen_state {
        std::vector<std::string> rows;
        std::string attributes, output;
        std::pair<uint8_t, uint8_t> cursor;
        bool operator==(const screen_state&) const = default;
    };
    // Flattens the attribute of each cell, row by row, into one string, so that a colour
    // difference counts even where the characters agree. The output is passed in by value because
    // the backend holding it dies with the console.
    const auto state_of = [](console& con, std::string output) {
        screen_state st{con.screen(), {}, std::move(output), con.cursor()};
        for (uint8_t row = 0; row < con.rows(); ++row)
            for (uint8_t column = 0; column < con.columns(); ++column)
                st.attributes += char(con.cell(column, row).second);
        return st;
    };
    // Two kinds of backend, ANSI on and off, and seven texts give 28 comparisons, each between two
    // newly built consoles.
    for (const bool terminal : {false, true}) {
        for (const bool ansi : {true, false}) {
            for (const std::string& text : texts) {
                screen_state results[2];
                for (const bool whole : {true, false}) {
                    memory mem;
                    std::unique_ptr<console_backend> backend;
                    // Points into the backend, which moves into the console below. Moving the
                    // unique_ptr leaves the object where it is, so the pointer holds until `con`
                    // is destroyed at the end of the loop body.
                    std::string* output;
                    if (terminal) {
                        auto t = std::make_unique<recording_terminal>();
                        output = &t->sent;
                        backend = std::move(t);
                    } else {
                        auto h = std::make_unique<headless_backend>();
                        output = &h->output_utf8;
                        backend = std::move(h);
                    }
                    console con(mem, std::move(backend), mazovia());
                    con.set_ansi(ansi);
                    if (whole) {
                        con.write(text);
                    } else {
                        for (char c : text) con.write(std::string_view(&c, 1));
                    }
                    // The bool serves as the index: results[1] is the text written whole,
                    // results[0] the one written byte by byte.
                    results[whole] = state_of(con, *output);
                }
                EXPECT_TRUE(results[0] == results[1])
                    << "terminal " << terminal << ", ANSI " << ansi << ": " << text;
                // The output is already part of the comparison above; comparing it again makes a
                // failure print both strings, where the EXPECT_TRUE could only say false.
                EXPECT_EQ(results[0].output, results[1].output);
            }
        }
    }
}

// --- BIOS data area ---

TEST(console_bios_data_area, holds_the_screen_size_page_and_cursor) {
    headless_console h;
    EXPECT_EQ(h.mem.read16(bda::segment, bda::screen_columns), 80);
    EXPECT_EQ(h.mem.read8(bda::segment, bda::screen_rows_minus_one), 24);
    EXPECT_EQ(h.mem.read8(bda::segment, bda::active_page), 0);
    // Read as a little-endian word: the low byte 07h is the end line, the high byte 06h the start
    // line.
    EXPECT_EQ(h.mem.read16(bda::segment, bda::cursor_shape), 0x0607);

    // CR LF leads to column 0 of row 1, the second LF to row 2, and the two blanks to column 2.
    h.con->write("hello\r\n\n  ");
    EXPECT_EQ(h.mem.read8(bda::segment, 0x50), 2);  // column byte, then row byte
    EXPECT_EQ(h.mem.read8(bda::segment, 0x51), 2);

    h.con->set_cursor(10, 5);
    EXPECT_EQ(h.bda_cursor(), cell(10, 5));
    h.con->set_cursor(200, 99);  // off the screen: kept at its edge
    EXPECT_EQ(h.bda_cursor(), cell(79, 24));
}

TEST(console_bios_data_area, a_program_moving_the_cursor_there_moves_the_teletype) {
    headless_console h;
    // The console must take its position from this memory at each write and not from a copy of its
    // own, or the "X" would appear at the top left.
    h.mem.write8(bda::segment, 0x50, 4);
    h.mem.write8(bda::segment, 0x51, 3);
    h.con->write("X");
    EXPECT_EQ(h.con->screen()[3].substr(0, 6), "    X ");

    // Page 1 made active: its own cursor word is used.
    h.mem.write8(bda::segment, bda::active_page, 1);
    // Offsets 52h and 53h are the column and row of page 1, one two-byte entry after those of page
    // 0.
    h.mem.write8(bda::segment, 0x52, 7);
    h.mem.write8(bda::segment, 0x53, 1);
    EXPECT_EQ(h.con->active_page(), 1);
    h.con->write("Y");
    EXPECT_EQ(h.bda_cursor(1), cell(8, 1));
    // Page 0 keeps the place where the "X" left it: column 4 plus one, row 3. Writing on page 1
    // must not disturb it.
    EXPECT_EQ(h.bda_cursor(0), cell(5, 3));
}

TEST(console_bios_data_area, cursor_shape_is_stored_as_end_then_start_line) {
    headless_console h;
    // The arguments come as start line, then end line, the reverse of the order in which the two
    // bytes are stored.
    h.con->set_cursor_shape(1, 7);
    EXPECT_EQ(h.mem.read8(bda::segment, bda::cursor_shape), 7);
    EXPECT_EQ(h.mem.read8(bda::segment, bda::cursor_shape + 1), 1);
}

// --- INT 10h scrolling ---

TEST(console_scroll, zero_lines_clears_the_window_and_leaves_the_cursor) {
    headless_console h;
    for (int i = 0; i < 5; ++i) h.con->write("0123456789\r\n");
    // The last four arguments are top row, left column, bottom row and right column, both corners
    // included: rows 1 and 2 lose columns 2 to 5 and keep the digits on either side.
    h.con->scroll_up(0, 0x07, 1, 2, 2, 5);
    EXPECT_EQ(h.con->screen_text(), "0123456789\n01    6789\n01    6789\n0123456789\n0123456789\n");
    EXPECT_EQ(h.con->cursor(), cell(0, 5));

    // The whole screen, given with an oversized corner as CLS may.
    h.con->scroll_up(0, 0x07, 0, 0, 255, 255);
    EXPECT_EQ(h.con->screen_text(), "");
}

TEST(console_scroll, lines_move_up_inside_the_window_only) {
    headless_console h;
    for (char c : std::string("abcd")) h.con->write(std::string(6, c) + "\r\n");
    // The window is rows 0 to 2, columns 1 to 3. Row 0 takes its three middle letters from row 1,
    // row 1 from row 2, and row 2 gets blanks; the letters outside those columns stay put.
    h.con->scroll_up(1, 0x07, 0, 1, 2, 3);
    EXPECT_EQ(h.con->screen_text(), "abbbaa\nbcccbb\nc   cc\ndddddd\n");
    // More lines than the window holds clear it.
    h.con->scroll_up(9, 0x07, 0, 0, 1, 79);
    // Blank rows above the last row with text do count in screen_text(), hence the two empty lines
    // in front.
    EXPECT_EQ(h.con->screen_text(), "\n\nc   cc\ndddddd\n");
}

// --- on a terminal ---

TEST(console_on_terminal, starts_at_the_cursor_the_terminal_reports) {
    terminal_console t(std::pair<uint16_t, uint16_t>(7, 12));
    EXPECT_EQ(t.con->cursor(), cell(7, 12));
    terminal_console unknown;
    // Without an answer from the terminal the console assumes the top left corner.
    EXPECT_EQ(unknown.con->cursor(), cell(0, 0));
}

TEST(console_on_terminal, keeps_the_terminal_cursor_in_step_with_the_teletype) {
    terminal_console t;
    t.con->write("ab\ncd");
    // The terminal may add a CR of its own to the LF: the column is put back.
    EXPECT_EQ(t.backend->sent, "ab\n\x1b[3Gcd");

    t.backend->sent.clear();
    t.con->set_cursor(79, 3);
    // Escape sequences count from 1 and name the row first, so column 79, row 3 is sent as 4;80.
    // After the "x" in the last column the console sends CR LF itself, which puts the terminal on
    // the next row at once, as its own cursor is.
    t.con->write("xy");
    // The last column wraps at once, as the teletype does.
    EXPECT_EQ(t.backend->sent, "\x1b[4;80Hx\r\ny");
    EXPECT_EQ(t.con->cursor(), cell(1, 4));

    t.backend->sent.clear();
    // The cursor is at column 1 here, so the tab covers seven columns up to the stop at 8.
    t.con->write("\t|");
    EXPECT_EQ(t.backend->sent, "       |");  // tabs become the spaces they cover
}

TEST(console_on_terminal, control_bytes_show_as_glyphs_and_never_reach_the_terminal) {
    terminal_console t;
    t.con->set_ansi(false);
    // With the ANSI driver off, ESC is a character like others and is shown as an arrow, so the
    // "[2J" behind it stays harmless text. BEL still beeps and has no glyph.
    t.con->write("\x1b[2J\x01\x7f\x07");
    EXPECT_EQ(t.backend->sent, "←[2J☺⌂<beep>");
}

TEST(console_on_terminal, int10h_calls_become_escape_sequences) {
    terminal_console t;
    t.con->write("abc");
    t.backend->sent.clear();
    // Zero lines over all 25 rows and 80 columns can be sent as one clear-screen. That leaves the
    // terminal's cursor to be put back behind "abc", at column 3, which is sent as 1;4.
    t.con->scroll_up(0, 0x07, 0, 0, 24, 79);
    EXPECT_EQ(t.backend->sent, "\x1b[2J\x1b[1;4H");  // cleared, the cursor stays

    t.backend->sent.clear();
    // A window narrower than the screen is cleared row by row: move to its left edge, then erase
    // 14 - 10 + 1 = 5 characters.
    t.con->scroll_up(0, 0x07, 2, 10, 3, 14);
    EXPECT_EQ(t.backend->sent, "\x1b[3;11H\x1b[5X\x1b[4;11H\x1b[5X\x1b[1;4H");

    t.backend->sent.clear();
    // For a window of full width the terminal does the scrolling itself: the margins are set to
    // rows 6 to 10, two line feeds on the bottom margin move the text up by two, then the margins
    // are reset and the cursor is put back.
    t.con->scroll_up(2, 0x07, 5, 0, 9, 79);
    EXPECT_EQ(t.backend->sent, "\x1b[6;10r\x1b[10;1H\n\n\x1b[r\x1b[1;4H");

    // The shape becomes one of a few appearances: the two-line shapes 6-7 and 11-12 give a bar,
    // the tall 1-7 a block, and a start line of 20h hides the cursor.
    t.con->set_cursor_shape(6, 7);
    t.con->set_cursor_shape(1, 7);
    t.con->set_cursor_shape(0x20, 0);
    t.con->set_cursor_shape(11, 12);
    EXPECT_EQ(t.backend->appearances,
              (std::vector{cursor_appearance::bar, cursor_appearance::block,
                           cursor_appearance::hidden, cursor_appearance::bar}));
}

TEST(console_on_terminal, follows_a_resized_terminal_when_reading_a_key) {
    terminal_console t(std::pair<uint16_t, uint16_t>(0, 3));
    t.backend->size_now = {100, 40};
    t.backend->reported_cursor = std::pair<uint16_t, uint16_t>(5, 30);
    // No key is waiting, but the call still compares the terminal's size with the console's. On a
    // change it resizes the screen, updates the BIOS data area and takes the cursor from the
    // terminal again.
    t.con->read_key();
    EXPECT_EQ(t.con->columns(), 100);
    EXPECT_EQ(t.con->rows(), 40);
    EXPECT_EQ(t.mem.read16(bda::segment, bda::screen_columns), 100);
    EXPECT_EQ(t.mem.read8(bda::segment, bda::screen_rows_minus_one), 39);
    EXPECT_EQ(t.con->cursor(), cell(5, 30));
    EXPECT_EQ(t.con->screen().size(), 40u);
    EXPECT_EQ(t.con->screen()[39].size(), 100u);
}

TEST(console_on_terminal, rows_keep_their_order_and_colours_when_a_scrolled_screen_resizes) {
    terminal_console t(std::pair<uint16_t, uint16_t>(0, 0));
    // On 25 rows the line feeds after rows 24 to 29 scroll six times, so "row 6" ends up on top.
    // The colours run through 31 to 37 and differ between neighbouring rows, which shows whether
    // attributes moved along with their text.
    for (int i = 0; i < 30; ++i)
        t.con->write("\x1b[" + std::to_string(31 + i % 7) + "mrow " + std::to_string(i) + "\r\n");
    t.backend->size_now = {90, 30};
    t.con->read_key();
    const std::vector<std::string> screen = t.con->screen();
    ASSERT_EQ(screen.size(), 30u);
    for (int row = 0; row < 24; ++row) {
        EXPECT_EQ(screen[size_t(row)].substr(0, 7),
                  ("row " + std::to_string(row + 6) + "  ").substr(0, 7));
        EXPECT_EQ(screen[size_t(row)].size(), 90u);
        // Columns 0 and 3 belong to the same written row, so unequal attributes would mean that
        // the colours were laid out with the wrong width after the resize.
        EXPECT_EQ(t.con->cell(0, uint8_t(row)).second, t.con->cell(3, uint8_t(row)).second);
    }
    // Guards the check above: had the resize reset all colours to one value, that check would
    // still pass.
    EXPECT_NE(t.con->cell(0, 0).second, t.con->cell(0, 1).second);
    EXPECT_EQ(screen[24], std::string(90, ' '));
    EXPECT_TRUE(t.con->screen_text().starts_with("row 6\nrow 7\n"));
}

TEST(console_on_terminal, a_child_program_leaves_the_cursor_where_it_wrote_last) {
    terminal_console t;
    t.con->set_cursor_shape(1, 7);
    // The calls come in this order around a child program: release, let it run, reclaim. The
    // fake's cursor is changed in between to stand for the child's output, and reclaiming must ask
    // for it anew.
    t.con->release_terminal();
    t.backend->reported_cursor = std::pair<uint16_t, uint16_t>(0, 9);
    t.con->reclaim_terminal();
    EXPECT_EQ(t.con->cursor(), cell(0, 9));
    // The program's cursor shape comes back with the terminal.
    EXPECT_EQ(t.backend->appearances.back(), cursor_appearance::block);
}

// --- keyboard ---

TEST(console_keys, escape_sequences_of_common_terminals_decode_to_bios_keys) {
    struct key_case {
        std::string bytes;
        uint16_t key;
    };
    // The same key comes in several spellings, so most keys appear more than once. A modifier of 5
    // means Ctrl and picks a key of its own where the table has one, as with 1;5C; 1;2C and 1;5P
    // fall back to the plain key.
    const key_case cases[] = {
        {"\x1b[A", key::up},
        {"\x1b[B", key::down},
        {"\x1bOC", key::right},
        {"\x1bOD", key::left},
        {"\x1b[H", key::home},
        {"\x1bOF", key::end},
        {"\x1b[1~", key::home},
        {"\x1b[4~", key::end},
        {"\x1b[7~", key::home},
        {"\x1b[8~", key::end},
        {"\x1b[2~", key::insert},
        {"\x1b[3~", key::del},
        {"\x1b[5~", key::page_up},
        {"\x1b[6~", key::page_down},
        {"\x1bOP", key::f1},
        {"\x1bOQ", key::f2},
        {"\x1bOR", key::f3},
        {"\x1bOS", key::f4},
        {"\x1b[11~", key::f1},
        {"\x1b[15~", key::f5},
        {"\x1b[17~", key::f6},
        {"\x1b[21~", key::f10},
        {"\x1b[[A", key::f1},
        {"\x1b[[E", key::f5},
        {"\x1b[1;5C", key::ctrl_right},
        {"\x1b[1;5D", key::ctrl_left},
        {"\x1bOc", key::ctrl_right},
        {"\x1b[1;2C", key::right},
        {"\x1b[1;5P", key::f1},
        {"\x1b[1;5H", 0x7700},
        {"\r", key::enter},
        {"\n", key::enter},
        {"\x7f", key::backspace},
        {"\b", key::backspace},
        {"\t", key::tab},
        {"\x03", key::ctrl_c},
        {"a", key::of_char('a')},
        {"\x01", key::of_char(1)},
        {"\x1a", key::of_char(0x1a)},
        {"ż", key::of_char(0xA7)},
        {"ó", key::of_char(0xA2)},
        // Characters Mazovia lacks, and bytes that are no UTF-8, are typed
        // as its stand-in: never dropped, and never a wildcard.
        {"€", key::of_char('_')},
        {"§", key::of_char('_')},
        {"→", key::of_char('_')},
        {"\x80", key::of_char('_')},
        {"\xFF", key::of_char('_')},
    };
    for (const key_case& c : cases) {
        // The extra "z" stands for the next key typed. The decoder must stop in front of it: for
        // ESC [ 1 ; 5 C it gets seven bytes and reports a length of 6.
        const decoded_key d = decode_terminal_key(c.bytes + "z", mazovia(), false);
        EXPECT_EQ(d.key, c.key) << testing::PrintToString(c.bytes);
        EXPECT_EQ(d.length, c.bytes.size()) << testing::PrintToString(c.bytes);
    }
}

TEST(console_keys, esc_alone_waits_for_the_rest_then_stands_for_itself) {
    const code_page& cp = us();
    // Cut short: more may follow.
    for (std::string partial : {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\x1b[[", "\xC5"}) {
        // Length 0 asks the caller to come back with more bytes. It is given while the last
        // argument is false, that is, while more input may still arrive.
        EXPECT_EQ(decode_terminal_key(partial, cp, false).length, 0u)
            << testing::PrintToString(partial);
    }
    // Nothing more came: the ESC is the Esc key, the rest is typed after it.
    const decoded_key lone = decode_terminal_key("\x1b[", cp, true);
    EXPECT_EQ(lone.key, key::escape);
    // One byte is consumed, so the "[" remains and is decoded next as a key of its own.
    EXPECT_EQ(lone.length, 1u);
    // A letter that came with it is the letter with Alt held (Alt-X).
    const decoded_key with_letter = decode_terminal_key("\x1bx", cp, false);
    // 2Dh is the scan code of the X key; the low byte is 0 because a key with Alt carries no
    // character.
    EXPECT_EQ(with_letter.key, 0x2D00);
    EXPECT_EQ(with_letter.length, 2u);
}

TEST(console_keys, sequences_that_carry_no_key_are_swallowed_whole) {
    // A result without a key but with a length above 0 tells the caller to skip that many bytes
    // and go on, unlike length 0, which means wait. The cursor report ESC [ 12 ; 40 R, for one, is
    // eight bytes long.
    struct swallowed_case {
        std::string bytes;
        size_t length;
    };
    const swallowed_case cases[] = {
        {"\x1b[99~", 5},    {"\x1b[?1;2c", 7}, {"\x1b[200~", 6},
        {"\x1b[12;40R", 8}, {"\x1b[[Z", 4},
    };
    for (const swallowed_case& c : cases) {
        const decoded_key d = decode_terminal_key(c.bytes + "a", mazovia(), false);
        EXPECT_FALSE(d.key.has_value()) << testing::PrintToString(c.bytes);
        EXPECT_EQ(d.length, c.length) << testing::PrintToString(c.bytes);
    }
}

TEST(console_keys, text_input_has_no_escape_sequences) {
    // Piped text is decoded without looking for sequences, so the ESC is a key at once even though
    // "[A" follows and the last argument is false. UTF-8 characters still wait for their remaining
    // bytes.
    const decoded_key d = decode_text_key("\x1b[A", us(), false);
    EXPECT_EQ(d.key, key::escape);
    EXPECT_EQ(d.length, 1u);
    EXPECT_EQ(decode_text_key("\n", us(), false).key, key::enter);
    EXPECT_EQ(decode_text_key("\xC5", us(), false).length, 0u);  // rest of ż may follow
    EXPECT_EQ(decode_text_key("\xC5", us(), true).length, 1u);
}

TEST(console_keys, headless_script_runs_in_order_then_ends_for_good) {
    headless_console h(mazovia());
    h.backend->push_key(key::f3);
    h.backend->type("aż€\n");  // € is not in Mazovia: its stand-in
    h.backend->push_key(key::escape);
    std::vector<std::optional<uint16_t>> keys;
    EXPECT_TRUE(h.con->key_ready());
    // Six keys are queued: F3, the four typed characters and Esc. The seventh read finds nothing,
    // and that is what marks the input as ended.
    for (int i = 0; i < 7; ++i) keys.push_back(h.con->read_key());
    EXPECT_EQ(keys, (std::vector<std::optional<uint16_t>>{key::f3, 'a', 0xA7, '_', key::enter,
                                                          key::escape, std::nullopt}));
    EXPECT_TRUE(h.con->input_ended());
    EXPECT_FALSE(h.con->key_ready());
    h.backend->type("x");  // too late: the input has ended
    EXPECT_EQ(h.con->read_key(), std::nullopt);
}

// Reads every key a terminal backend gives for `input` fed through a pipe.
std::vector<uint16_t> keys_from_pipe(std::string_view input, const code_page& cp) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // The whole input is written before anyone reads, so it has to fit in the pipe's buffer or
    // this call would block.
    EXPECT_EQ(write(fds[1], input.data(), input.size()), ssize_t(input.size()));
    // With the write end closed, the reader gets an end of file after the last byte instead of
    // waiting for more.
    close(fds[1]);
    auto backend = make_terminal_backend(fds[0], STDOUT_FILENO, STDERR_FILENO);
    std::vector<uint16_t> keys;
    while (auto k = backend->read_key(cp)) keys.push_back(*k);
    EXPECT_EQ(backend->read_key(cp), std::nullopt);  // and stays ended
    EXPECT_FALSE(backend->key_ready(cp));
    close(fds[0]);
    return keys;
}

TEST(console_pipe_input, reads_utf8_lines_until_the_end) {
    EXPECT_EQ(keys_from_pipe("ab\nż\r\n\r\n\x1b[A\xC5", mazovia()),
              (std::vector<uint16_t>{'a', 'b', key::enter, 0xA7, key::enter, key::enter,
                                     key::escape, '[', 'A', '_'}));
    EXPECT_EQ(keys_from_pipe("", us()), std::vector<uint16_t>{});
}

TEST(console_pipe_input, a_pipe_is_no_terminal_and_has_the_default_size) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto backend = make_terminal_backend(fds[0], fds[1], fds[1]);
    EXPECT_FALSE(backend->is_terminal());
    EXPECT_EQ(backend->size(), (std::pair<uint16_t, uint16_t>(80, 25)));
    EXPECT_EQ(backend->cursor_position(), std::nullopt);
    // The backend goes first, while the descriptors it was given are still open.
    backend.reset();
    close(fds[0]);
    close(fds[1]);
}

// --- a real terminal (a pseudo-terminal) ---

struct pseudo_terminal {
    // 100 by 30 differs from the 80 by 25 used for pipes, so a test can tell that the size really
    // came from the terminal.
    pseudo_terminal() {
        winsize ws{};
        ws.ws_col = 100;
        ws.ws_row = 30;
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    }
    // Both ends are closed here, so a backend has to be destroyed earlier. The tests get this by
    // declaring the pseudo-terminal before the backend.
    ~pseudo_terminal() {
        close(master);
        close(slave);
    }
    termios mode() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    // Bytes written to the master side arrive on the slave side as if typed at the keyboard.
    void send(std::string_view bytes) const {
        EXPECT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    int master = -1, slave = -1;
};

// Raw needs all three flags off: no line buffering, no echo and no signals from Ctrl-C. One flag
// left on makes the answer false.
bool is_raw(const termios& t) {
    return !(t.c_lflag & (ICANON | ECHO | ISIG));
}

// What the terminal side has been sent, read until it holds `wanted` (the
// bytes may come in more than one piece) or nothing more comes.
std::string read_until(int fd, std::string_view wanted) {
    std::string got;
    pollfd ready{fd, POLLIN, 0};
    // The search covers all bytes so far, so a sequence split between two reads is still found.
    // Each wait lasts at most two seconds; after that the partial text is returned and the
    // caller's own check fails.
    while (got.find(wanted) == std::string::npos && poll(&ready, 1, 2000) > 0) {
        char chunk[64];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, size_t(n));
    }
    return got;
}

TEST(console_terminal_backend, takes_raw_mode_and_gives_the_users_mode_back) {
    pseudo_terminal pty;
    // Without line mode at the start, the later checks that the mode was given back would prove
    // nothing.
    ASSERT_TRUE(pty.mode().c_lflag & ICANON);
    {
        auto backend = make_terminal_backend(pty.slave, pty.slave, pty.slave);
        EXPECT_TRUE(is_raw(pty.mode()));
        EXPECT_TRUE(backend->is_terminal());
        EXPECT_EQ(backend->size(), (std::pair<uint16_t, uint16_t>(100, 30)));
        backend->release();
        EXPECT_FALSE(is_raw(pty.mode()));
        backend->reclaim();
        EXPECT_TRUE(is_raw(pty.mode()));
    }
    EXPECT_FALSE(is_raw(pty.mode()));
}

TEST(console_terminal_backend, decodes_keys_typed_on_the_terminal) {
    pseudo_terminal pty;
    auto backend = make_terminal_backend(pty.slave, pty.slave, pty.slave);
    pty.send("\x03\x1b[1;5D\x1b");
    EXPECT_EQ(backend->read_key(us()), key::ctrl_c);  // no signal: a key
    // Looking ahead must not use the key up: the next read still returns Ctrl-Left.
    EXPECT_TRUE(backend->key_ready(us()));
    EXPECT_EQ(backend->read_key(us()), key::ctrl_left);
    EXPECT_EQ(backend->read_key(us()), key::escape);  // nothing followed the ESC
    EXPECT_FALSE(backend->key_ready(us()));
}

TEST(console_terminal_backend, a_ctrl_c_behind_typed_keys_is_found_and_takes_them_along) {
    pseudo_terminal pty;
    auto backend = make_terminal_backend(pty.slave, pty.slave, pty.slave);
    EXPECT_FALSE(backend->take_typed_break(us()));
    pty.send("q\x1b[A\x03x");
    // Takes the "q", the Up key and the Ctrl-C out of the input together; the "x" typed after the
    // break survives.
    EXPECT_TRUE(backend->take_typed_break(us()));
    EXPECT_FALSE(backend->take_typed_break(us())) << "found once";
    EXPECT_EQ(backend->read_key(us()), key::of_char('x'));
    // A key that key_ready looked at already counts as typed ahead too.
    pty.send("\x03y");
    EXPECT_TRUE(backend->key_ready(us()));
    EXPECT_TRUE(backend->take_typed_break(us()));
    EXPECT_EQ(backend->read_key(us()), key::of_char('y'));
}

TEST(console_pipe_input, a_ctrl_c_in_piped_text_is_input_not_a_break) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "a\x03", 2), 2);
    close(fds[1]);
    auto backend = make_terminal_backend(fds[0], STDOUT_FILENO, STDERR_FILENO);
    // The answer is no, and the bytes must stay in place: the reads below still get both the "a"
    // and the Ctrl-C.
    EXPECT_FALSE(backend->take_typed_break(us()));
    EXPECT_EQ(backend->read_key(us()), key::of_char('a'));
    EXPECT_EQ(backend->read_key(us()), key::ctrl_c);
    backend.reset();
    close(fds[0]);
}

TEST(console_terminal_backend, asks_the_terminal_for_the_cursor_and_keeps_typed_keys) {
    pseudo_terminal pty;
    // The key typed ahead, then the terminal's answer to the position query.
    pty.send("q");
    auto backend = make_terminal_backend(pty.slave, pty.slave, pty.slave);
    memory mem;
    // The answer is queued before the question is asked, because the console's constructor sends
    // the query and waits for the reply on this same thread.
    pty.send("\x1b[12;34R");
    console con(mem, std::move(backend), us());
    // The report names the row first and counts from 1, so 12;34 becomes column 33, row 11.
    EXPECT_EQ(con.cursor(), cell(33, 11));
    EXPECT_EQ(con.columns(), 100);
    // The "q" stood in front of the report, so the backend had to read past it and keep it for
    // later.
    EXPECT_EQ(con.read_key(), key::of_char('q'));
    // The query went out; the line discipline may echo the "q" typed ahead
    // before or after it, depending on when raw mode took over.
    std::string sent = read_until(pty.master, "\x1b[6n");
    EXPECT_NE(sent.find("\x1b[6n"), std::string::npos) << testing::PrintToString(sent);
}

TEST(console_terminal_backend, a_fatal_signal_gives_the_terminal_back) {
    pseudo_terminal pty;
    // The signal must kill a separate process. The parent keeps both ends of the pseudo-terminal
    // open and can inspect the mode once the child is gone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto backend = make_terminal_backend(pty.slave, pty.slave, pty.slave);
        backend->set_cursor_appearance(cursor_appearance::block);
        raise(SIGTERM);
        // Reached if the signal did not end the process; the normal exit then fails the
        // WIFSIGNALED check in the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restoring the terminal must not swallow the signal: the parent still has to see a death by
    // SIGTERM.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(is_raw(pty.mode()));
    // The user's cursor came back too.
    std::string out = read_until(pty.master, "\x1b[0 q\x1b[?25h");
    // The sequences that reset the cursor's shape and show it have to be the last thing sent, or
    // later output could change the cursor again.
    EXPECT_TRUE(out.ends_with("\x1b[0 q\x1b[?25h")) << testing::PrintToString(out);
}

// Where the exit test keeps its backend: still reachable at exit, so a leak
// checker has nothing to report.
console_backend* kept_until_exit = nullptr;

TEST(console_terminal_backend, exit_gives_the_terminal_back) {
    pseudo_terminal pty;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The backend is never destroyed: only the exit path is left.
        kept_until_exit = make_terminal_backend(pty.slave, pty.slave, pty.slave).release();
        // std::exit runs the registered exit handlers but destroys no local objects, whereas _exit
        // would skip the handlers too. The status 3 shows the parent that the child got this far.
        std::exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_FALSE(is_raw(pty.mode()));
}

}  // namespace
}  // namespace platform
