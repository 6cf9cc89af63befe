#include "platform/terminal_keys.h"

#include <array>
#include <string_view>

#include "platform/code_page.h"
#include "platform/console.h"

namespace platform {
namespace {

constexpr uint8_t esc = 0x1B;

// BIOS codes the Ctrl combinations of the navigation keys give.
constexpr uint16_t ctrl_home = 0x7700;
constexpr uint16_t ctrl_end = 0x7500;
constexpr uint16_t ctrl_page_up = 0x8400;
constexpr uint16_t ctrl_page_down = 0x7600;
constexpr uint16_t shift_tab = 0x0F00;
constexpr uint16_t ctrl_space = 0x0300;
constexpr uint16_t f11 = 0x8500;
constexpr uint16_t f12 = 0x8600;

constexpr uint16_t function_key(int n) {
    return uint16_t(key::f1 + ((n - 1) << 8));
}

// One byte that is not the start of an escape sequence, or the first byte
// of a UTF-8 character.
decoded_key decode_plain(std::string_view input, const code_page& cp, bool input_complete) {
    const uint8_t b = uint8_t(input[0]);
    switch (b) {
        case 0x00:
            return {ctrl_space, 1};
        case 0x03:
            return {key::ctrl_c, 1};
        case 0x08:
        case 0x7F:
            return {key::backspace, 1};
        case 0x09:
            return {key::tab, 1};
        case 0x0A:
        case 0x0D:
            return {key::enter, 1};
        case esc:
            return {key::escape, 1};
        default:
            break;
    }
    if (b < 0x80) return {key::of_char(b), 1};

    const utf8_sequence seq = decode_utf8(input);
    if (seq.length == 0) {
        return input_complete ? decoded_key{key::of_char(missing_character), 1} : decoded_key{};
    }
    // A character the page lacks, or bytes that are no UTF-8, are typed as
    // the page's stand-in, so the user sees that something was typed there
    // (a '?' would be a wildcard the user never typed).
    if (!seq.scalar) return {key::of_char(missing_character), seq.length};
    const uint8_t byte = cp.from_unicode(*seq.scalar, 0);
    if (cp.to_unicode(byte) != *seq.scalar) return {key::of_char(missing_character), seq.length};
    return {key::of_char(byte), seq.length};
}

struct csi_parameters {
    std::array<int, 2> value{1, 1};  // the first two, 1 when absent
    int count = 0;
};

csi_parameters parse_parameters(std::string_view text) {
    csi_parameters p;
    int index = 0;
    bool any = false;
    int number = 0;
    const auto finish = [&] {
        if (index < 2 && any) p.value[index] = number;
        ++index;
        p.count = index;
        any = false;
        number = 0;
    };
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            any = true;
            number = std::min(number * 10 + (c - '0'), 10000);
        } else if (c == ';') {
            finish();
        }
    }
    if (any || !text.empty()) finish();
    return p;
}

bool ctrl_held(const csi_parameters& p) {
    return p.count >= 2 && ((p.value[1] - 1) & 4);
}

// The key of a CSI sequence with the given parameters and final byte.
std::optional<uint16_t> csi_key(const csi_parameters& p, char final_byte) {
    const bool ctrl = ctrl_held(p);
    switch (final_byte) {
        case 'A':
            return key::up;
        case 'B':
            return key::down;
        case 'C':
            // Older xterms send the modifier alone: ESC [ 5 C.
            return ctrl || (p.count == 1 && p.value[0] == 5) ? key::ctrl_right : key::right;
        case 'D':
            return ctrl || (p.count == 1 && p.value[0] == 5) ? key::ctrl_left : key::left;
        case 'H':
            return ctrl ? ctrl_home : key::home;
        case 'F':
            return ctrl ? ctrl_end : key::end;
        case 'Z':
            return shift_tab;
        case 'P':
            return key::f1;
        case 'Q':
            return function_key(2);
        case 'R':
            // A cursor position report (row;column R) that came late is no key.
            if (p.count >= 2 && p.value[0] != 1) return std::nullopt;
            return function_key(3);
        case 'S':
            return function_key(4);
        case '~':
            break;
        default:
            return std::nullopt;
    }
    switch (p.value[0]) {
        case 1:
        case 7:
            return ctrl ? ctrl_home : key::home;
        case 2:
            return key::insert;
        case 3:
            return key::del;
        case 4:
        case 8:
            return ctrl ? ctrl_end : key::end;
        case 5:
            return ctrl ? ctrl_page_up : key::page_up;
        case 6:
            return ctrl ? ctrl_page_down : key::page_down;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return function_key(p.value[0] - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return function_key(p.value[0] - 11);
        case 23:
            return f11;
        case 24:
            return f12;
        default:
            return std::nullopt;
    }
}

// SS3 forms: the cursor keys in application cursor mode (ESC O A), the
// keypad in application keypad mode, rxvt's Ctrl arrows.
std::optional<uint16_t> ss3_key(const csi_parameters& p, char final_byte) {
    switch (final_byte) {
        case 'c':
            return key::ctrl_right;  // rxvt
        case 'd':
            return key::ctrl_left;
        case 'M':
            return key::enter;
        case 'j':
            return key::of_char('*');
        case 'k':
            return key::of_char('+');
        case 'm':
            return key::of_char('-');
        case 'n':
            return key::of_char('.');
        case 'o':
            return key::of_char('/');
        case 'l':
            return key::of_char(',');
        case 'X':
            return key::of_char('=');
        default:
            if (final_byte >= 'p' && final_byte <= 'y')
                return key::of_char(uint8_t('0' + final_byte - 'p'));
            return csi_key(p, final_byte);
    }
}

// Alt held with a letter, a digit, "-" or "=": the terminal sends ESC and
// the character; the PC's keyboard gives the key's scan code and no
// character. None for the other characters.
std::optional<uint16_t> alt_key(uint8_t c) {
    static constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr uint8_t first_scan[] = {0x10, 0x1E, 0x2C};
    if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
    for (size_t row = 0; row < 3; ++row) {
        const size_t at = rows[row].find(char(c));
        if (at != std::string_view::npos) return uint16_t((first_scan[row] + at) << 8);
    }
    // Alt-1 to Alt-9, Alt-0, Alt-- and Alt-= are 7800h to 8300h.
    static constexpr std::string_view top_row = "1234567890-=";
    if (const size_t at = top_row.find(char(c)); at != std::string_view::npos)
        return uint16_t((0x78 + at) << 8);
    return std::nullopt;
}

// A late answer to the cursor position query (ESC [ row ; column R): no
// key, but nothing the user typed either.
bool is_cursor_report(const csi_parameters& p, char introducer, char final_byte) {
    return introducer == '[' && final_byte == 'R' && p.count >= 2 && p.value[0] != 1;
}

}  // namespace

decoded_key decode_terminal_key(std::string_view input, const code_page& cp, bool input_paused) {
    if (uint8_t(input[0]) != esc) return decode_plain(input, cp, input_paused);

    // Whatever cannot become a sequence leaves the ESC on its own: the Esc key.
    const decoded_key lone_escape{key::escape, 1};
    const decoded_key wait_for_more{};
    if (input.size() < 2) return input_paused ? lone_escape : wait_for_more;
    const char introducer = input[1];
    if (introducer != '[' && introducer != 'O') {
        // ESC and a character together are Alt with that key: never the Esc
        // key, which would throw the line away, followed by the character.
        const uint8_t c = uint8_t(introducer);
        if (c <= 0x20 || c >= 0x7F) return lone_escape;
        const std::optional<uint16_t> alt = alt_key(c);
        return {alt, 2, !alt};
    }

    size_t i = 2;
    if (introducer == '[' && input.size() > 2 && input[2] == '[') {
        // The Linux console's F1 to F5: ESC [ [ A to E.
        if (input.size() < 4) return input_paused ? lone_escape : wait_for_more;
        const char c = input[3];
        if (c >= 'A' && c <= 'E') return {function_key(c - 'A' + 1), 4};
        return {std::nullopt, 4, true};
    }
    const size_t parameters_start = i;
    while (i < input.size() && uint8_t(input[i]) >= 0x30 && uint8_t(input[i]) <= 0x3F) ++i;
    const size_t parameters_end = i;
    while (i < input.size() && uint8_t(input[i]) >= 0x20 && uint8_t(input[i]) <= 0x2F) ++i;
    if (i >= input.size()) return input_paused ? lone_escape : wait_for_more;
    const uint8_t final_byte = uint8_t(input[i]);
    if (final_byte < 0x40 || final_byte > 0x7E) return lone_escape;

    // Reports a program before us may have left switched on: focus in and
    // out (ESC [ I, ESC [ O) are nothing the user typed; a mouse report of
    // the old form (ESC [ M and three bytes) is taken whole, never typed.
    if (introducer == '[' && parameters_end == parameters_start && i == parameters_end) {
        if (final_byte == 'I' || final_byte == 'O') return {std::nullopt, i + 1};
        if (final_byte == 'M') {
            constexpr size_t mouse_report = 3;
            if (input.size() < i + 1 + mouse_report)
                return input_paused ? decoded_key{std::nullopt, input.size(), true} : wait_for_more;
            return {std::nullopt, i + 1 + mouse_report, true};
        }
    }
    const csi_parameters p =
        parse_parameters(input.substr(parameters_start, parameters_end - parameters_start));
    const bool intermediates = i != parameters_end;
    std::optional<uint16_t> k;
    if (!intermediates)
        k = introducer == '[' ? csi_key(p, char(final_byte)) : ss3_key(p, char(final_byte));
    return {k, i + 1, !k && !is_cursor_report(p, introducer, char(final_byte))};
}

decoded_key decode_text_key(std::string_view input, const code_page& cp, bool at_end) {
    return decode_plain(input, cp, at_end);
}

}  // namespace platform
