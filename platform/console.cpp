#include "platform/console.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/code_page.h"
#include "platform/memory.h"
#include "platform/terminal_keys.h"

namespace platform {
namespace {

constexpr uint8_t bel = 0x07, bs = 0x08, tab = 0x09, lf = 0x0A, cr = 0x0D, esc = 0x1B;
constexpr uint16_t default_cursor_shape = 0x0607;  // scan lines 6 to 7
// The bell of the teletype, the same tone as the shell's beep.
constexpr unsigned bell_hz = 900, bell_ms = 200;
// The BIOS keeps the cursor in bytes and the row count in a byte.
constexpr uint16_t max_columns = 256, max_rows = 256;

// What the screen shows for a control byte: the glyph the PC's character
// generator has for it. A terminal never sees control characters from us,
// so text on the screen cannot reprogram it.
constexpr std::array<char32_t, 32> control_glyphs = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

char32_t screen_glyph(const code_page& cp, uint8_t byte) {
    if (byte < 0x20) return control_glyphs[byte];
    if (byte == 0x7F) return U'⌂';
    const char32_t scalar = cp.to_unicode(byte);
    // C1 controls (ISO 8859-1 80h-9Fh) and bytes the page leaves undefined.
    if ((scalar >= 0x80 && scalar < 0xA0) || (scalar >= 0xF000 && scalar <= 0xF0FF)) return 0xFFFD;
    return scalar;
}

std::string cursor_to(uint16_t column, uint16_t row) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

cursor_appearance appearance_of(uint16_t shape) {
    const int start = shape >> 8, end = shape & 0xFF;
    if (start & 0x20) return cursor_appearance::hidden;
    // A cursor of a few scan lines at the bottom of the cell is the insert
    // cursor; anything taller (or wrapping round) is a block.
    if (start <= end && end - start < 3) return cursor_appearance::bar;
    return cursor_appearance::block;
}

}  // namespace

console::console(memory& mem, std::unique_ptr<console_backend> backend, const code_page& cp)
    : mem_(mem), backend_(std::move(backend)), cp_(&cp) {
    mem_.write8(bda::segment, bda::active_page, 0);
    mem_.write16(bda::segment, bda::cursor_shape, default_cursor_shape);
    for (int page = 0; page < 8; ++page)
        mem_.write16(bda::segment, bda::cursor_positions + 2 * page, 0);
    columns_ = rows_ = 0;
    follow_terminal_size();
    find_terminal_cursor();
}

console::~console() = default;

// --- teletype output ---

void console::write(std::string_view bytes, console_stream stream) {
    write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), stream);
}

void console::write(std::span<const uint8_t> bytes, console_stream stream) {
    ++changes_;
    load_cursor();
    std::string pending;
    const auto text = [&](uint8_t b) {
        if (b == bel) {
            // The bell goes out in its place among the text.
            if (!pending.empty()) backend_->write_utf8(stream, pending);
            pending.clear();
            backend_->beep(bell_hz, bell_ms);
            return;
        }
        put(b, pending);
    };
    for (size_t i = 0; i < bytes.size();) {
        // A line of output is mostly plain text: it goes onto the screen
        // and out in runs, byte by byte only where something happens.
        if (!ansi_on_ || ansi_reader_.idle()) {
            const size_t run = plain_text_length(bytes.subspan(i));
            if (run > 0) {
                put_text(bytes.subspan(i, run), pending);
                i += run;
                continue;
            }
        }
        const uint8_t b = bytes[i++];
        if (!ansi_on_) {
            text(b);
            continue;
        }
        switch (ansi_reader_.feed(b)) {
            case ansi_reader::step::text:
                text(b);
                break;
            case ansi_reader::step::taken:
                break;
            case ansi_reader::step::finished:
                run_ansi(ansi_reader_.sequence(), pending);
                break;
            case ansi_reader::step::broken:
                // No sequence after all: its bytes are text, ESC as its glyph.
                for (char c : ansi_reader_.broken_text()) text(uint8_t(c));
                if (ansi_reader_.feed(b) == ansi_reader::step::text) text(b);
                break;
        }
    }
    if (!pending.empty()) backend_->write_utf8(stream, pending);
    store_cursor();
}

void console::put(uint8_t byte, std::string& pending) {
    const bool terminal = backend_->is_terminal();
    switch (byte) {
        case bs:
            if (column_ > 0) --column_;
            pending += char(bs);
            return;
        case cr:
            column_ = 0;
            pending += char(cr);
            return;
        case lf:
            line_feed(pending);
            return;
        case tab:
            if (!terminal) {
                // A host pipe or file gets the tab itself; only the screen
                // model moves to the next tab stop.
                pending += char(tab);
                do {
                    screen_row(row_)[column_] = ' ';
                    attribute_row(row_)[column_] = char(rendition_.attribute());
                    if (++column_ == columns_) {
                        column_ = 0;
                        std::string ignored;
                        line_feed(ignored);
                    }
                } while (column_ % 8 != 0);
                return;
            }
            do put(' ', pending);
            while (column_ % 8 != 0);
            return;
        default:
            break;
    }
    screen_row(row_)[column_] = char(byte);
    attribute_row(row_)[column_] = char(rendition_.attribute());
    append_utf8(pending, terminal ? screen_glyph(*cp_, byte) : cp_->to_unicode(byte));
    if (++column_ < columns_) return;
    if (!wrap_) {
        // Without line wrap the cursor stays in the last column, and what
        // follows overwrites it.
        column_ = uint16_t(columns_ - 1);
        return;
    }
    // The teletype wraps as soon as the last column is written. A terminal
    // would wait for the next character, so it is told to wrap now.
    column_ = 0;
    if (terminal) {
        pending += "\r\n";
        if (row_ + 1 < rows_) {
            ++row_;
        } else {
            scroll_screen();
        }
        return;
    }
    std::string ignored;
    line_feed(ignored);
}

size_t console::plain_text_length(std::span<const uint8_t> bytes) const {
    const size_t room = column_ + 1 < columns_ ? size_t(columns_ - column_ - 1) : 0;
    const size_t limit = std::min(bytes.size(), room);
    size_t n = 0;
    while (n < limit) {
        const uint8_t b = bytes[n];
        if (b < 0x20 && (b == bel || b == bs || b == tab || b == lf || b == cr || b == esc)) break;
        ++n;
    }
    return n;
}

void console::put_text(std::span<const uint8_t> text, std::string& pending) {
    std::memcpy(screen_row(row_).data() + column_, text.data(), text.size());
    std::memset(attribute_row(row_).data() + column_, rendition_.attribute(), text.size());
    column_ = uint16_t(column_ + text.size());
    const bool terminal = backend_->is_terminal();
    pending.reserve(pending.size() + text.size());
    while (!text.empty()) {
        // Printable bytes the code page maps to the same ASCII character
        // are their own UTF-8, on a terminal and elsewhere.
        size_t same = 0;
        while (same < text.size()) {
            const uint8_t b = text[same];
            if (b < 0x20 || b >= 0x7F || cp_->to_unicode(b) != b) break;
            ++same;
        }
        pending.append(reinterpret_cast<const char*>(text.data()), same);
        if (same == text.size()) return;
        const uint8_t b = text[same];
        append_utf8(pending, terminal ? screen_glyph(*cp_, b) : cp_->to_unicode(b));
        text = text.subspan(same + 1);
    }
}

void console::line_feed(std::string& pending) {
    pending += char(lf);
    // A terminal may add a carriage return of its own; the column stays.
    if (backend_->is_terminal() && column_ != 0)
        pending += "\x1b[" + std::to_string(column_ + 1) + "G";
    if (row_ + 1 < rows_) {
        ++row_;
        return;
    }
    scroll_screen();
}

void console::scroll_screen() {
    // The top row, blanked, becomes the bottom one.
    screen_row(0).assign(columns_, ' ');
    attribute_row(0).assign(columns_, char(rendition_.attribute()));
    top_ = uint16_t(top_ + 1 == rows_ ? 0 : top_ + 1);
}

void console::blank_cells(uint16_t row, uint16_t first_column, uint16_t last_column, uint8_t attr) {
    if (row >= rows_ || first_column > last_column || first_column >= columns_) return;
    const size_t count = std::min<size_t>(last_column, columns_ - 1) - first_column + 1;
    screen_row(row).replace(first_column, count, count, ' ');
    attribute_row(row).replace(first_column, count, count, char(attr));
}

// --- keyboard ---

std::optional<uint16_t> console::read_key() {
    if (input_ended_) return std::nullopt;
    // A resized terminal rewraps and moves its cursor; ask it where.
    if (follow_terminal_size()) find_terminal_cursor();
    if (resize_listener_) {
        while (!backend_->wait_for_key_or_resize(*cp_)) {
            if (!follow_terminal_size()) continue;
            find_terminal_cursor();
            resize_listener_();
        }
    }
    std::optional<uint16_t> k = backend_->read_key(*cp_);
    if (!k) input_ended_ = true;
    // The size may have changed while the key was awaited: the key is then
    // handled on the screen as it is now.
    if (follow_terminal_size()) find_terminal_cursor();
    return k;
}

bool console::take_typed_break() {
    return !input_ended_ && backend_->take_typed_break(*cp_);
}

bool console::key_ready() {
    return !input_ended_ && backend_->key_ready(*cp_);
}

// --- INT 10h ---

uint8_t console::active_page() const {
    return mem_.read8(bda::segment, bda::active_page) & 7;
}

std::pair<uint8_t, uint8_t> console::cursor() const {
    const uint16_t at = uint16_t(bda::cursor_positions + 2 * active_page());
    const uint8_t column = mem_.read8(bda::segment, at), row = mem_.read8(bda::segment, at + 1);
    return {uint8_t(std::min<int>(column, columns_ - 1)), uint8_t(std::min<int>(row, rows_ - 1))};
}

void console::set_cursor(uint8_t column, uint8_t row) {
    column_ = std::min<uint16_t>(column, columns_ - 1);
    row_ = std::min<uint16_t>(row, rows_ - 1);
    store_cursor();
    move_terminal_cursor();
}

void console::set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    mem_.write16(bda::segment, bda::cursor_shape, uint16_t(start_line << 8 | end_line));
    cursor_shape_set_ = true;
    apply_cursor_appearance();
}

void console::scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                        uint8_t right) {
    ++changes_;
    const uint16_t last_row = std::min<uint16_t>(bottom, rows_ - 1);
    const uint16_t last_column = std::min<uint16_t>(right, columns_ - 1);
    if (top > last_row || left > last_column) return;
    const uint16_t height = uint16_t(last_row - top + 1), width = uint16_t(last_column - left + 1);
    const bool clear = lines == 0 || lines >= height;
    const uint16_t shift = clear ? height : lines;

    for (uint16_t row = top; row <= last_row; ++row) {
        if (row + shift <= last_row) {
            screen_row(row).replace(left, width, screen_row(uint16_t(row + shift)), left, width);
            attribute_row(row).replace(left, width, attribute_row(uint16_t(row + shift)), left,
                                       width);
        } else {
            blank_cells(row, left, last_column, attr);
        }
    }

    if (!backend_->is_terminal()) return;
    const bool full_width = left == 0 && last_column == columns_ - 1;
    std::string ansi;
    if (clear && full_width && top == 0 && last_row == rows_ - 1) {
        ansi = "\x1b[2J";
    } else if (clear) {
        for (uint16_t row = top; row <= last_row; ++row) {
            ansi += cursor_to(left, row) + "\x1b[" + std::to_string(width) + "X";
        }
    } else if (full_width) {
        // The terminal scrolls the rows itself, inside a scrolling region.
        ansi = "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(last_row + 1) + "r";
        ansi += cursor_to(0, last_row);
        ansi.append(shift, '\n');
        ansi += "\x1b[r";
    } else {
        for (uint16_t row = top; row <= last_row; ++row) {
            ansi += cursor_to(left, row);
            for (uint16_t column = left; column <= last_column; ++column) {
                append_utf8(ansi, screen_glyph(*cp_, uint8_t(screen_row(row)[column])));
            }
        }
    }
    ansi += cursor_to(column_, row_);
    send_control(ansi);
}

namespace {

// A PC attribute byte as a terminal rendition: colours in the terminal's
// numbering, intensity as its bright colours, blink as blink.
std::string attribute_rendition(uint8_t attribute) {
    const auto ansi = [](uint8_t pc) { return (pc & 2) | (pc & 1) << 2 | (pc & 4) >> 2; };
    std::string s = "\x1b[0;";
    s += std::to_string((attribute & 0x08 ? 90 : 30) + ansi(attribute & 7));
    s += ";" + std::to_string(40 + ansi((attribute >> 4) & 7));
    if (attribute & 0x80) s += ";5";
    return s + "m";
}

}  // namespace

void console::put_cells(std::span<const screen_cell> cells) {
    ++changes_;
    std::string ansi;
    int last_attribute = -1;
    uint16_t at_column = 0xFFFF, at_row = 0xFFFF;
    for (const screen_cell& c : cells) {
        if (c.row >= rows_ || c.column >= columns_) continue;
        screen_row(c.row)[c.column] = char(c.character);
        attribute_row(c.row)[c.column] = char(c.attribute);
        if (!backend_->is_terminal()) continue;
        if (c.row != at_row || c.column != at_column) ansi += cursor_to(c.column, c.row);
        if (c.attribute != last_attribute) {
            ansi += attribute_rendition(c.attribute);
            last_attribute = c.attribute;
        }
        append_utf8(ansi, screen_glyph(*cp_, c.character));
        at_row = c.row;
        at_column = uint16_t(c.column + 1);
    }
    if (ansi.empty()) return;
    // The terminal's own colours and the cursor come back behind them.
    ansi += rendition_.terminal_sequence() + cursor_to(column_, row_);
    backend_->text_modes_changed();
    send_control(ansi);
}

uint16_t console::columns() const {
    return columns_;
}
uint16_t console::rows() const {
    return rows_;
}

std::pair<uint8_t, uint8_t> console::cell(uint8_t column, uint8_t row) const {
    const uint16_t r = std::min<uint16_t>(row, rows_ - 1),
                   c = std::min<uint16_t>(column, columns_ - 1);
    return {uint8_t(screen_row(r)[c]), uint8_t(attribute_row(r)[c])};
}

// --- the terminal around child programs ---

void console::release_terminal() {
    backend_->release();
}

void console::reclaim_terminal() {
    backend_->reclaim();
    follow_terminal_size();
    find_terminal_cursor();
    if (cursor_shape_set_) apply_cursor_appearance();
    restore_text_modes();
}

// --- screen model ---

std::vector<std::string> console::screen() const {
    std::vector<std::string> rows;
    rows.reserve(rows_);
    for (uint16_t row = 0; row < rows_; ++row) rows.push_back(screen_row(row));
    return rows;
}

std::string console::screen_text() const {
    std::string text;
    size_t kept = 0;  // length of `text` up to the last row with something on it
    for (const std::string& row : screen()) {
        const size_t end = row.find_last_not_of(' ');
        if (end != std::string::npos) {
            for (size_t i = 0; i <= end; ++i)
                append_utf8(text, screen_glyph(*cp_, uint8_t(row[i])));
        }
        text += '\n';
        if (end != std::string::npos) kept = text.size();
    }
    text.resize(kept);
    return text;
}

void console::load_cursor() {
    const auto [column, row] = cursor();
    column_ = column;
    row_ = row;
}

void console::store_cursor() {
    const uint16_t at = uint16_t(bda::cursor_positions + 2 * active_page());
    mem_.write8(bda::segment, at, uint8_t(column_));
    mem_.write8(bda::segment, at + 1, uint8_t(row_));
}

bool console::follow_terminal_size() {
    auto [columns, rows] = backend_->size();
    columns = std::clamp<uint16_t>(columns, 1, max_columns);
    rows = std::clamp<uint16_t>(rows, 1, max_rows);
    if (columns == columns_ && rows == rows_) return false;
    ++changes_;
    if (columns_ != 0) load_cursor();
    // The rows in their order again, then at the new size.
    std::rotate(screen_.begin(), screen_.begin() + top_, screen_.end());
    std::rotate(attributes_.begin(), attributes_.begin() + top_, attributes_.end());
    top_ = 0;
    screen_.resize(rows);
    for (std::string& row : screen_) row.resize(columns, ' ');
    attributes_.resize(rows);
    for (std::string& row : attributes_) row.resize(columns, char(rendition_.attribute()));
    columns_ = columns;
    rows_ = rows;
    mem_.set_screen_size(columns_, rows_);
    column_ = std::min<uint16_t>(column_, columns_ - 1);
    row_ = std::min<uint16_t>(row_, rows_ - 1);
    store_cursor();
    return true;
}

void console::find_terminal_cursor() {
    if (auto at = backend_->cursor_position()) {
        column_ = std::min<uint16_t>(at->first, columns_ - 1);
        row_ = std::min<uint16_t>(at->second, rows_ - 1);
        store_cursor();
    }
}

void console::send_control(const std::string& ansi) {
    if (backend_->is_terminal()) backend_->write_utf8(console_stream::output, ansi);
}

void console::move_terminal_cursor() {
    send_control(cursor_to(column_, row_));
}

void console::apply_cursor_appearance() {
    backend_->set_cursor_appearance(appearance_of(mem_.read16(bda::segment, bda::cursor_shape)));
}

// --- headless backend ---

void headless_backend::write_utf8(console_stream stream, std::string_view utf8) {
    (stream == console_stream::error ? error_utf8 : output_utf8).append(utf8);
}

std::optional<uint16_t> headless_backend::read_key(const code_page& cp) {
    while (!script_.empty()) {
        script_entry& next = script_.front();
        if (next.text.empty()) {
            const uint16_t k = next.key;
            script_.pop_front();
            return k;
        }
        const decoded_key d = decode_text_key(next.text, cp, true);
        next.text.erase(0, d.length);
        if (next.text.empty()) script_.pop_front();
        if (d.key) return d.key;
    }
    return std::nullopt;
}

bool headless_backend::key_ready(const code_page& cp) {
    // Typed text that holds no key (a character the page lacks) is dropped
    // here, so a ready key is one read_key will return.
    while (!script_.empty() && !script_.front().text.empty()) {
        std::string& text = script_.front().text;
        const decoded_key d = decode_text_key(text, cp, true);
        if (d.key) return true;
        text.erase(0, d.length);
        if (text.empty()) script_.pop_front();
    }
    return !script_.empty();
}

bool headless_backend::take_typed_break(const code_page&) {
    if (!keys_typed_ahead) return false;
    for (auto entry = script_.begin(); entry != script_.end(); ++entry) {
        if (entry->text.empty()) {
            if (entry->key != key::ctrl_break && (entry->key & 0xFF) != 0x03) continue;
            script_.erase(script_.begin(), entry + 1);
            return true;
        }
        const size_t at = entry->text.find('\x03');
        if (at == std::string::npos) continue;
        entry->text.erase(0, at + 1);
        script_.erase(script_.begin(), entry->text.empty() ? entry + 1 : entry);
        return true;
    }
    return false;
}

void headless_backend::beep(unsigned /*hz*/, unsigned /*ms*/) {
    ++beeps;
}

}  // namespace platform
