// The line being edited and where it stands on the screen. Positions are
// kept as the origin of the input (the cell after the prompt) and an index
// into the line; the screen geometry comes from the BIOS data area, and
// output goes through standard output the way a teletype moves, so a long
// line wraps over rows and scrolls the screen at the bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

class edit_line {
  public:
    edit_line(shell_state& sh, size_t size);

    const std::string& text() const { return text_; }
    size_t length() const { return text_.size(); }
    size_t cursor() const { return cursor_; }
    // The most characters the line holds (the caller's size less two).
    size_t capacity() const { return capacity_; }

    // Takes the origin from the BIOS cursor (after a prompt was printed).
    void take_origin();
    // The screen size changed: the prompt and line are shown afresh.
    void follow_resize();
    bool screen_resized() const;

    // Moves the screen cursor to index `index` of the line.
    void place(size_t index);
    void move_to(size_t index);
    // Prints the line from `from` on (and `blanks` spaces after it for
    // characters that went away), then puts the cursor back.
    void show_from(size_t from, size_t blanks = 0);

    void type(uint8_t c, bool insert);
    void backspace();
    void remove_at_cursor();
    // Removes the line from the screen; the cursor stands at the origin.
    void erase();
    // Replaces the line and shows it with the cursor at its end.
    void replace(std::string_view text);
    // Makes `text` the line, whose first `from` characters stand as they
    // are, shows what changed and puts the cursor at its end.
    void replace_tail(size_t from, std::string_view text);
    // Cuts the line after `index` (F1 copies into it and ends it there).
    void truncate(size_t index);
    // F5: an "@" at the origin, the origin one row down, an empty line.
    void new_row_marker();
    // Ends the input: the cursor after the line, then CR LF.
    void finish();

  private:
    uint16_t columns() const;
    uint16_t bottom_row() const;
    // After printing up to `end`: rows the teletype scrolled move the origin up.
    void account_for_scrolling(size_t end);
    void print(std::string_view bytes);

    shell_state& sh_;
    std::string text_;
    size_t capacity_;
    size_t cursor_ = 0;
    int origin_column_ = 0;  // 0-based
    int origin_row_ = 0;     // 0-based; negative when the start scrolled off
    uint16_t seen_columns_ = 0;
    uint16_t seen_bottom_ = 0;
};

}  // namespace shell
