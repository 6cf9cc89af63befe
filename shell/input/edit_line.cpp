/*
 * Edits one line of text and keeps the screen in step with it. Each change updates text_ and
 * cursor_, prints the part that differs, corrects the origin for rows that scrolled away, and then
 * places the screen cursor. That order matters, because place computes from the origin.
 * take_origin has to run after the prompt is printed and before any editing.
 */
#include "shell/input/edit_line.h"

#include <algorithm>

#include "shell/input/prompt.h"
#include "shell/messages/formatter.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr uint16_t default_columns = 80;
constexpr uint16_t default_bottom_row = 24;

}  // namespace

// A size below 2 gives capacity 0 instead of wrapping. replace and replace_tail cut to the
// capacity; type does not look at it, so callers compare length() with capacity() first.
edit_line::edit_line(shell_state& sh, size_t size) : sh_(sh), capacity_(size >= 2 ? size - 2 : 0) {}

uint16_t edit_line::columns() const {
    const uint16_t columns =
        sh_.mem().read16(platform::bda::segment, platform::bda::screen_columns);
    return columns ? columns : default_columns;
}

uint16_t edit_line::bottom_row() const {
    const uint8_t rows =
        sh_.mem().read8(platform::bda::segment, platform::bda::screen_rows_minus_one);
    return rows ? rows : default_bottom_row;
}

void edit_line::take_origin() {
    const auto [column, row] = sh_.machine.con().cursor();
    origin_column_ = column;
    origin_row_ = row;
    seen_columns_ = columns();
    seen_bottom_ = bottom_row();
}

bool edit_line::screen_resized() const {
    return columns() != seen_columns_ || bottom_row() != seen_bottom_;
}

void edit_line::follow_resize() {
    // The terminal may have cut, rewrapped or scrolled the rows the line
    // stood on. Above the cursor it took at most the rows it took before
    // the change plus the rows its text takes at the new width; from there
    // down the screen is cleared and the prompt and line are shown again.
    platform::console& con = sh_.machine.con();
    const int bottom = bottom_row();
    const int before = origin_column_ + int(cursor_);
    // Going from 80 to 40 columns with origin column 5 and cursor index 95, before is 100 and
    // rows_above is 1 + 2 + 1 = 4. The max avoids a division by zero while no width has been
    // recorded.
    const int rows_above = before / std::max<int>(seen_columns_, 1) + before / columns() + 1;
    const int start =
        std::clamp(std::min(origin_row_, int(con.cursor().second) - rows_above), 0, bottom);
    con.scroll_up(0, 0x07, uint8_t(start), 0, uint8_t(bottom), uint8_t(columns() - 1));
    if (sh_.echo_on) {
        con.set_cursor(0, uint8_t(start));
        print_prompt(sh_);
    } else {
        con.set_cursor(uint8_t(std::min<int>(origin_column_, columns() - 1)), uint8_t(start));
    }
    // Needs the cursor just behind the prompt. It also records the new size, so screen_resized
    // turns false again.
    take_origin();
    print(text_);
    account_for_scrolling(text_.size());
    place(cursor_);
}

// With 80 columns, origin column 10 and row 5, index 75 is cell 85: row 6, column 5. The clamp
// covers a negative origin row.
void edit_line::place(size_t index) {
    const int width = columns();
    const int at = origin_column_ + int(index);
    const int row = std::clamp(origin_row_ + at / width, 0, int(bottom_row()));
    const int column = at % width;
    platform::console& con = sh_.machine.con();
    if (con.cursor() != std::pair{uint8_t(column), uint8_t(row)})
        con.set_cursor(uint8_t(column), uint8_t(row));
}

void edit_line::move_to(size_t index) {
    cursor_ = std::min(index, text_.size());
    place(cursor_);
}

// With bottom row 24, origin row 24 and column 70, printing up to index 15 reaches cell 85, one
// row below; the screen scrolled once, so the origin becomes 23. A row filled exactly counts as
// wrapped too.
void edit_line::account_for_scrolling(size_t end) {
    const int rows_below = (origin_column_ + int(end)) / columns();
    if (origin_row_ + rows_below > bottom_row()) origin_row_ = bottom_row() - rows_below;
}

void edit_line::print(std::string_view bytes) {
    print_text(sh_, 1, bytes);
}

void edit_line::show_from(size_t from, size_t blanks) {
    place(from);
    print(std::string_view(text_).substr(std::min(from, text_.size())));
    print(std::string(blanks, ' '));
    account_for_scrolling(text_.size() + blanks);
    place(cursor_);
}

void edit_line::type(uint8_t c, bool insert) {
    if (insert && cursor_ < text_.size()) {
        text_.insert(cursor_, 1, char(c));
        const size_t from = cursor_++;
        show_from(from);
        return;
    }
    if (cursor_ < text_.size())
        text_[cursor_] = char(c);
    else
        text_.push_back(char(c));
    // Printing just one character relies on the screen cursor already standing at cursor_.
    print(std::string(1, char(c)));
    account_for_scrolling(++cursor_);
    place(cursor_);
}

void edit_line::backspace() {
    if (cursor_ == 0) return;
    if (cursor_ < text_.size()) {
        text_.erase(--cursor_, 1);
        show_from(cursor_, 1);
        return;
    }
    text_.pop_back();
    --cursor_;
    // A backspace character cannot leave column 0, so the short sequence works only inside a row.
    if (sh_.machine.con().cursor().first != 0) {
        print("\b \b");
        return;
    }
    // From the first column back to the last one of the row above.
    place(cursor_);
    print(" ");
    // The space in the last column sent the cursor on to the next row, so it is placed once more.
    place(cursor_);
}

void edit_line::remove_at_cursor() {
    if (cursor_ >= text_.size()) return;
    text_.erase(cursor_, 1);
    show_from(cursor_, 1);
}

void edit_line::erase() {
    place(0);
    print(std::string(text_.size(), ' '));
    account_for_scrolling(text_.size());
    text_.clear();
    cursor_ = 0;
    place(0);
}

void edit_line::replace(std::string_view text) {
    erase();
    text_ = std::string(text.substr(0, capacity_));
    print(text_);
    account_for_scrolling(text_.size());
    cursor_ = text_.size();
    place(cursor_);
}

void edit_line::replace_tail(size_t from, std::string_view text) {
    const size_t old = text_.size();
    text_ = std::string(text.substr(0, capacity_));
    cursor_ = text_.size();
    // Blanks cover what the old line had beyond the new one: 12 characters replaced by 9 need 3.
    show_from(std::min(from, text_.size()), old > text_.size() ? old - text_.size() : 0);
}

void edit_line::truncate(size_t index) {
    if (index >= text_.size()) return;
    const size_t gone = text_.size() - index;
    text_.resize(index);
    cursor_ = std::min(cursor_, index);
    show_from(index, gone);
}

void edit_line::new_row_marker() {
    erase();
    print("@");
    if (origin_row_ >= bottom_row()) {
        // A line feed of its own (no carriage return) scrolls the screen.
        const uint8_t line_feed = 0x0A;
        sh_.files().write(1, std::span(&line_feed, 1));
        origin_row_ = bottom_row();
    } else {
        ++origin_row_;
    }
    place(0);
}

void edit_line::finish() {
    // The cursor may stand inside a wrapped line; from its end the line break cannot land on rows
    // still showing text.
    place(text_.size());
    print("\n");
}

}  // namespace shell
