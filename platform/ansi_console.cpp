// The console as a loaded ANSI driver: what each escape sequence does to
// the screen model and the BIOS cursor, and what the terminal is sent for
// it. Only sequences of our own making reach the terminal, so text on the
// screen cannot reprogram it beyond what the driver itself can do.
#include <algorithm>

#include "platform/console.h"

namespace platform {

namespace {

constexpr uint16_t wrap_mode = 7;

std::string cursor_sequence(uint16_t column, uint16_t row) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

void console::run_ansi(const ansi_sequence& s, std::string& pending) {
    const bool terminal = backend_->is_terminal();
    const auto move_to = [&](int column, int row) {
        column_ = uint16_t(std::clamp(column, 0, columns_ - 1));
        row_ = uint16_t(std::clamp(row, 0, rows_ - 1));
        if (terminal) pending += cursor_sequence(column_, row_);
    };
    switch (s.action) {
        case ansi_action::cursor_position:
            move_to(s.value(1, 1) - 1, s.value(0, 1) - 1);
            break;
        case ansi_action::cursor_up:
            move_to(column_, row_ - s.value(0, 1));
            break;
        case ansi_action::cursor_down:
            move_to(column_, row_ + s.value(0, 1));
            break;
        case ansi_action::cursor_forward:
            move_to(column_ + s.value(0, 1), row_);
            break;
        case ansi_action::cursor_back:
            move_to(column_ - s.value(0, 1), row_);
            break;
        case ansi_action::save_cursor:
            saved_cursor_ = {column_, row_};
            break;
        case ansi_action::restore_cursor:
            move_to(saved_cursor_.first, saved_cursor_.second);
            break;
        case ansi_action::erase_display:
            erase_display(s.value(0, 0), pending);
            break;
        case ansi_action::erase_line: {
            const uint16_t how = s.value(0, 0);
            if (how > 2) break;
            const uint16_t from = how == 0 ? column_ : 0;
            const uint16_t to = how == 1 ? column_ : uint16_t(columns_ - 1);
            blank_cells(row_, from, to);
            if (terminal) pending += "\x1b[" + std::to_string(how) + "K";
            break;
        }
        case ansi_action::rendition:
            rendition_.apply(s);
            if (terminal) {
                pending += rendition_.terminal_sequence();
                backend_->text_modes_changed();
            }
            break;
        case ansi_action::set_mode:
        case ansi_action::reset_mode: {
            const bool set = s.action == ansi_action::set_mode;
            const uint16_t mode = s.value(0, 0);
            if (mode == wrap_mode) {
                wrap_ = set;
                if (terminal) {
                    pending += set ? "\x1b[?7h" : "\x1b[?7l";
                    backend_->text_modes_changed();
                }
            } else if (set) {
                // Setting a screen mode clears the screen, as the BIOS does;
                // the terminal keeps its size.
                erase_display(2, pending);
            }
            break;
        }
        case ansi_action::ignored:
            break;
    }
}

void console::erase_display(uint16_t how, std::string& pending) {
    if (how > 2) return;
    const bool terminal = backend_->is_terminal();
    if (how == 2) {
        for (uint16_t row = 0; row < rows_; ++row) blank_cells(row, 0, uint16_t(columns_ - 1));
        // The driver puts the cursor home, as a terminal does not.
        column_ = row_ = 0;
        if (terminal) pending += "\x1b[2J" + cursor_sequence(0, 0);
        return;
    }
    const uint16_t first = how == 0 ? row_ : 0, last = how == 0 ? uint16_t(rows_ - 1) : row_;
    for (uint16_t row = first; row <= last; ++row) {
        uint16_t from = 0, to = uint16_t(columns_ - 1);
        if (row == row_ && how == 0) from = column_;
        if (row == row_ && how == 1) to = column_;
        blank_cells(row, from, to);
    }
    if (terminal) pending += "\x1b[" + std::to_string(how) + "J";
}

void console::restore_text_modes() {
    if (!backend_->is_terminal()) return;
    std::string modes;
    if (!rendition_.is_default()) modes += rendition_.terminal_sequence();
    if (!wrap_) modes += "\x1b[?7l";
    if (modes.empty()) return;
    backend_->write_utf8(console_stream::output, modes);
    backend_->text_modes_changed();
}

}  // namespace platform
