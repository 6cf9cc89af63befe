// The console: the only code that talks to the terminal. It serves the CON
// device, the BIOS keyboard (INT 16h) and the BIOS video calls the programs
// use (INT 10h), keeps the BIOS cursor the way a teletype moves it, and runs
// either on a real terminal or headless for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ansi_sequences.h"

namespace platform {

class memory;
class code_page;

// BIOS key codes as INT 16h AH=00h returns them: the character in the low
// byte, the scan code in the high byte; extended keys have a low byte of 0.
namespace key {
inline constexpr uint16_t enter = 0x1C0D;
inline constexpr uint16_t escape = 0x011B;
inline constexpr uint16_t backspace = 0x0E08;
inline constexpr uint16_t tab = 0x0F09;
inline constexpr uint16_t ctrl_c = 0x2E03;
inline constexpr uint16_t f1 = 0x3B00;  // F1 to F10 are 3B00h to 4400h
inline constexpr uint16_t f2 = 0x3C00;
inline constexpr uint16_t f3 = 0x3D00;
inline constexpr uint16_t f4 = 0x3E00;
inline constexpr uint16_t f5 = 0x3F00;
inline constexpr uint16_t f6 = 0x4000;
inline constexpr uint16_t f7 = 0x4100;
inline constexpr uint16_t f8 = 0x4200;
inline constexpr uint16_t f9 = 0x4300;
inline constexpr uint16_t f10 = 0x4400;
inline constexpr uint16_t home = 0x4700;
inline constexpr uint16_t up = 0x4800;
inline constexpr uint16_t page_up = 0x4900;
inline constexpr uint16_t left = 0x4B00;
inline constexpr uint16_t right = 0x4D00;
inline constexpr uint16_t end = 0x4F00;
inline constexpr uint16_t down = 0x5000;
inline constexpr uint16_t page_down = 0x5100;
inline constexpr uint16_t insert = 0x5200;
inline constexpr uint16_t del = 0x5300;
inline constexpr uint16_t ctrl_left = 0x7300;
inline constexpr uint16_t ctrl_right = 0x7400;
inline constexpr uint16_t ctrl_break = 0x0000;  // INT 16h reports Ctrl-Break as 0000h
// The character byte of a key given as a code page byte (no scan code).
constexpr uint16_t of_char(uint8_t c) {
    return c;
}
}  // namespace key

// Which host stream a write goes to: the console's output or its error
// output (standard error of the program started from a host shell).
enum class console_stream { output, error };

// How a terminal shows the cursor (INT 10h AH=01h picks one).
// A thin cursor (the insert cursor of scan lines 6-7) shows as the terminal's bar.
enum class cursor_appearance { bar, block, hidden };

// Where the console's bytes come from and go to. The terminal backend puts
// the terminal in raw mode and decodes escape sequences; the headless one
// takes scripted keys and records what is written.
class console_backend {
  public:
    virtual ~console_backend() = default;
    // UTF-8 text for the given host stream (already converted from the code page).
    virtual void write_utf8(console_stream stream, std::string_view utf8) = 0;
    // Blocks for the next key; nullopt when the input has ended for good
    // (end of file on a host pipe, or the script is used up).
    virtual std::optional<uint16_t> read_key(const code_page& cp) = 0;
    virtual bool key_ready(const code_page& cp) = 0;
    // Waits until a key can be read, or until the terminal's size changes:
    // false then, and the key is still to come. True at once where the
    // size never changes while a key is awaited.
    virtual bool wait_for_key_or_resize(const code_page&) { return true; }
    // True once for a Ctrl-C typed on a keyboard, wherever it stands among
    // the keys typed ahead; it and the keys typed before it are taken out of
    // the input, as the PC's keyboard routine empties its buffer on
    // Ctrl-Break. Always false when the input is no keyboard (typed-ahead
    // text of a pipe is input, not keys to look at on the way).
    virtual bool take_typed_break(const code_page&) { return false; }
    // True when the keys come from a keyboard (a terminal), so that keys
    // typed ahead may be dropped and a question waits for its answer; false
    // for a pipe or file, whose bytes are input to be read in order.
    virtual bool input_is_keyboard() const { return false; }
    // Terminal size in character cells, {columns, rows}.
    virtual std::pair<uint16_t, uint16_t> size() = 0;
    // True when the output is a terminal: the console then keeps the
    // terminal's screen in step with its own through escape sequences.
    virtual bool is_terminal() const = 0;
    // Where the terminal's cursor stands, {column, row} from 0, when the
    // terminal can tell.
    virtual std::optional<std::pair<uint16_t, uint16_t>> cursor_position() { return std::nullopt; }
    virtual void set_cursor_appearance(cursor_appearance) {}
    // The console sent colours or switched line wrap off: the terminal must
    // get its own back with the user's mode.
    virtual void text_modes_changed() {}
    // Gives the terminal back in the user's own mode (around a child program
    // and at exit), and takes it again.
    virtual void release() {}
    virtual void reclaim() {}
    virtual void beep(unsigned /*hz*/, unsigned /*ms*/) {}
    // Writes out output gathered for a pipe or file.
    virtual void flush() {}
};

std::unique_ptr<console_backend> make_terminal_backend(int in_fd, int out_fd, int err_fd);

// Headless backend for tests: keys come from a script, output is recorded.
// The script is read in the order it was given; typed text is decoded the
// way piped input is (LF or CR is Enter).
class headless_backend : public console_backend {
  public:
    void write_utf8(console_stream stream, std::string_view utf8) override;
    std::optional<uint16_t> read_key(const code_page& cp) override;
    bool key_ready(const code_page& cp) override;
    bool take_typed_break(const code_page& cp) override;
    bool input_is_keyboard() const override { return keyboard; }
    std::pair<uint16_t, uint16_t> size() override { return {80, 25}; }
    bool is_terminal() const override { return false; }
    void beep(unsigned hz, unsigned ms) override;
    void set_cursor_appearance(cursor_appearance a) override { appearances.push_back(a); }

    // The script stands for keys typed ahead on a keyboard: a Ctrl-C in it
    // is found by take_typed_break wherever it stands. Off, the script is
    // read only in its order, as piped input is.
    bool keys_typed_ahead = false;
    // The script stands for a keyboard (the default) or for piped input.
    bool keyboard = true;

    // Script: BIOS key codes, or text typed as UTF-8 (converted with the
    // console's code page when read).
    void push_key(uint16_t bios_key) { script_.push_back({bios_key, {}}); }
    void type(std::string_view utf8) {
        if (!utf8.empty()) script_.push_back({0, std::string(utf8)});
    }
    std::string output_utf8;  // everything written to the output stream
    std::string error_utf8;   // everything written to the error stream
    unsigned beeps = 0;
    std::vector<cursor_appearance> appearances;  // every cursor shape set

  private:
    struct script_entry {
        uint16_t key;      // when `text` is empty
        std::string text;  // the part of a typed text not read yet
    };
    std::deque<script_entry> script_;
};

class console {
  public:
    console(memory& mem, std::unique_ptr<console_backend> backend, const code_page& cp);
    ~console();

    console(const console&) = delete;
    console& operator=(const console&) = delete;

    // The code page used to convert bytes to and from UTF-8 (CHCP may change it).
    void set_code_page(const code_page& cp) { cp_ = &cp; }
    const code_page& active_code_page() const { return *cp_; }

    // The ANSI driver (on unless the settings turn it off). Off, ESC is
    // text and shows as its glyph.
    void set_ansi(bool on) { ansi_on_ = on; }
    bool ansi() const { return ansi_on_; }

    // Bytes written to the CON device: interpreted as a teletype (CR, LF,
    // BS, BEL, TAB) and, while the ANSI driver is on, as its escape
    // sequences (ansi_console.cpp); tracked on the screen and in the BIOS
    // data area, and passed to the backend in UTF-8.
    void write(std::span<const uint8_t> bytes, console_stream stream = console_stream::output);
    void write(std::string_view bytes, console_stream stream = console_stream::output);

    // INT 16h AH=00h and AH=01h. nullopt once the input has ended.
    std::optional<uint16_t> read_key();
    // While set, a change of the terminal's size while read_key waits calls
    // it at once, on the screen rebuilt at the new size, so that what stands
    // there can be shown afresh before the next key; empty to stop.
    void set_resize_listener(std::function<void()> listener) {
        resize_listener_ = std::move(listener);
    }
    bool key_ready();
    // A Ctrl-C typed on the keyboard since the last look, wherever it
    // stands among the keys typed ahead (see console_backend): DOS looks
    // for one while it writes to the console and when a program checks.
    bool take_typed_break();
    bool input_ended() const { return input_ended_; }
    bool input_is_keyboard() const { return backend_->input_is_keyboard(); }

    // INT 10h services.
    uint8_t active_page() const;
    std::pair<uint8_t, uint8_t> cursor() const;    // {column, row} of the active page
    void set_cursor(uint8_t column, uint8_t row);  // AH=02h
    void set_cursor_shape(uint8_t start_line, uint8_t end_line);  // AH=01h
    // AH=06h: scroll a window up by `lines` (0, or more than the window
    // holds, clears it). The cleared cells take `attr` on the screen model;
    // the terminal clears them in its current colours.
    void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right);
    // What the BIOS writes into the text screen itself (INT 10h AH=09h,
    // 0Ah, 13h, and a program's own stores into the B800h buffer): each
    // cell gets its character and attribute, the attribute's colours
    // shown as the terminal's, and the cursor stays where it was.
    struct screen_cell {
        uint16_t column, row;
        uint8_t character, attribute;
    };
    void put_cells(std::span<const screen_cell> cells);
    // Counts the calls that may have changed the screen's cells, so that a
    // copy of them knows when it must be taken afresh.
    uint64_t screen_changes() const { return changes_; }
    uint16_t columns() const;
    uint16_t rows() const;
    // AH=08h: the character and attribute of a cell of the screen.
    std::pair<uint8_t, uint8_t> cell(uint8_t column, uint8_t row) const;
    // The attribute text is written in (ESC[...m sets it).
    uint8_t text_attribute() const { return rendition_.attribute(); }

    void beep(unsigned hz, unsigned ms) { backend_->beep(hz, ms); }
    // Output gathered for a pipe or file goes out now.
    void flush() { backend_->flush(); }
    // Around a child program: the terminal goes back to the user's mode, and
    // afterwards the console takes it again and finds the cursor where the
    // child left it.
    void release_terminal();
    void reclaim_terminal();
    bool is_terminal() const { return backend_->is_terminal(); }

    // The virtual screen: one row of code page bytes per screen line.
    std::vector<std::string> screen() const;
    // The screen as UTF-8 text for tests: each row with its trailing blanks
    // removed and a '\n' behind it, up to the last row that is not blank.
    std::string screen_text() const;

    console_backend& backend() { return *backend_; }

  private:
    void put(uint8_t byte, std::string& pending_utf8);
    // How many of `bytes` from the first are plain text (no byte the
    // teletype or the ANSI driver acts on) that stays left of the last
    // column, where the teletype wraps; put_text takes them in one go.
    size_t plain_text_length(std::span<const uint8_t> bytes) const;
    void put_text(std::span<const uint8_t> text, std::string& pending_utf8);
    void line_feed(std::string& pending_utf8);
    // The top row leaves the screen and a blank one comes in at the bottom.
    void scroll_screen();
    void blank_cells(uint16_t row, uint16_t first_column, uint16_t last_column, uint8_t attr);
    void blank_cells(uint16_t row, uint16_t first_column, uint16_t last_column) {
        blank_cells(row, first_column, last_column, rendition_.attribute());
    }
    // The ANSI driver (ansi_console.cpp).
    void run_ansi(const ansi_sequence& s, std::string& pending_utf8);
    void erase_display(uint16_t how, std::string& pending_utf8);
    // After a child program: the terminal gets the driver's colours and
    // wrap mode again.
    void restore_text_modes();
    void load_cursor();
    void store_cursor();
    // Takes the size from the backend; true when it changed (the screen is
    // then rebuilt at the new size).
    bool follow_terminal_size();
    void find_terminal_cursor();
    // Escape sequences go out only when the output is a terminal.
    void send_control(const std::string& ansi);
    void move_terminal_cursor();
    void apply_cursor_appearance();

    memory& mem_;
    std::unique_ptr<console_backend> backend_;
    const code_page* cp_;
    // The rows of the screen, the top one at `top_`: a scroll moves the
    // top on instead of the rows.
    std::string& screen_row(uint16_t row) { return screen_[ring_row(row)]; }
    const std::string& screen_row(uint16_t row) const { return screen_[ring_row(row)]; }
    std::string& attribute_row(uint16_t row) { return attributes_[ring_row(row)]; }
    const std::string& attribute_row(uint16_t row) const { return attributes_[ring_row(row)]; }
    size_t ring_row(uint16_t row) const {
        const size_t at = size_t(top_) + row;
        return at >= rows_ ? at - rows_ : at;
    }
    std::vector<std::string> screen_;
    std::vector<std::string> attributes_;  // one attribute byte per cell of screen_
    uint16_t top_ = 0;
    uint16_t columns_ = 80, rows_ = 25;
    uint16_t column_ = 0, row_ = 0;  // of the active page, loaded from the BIOS data area
    bool input_ended_ = false;
    std::function<void()> resize_listener_;
    bool cursor_shape_set_ = false;  // the terminal's own cursor until a program sets one
    bool ansi_on_ = true;
    ansi_reader ansi_reader_;
    ansi_rendition rendition_;
    std::pair<uint16_t, uint16_t> saved_cursor_{0, 0};  // ESC[s
    bool wrap_ = true;  // ESC[=7l stops the cursor at the last column
    uint64_t changes_ = 0;
};

}  // namespace platform
