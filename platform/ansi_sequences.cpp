/*
 * Turns console bytes into ANSI actions and keeps the text attributes that rendition sequences
 * set. feed() takes one byte and moves the reader between states, so a sequence can be split
 * across calls; finish() and fail() both return it to idle. A finished sequence's parameters go to
 * ansi_rendition::apply(), which updates the rendition. That state is then rendered either as a PC
 * attribute byte or as a sequence for a terminal.
 */
#include "platform/ansi_sequences.h"

#include <algorithm>

namespace platform {
namespace {

constexpr uint8_t esc = 0x1B;
// A sequence longer than this is no sequence a program means.
constexpr size_t longest_sequence = 64;
// Small enough that the next digit cannot overflow: 9999 * 10 + 9 is 99999, which is cut back to
// 9999 before it is narrowed to 16 bits.
constexpr uint16_t largest_parameter = 9999;
constexpr uint16_t line_wrap_mode = 7;

bool is_final(uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}
bool is_intermediate(uint8_t b) {
    return b >= 0x20 && b <= 0x2F;
}

}  // namespace

ansi_reader::step ansi_reader::feed(uint8_t byte) {
    if (state_ == state::idle) {
        if (byte != esc) return step::text;
        collected_.assign(1, char(byte));
        state_ = state::escape;
        return step::taken;
    }
    // ESC counts towards the length. A 64th byte can still finish the sequence; once 64 are
    // collected, the next byte breaks it, even a final letter. This also bounds an unclosed quote.
    if (collected_.size() >= longest_sequence) return fail();
    switch (state_) {
        case state::escape:
            if (byte != '[') return fail();
            // Cleared only here, so the last finished sequence stays readable until the next
            // "ESC[".
            sequence_ = {};
            marker_ = 0;
            digits_ = false;
            state_ = state::parameters;
            break;
        case state::parameters:
            if (byte >= '0' && byte <= '9') {
                if (sequence_.count == 0) sequence_.count = 1;
                if (sequence_.count <= ansi_sequence::max_parameters) {
                    uint16_t& p = sequence_.parameters[sequence_.count - 1];
                    // Digits arrive one by one: "12" gives 1, then 1 * 10 + 2. Digits of
                    // parameters past the sixteenth are taken but not stored.
                    p = uint16_t(std::min<unsigned>(p * 10u + (byte - '0'), largest_parameter));
                }
                digits_ = true;
            } else if (byte == ';') {
                // "ESC[;5H" has an empty first parameter.
                sequence_.count = std::max<size_t>(sequence_.count, 1) + 1;
                // For "ESC[;5H" count becomes 2 and parameter 0 stays 0, so value(0, 1) gives row
                // 1 and value(1, 1) column 5.
                digits_ = false;
            } else if ((byte == '=' || byte == '?') && collected_.size() == 2) {
                // Two bytes collected means only "ESC[" came before; a marker anywhere later
                // breaks the sequence.
                marker_ = char(byte);
            } else if (byte == '"') {
                // The quote, 0x22, also lies in the intermediate range, so it has to be tested
                // first.
                state_ = state::quoted;
            } else if (is_intermediate(byte)) {
                state_ = state::intermediate;
            } else if (is_final(byte)) {
                return finish(byte);
            } else {
                return fail();
            }
            break;
        case state::quoted:
            // Key reassignment carries quoted text; it is read over whole.
            if (byte == '"') state_ = state::parameters;
            break;
        case state::intermediate:
            if (is_final(byte)) {
                sequence_.action = ansi_action::ignored;
                state_ = state::idle;
                return step::finished;
            }
            if (!is_intermediate(byte)) return fail();
            break;
        case state::idle:
            break;
    }
    collected_ += char(byte);
    return step::taken;
}

ansi_reader::step ansi_reader::finish(uint8_t final_byte) {
    state_ = state::idle;
    // The count runs on past the array while parameters are read; apply() uses it as its loop
    // bound, so it is cut to 16 here.
    sequence_.count = std::min(sequence_.count, ansi_sequence::max_parameters);
    ansi_action action = ansi_action::ignored;
    if (marker_ == 0) {
        switch (final_byte) {
            case 'H':
            case 'f':
                action = ansi_action::cursor_position;
                break;
            case 'A':
                action = ansi_action::cursor_up;
                break;
            case 'B':
                action = ansi_action::cursor_down;
                break;
            case 'C':
                action = ansi_action::cursor_forward;
                break;
            case 'D':
                action = ansi_action::cursor_back;
                break;
            case 's':
                action = ansi_action::save_cursor;
                break;
            case 'u':
                action = ansi_action::restore_cursor;
                break;
            case 'J':
                action = ansi_action::erase_display;
                break;
            case 'K':
                action = ansi_action::erase_line;
                break;
            case 'm':
                action = ansi_action::rendition;
                break;
            default:
                break;
        }
    }
    // "ESC[?7l" becomes reset_mode with parameter 7, while "ESC[?25l" stays ignored.
    if ((final_byte == 'h' || final_byte == 'l') &&
        (marker_ == '=' || sequence_.value(0, 0) == line_wrap_mode)) {
        // "ESC[=" sets screen modes; of the "ESC[?" modes of other
        // terminals only line wrap is one a DOS program uses.
        action = final_byte == 'h' ? ansi_action::set_mode : ansi_action::reset_mode;
    }
    sequence_.action = action;
    return step::finished;
}

// The byte that broke the sequence is not in collected_, and the reader is idle when it is fed
// again. In ESC ESC "[A" the second ESC therefore breaks the first and then starts a sequence of
// its own.
ansi_reader::step ansi_reader::fail() {
    state_ = state::idle;
    return step::broken;
}

namespace {

// ANSI numbers the colours red 1, green 2, blue 4; the PC attribute blue 1,
// green 2, red 4.
uint8_t pc_colour(uint8_t ansi) {
    // Swaps bits 0 and 2 and keeps bit 1: red 1 becomes 4, and 6 becomes 3.
    return uint8_t((ansi & 2) | (ansi & 1) << 2 | (ansi & 4) >> 2);
}

}  // namespace

void ansi_rendition::apply(const ansi_sequence& s) {
    // ESC[m is ESC[0m.
    const size_t count = std::max<size_t>(s.count, 1);
    // Parameters act from left to right, so "0;1" ends bold and "1;0" ends at the defaults.
    // Numbers not listed change nothing.
    for (size_t i = 0; i < count; ++i) {
        const uint16_t p = s.parameters[i];
        if (p == 0) {
            *this = {};
        } else if (p == 1) {
            bold = true;
        } else if (p == 4) {
            underline = true;
        } else if (p == 5) {
            blink = true;
        } else if (p == 7) {
            reverse = true;
        } else if (p == 8) {
            concealed = true;
        } else if (p == 22) {
            bold = false;
        } else if (p == 24) {
            underline = false;
        } else if (p == 25) {
            blink = false;
        } else if (p == 27) {
            reverse = false;
        } else if (p == 28) {
            concealed = false;
        } else if (p >= 30 && p <= 37) {
            foreground = uint8_t(p - 30);
        } else if (p == 39) {
            foreground = 7;
        } else if (p >= 40 && p <= 47) {
            background = uint8_t(p - 40);
        } else if (p == 49) {
            background = 0;
        }
    }
}

uint8_t ansi_rendition::attribute() const {
    uint8_t fore = reverse ? background : foreground;
    const uint8_t back = reverse ? foreground : background;
    // Comes after the reverse swap, so hidden text takes the background actually shown.
    if (concealed) fore = back;
    // Bold red on blue: foreground 1 maps to 4, bold adds 8 and background 4 maps to 1 in the high
    // half, giving 0x1C. Underline has no bit here.
    return uint8_t(pc_colour(fore) | (bold ? 0x08 : 0) | pc_colour(back) << 4 | (blink ? 0x80 : 0));
}

std::string ansi_rendition::terminal_sequence() const {
    // The leading 0 resets the terminal, so only settings that differ from the defaults need to
    // follow: bold red on blue gives "ESC[0;1;31;44m".
    std::string s = "\x1b[0";
    if (bold) s += ";1";
    if (underline) s += ";4";
    if (blink) s += ";5";
    if (reverse) s += ";7";
    if (concealed) s += ";8";
    if (foreground != 7) s += ";3" + std::to_string(foreground);
    if (background != 0) s += ";4" + std::to_string(background);
    return s + "m";
}

}  // namespace platform
