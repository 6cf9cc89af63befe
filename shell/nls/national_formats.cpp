/*
 * Turns numbers, dates and times into text by the country's settings and reads typed dates and
 * times back. The formatting functions and parse_date fetch those settings through
 * nls_ensure_loaded, while parse_time works without them. Both parsers let scan_numbers collect
 * the numbers, then check what is left of the text, give the numbers their meaning and test the
 * ranges. They write to the caller's date or time only when the result is valid.
 */
#include "shell/nls/national_formats.h"

#include <algorithm>
#include <array>

#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/state/country_info.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/lexical.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_option = 1;
constexpr message_id out_of_memory = 17;
constexpr message_id pm_suffix = 110;
constexpr message_id am_suffix = 111;
constexpr message_id first_weekday = 142;  // Sunday; Monday to Saturday follow

// Five digits at most keep a number at 99999 or less, so scan_numbers cannot overflow its 32-bit
// value.
constexpr size_t max_number_digits = 5;

// A separator field as the NUL-terminated text it is stored as.
template <size_t n>
std::string_view field_text(const std::array<char, n>& field) {
    // The view points into the field itself and covers all n bytes when there is no NUL among
    // them.
    std::string_view text(field.data(), field.size());
    return text.substr(0, text.find('\0'));
}

// `found` tells a missing message from one whose text is empty, as both return an empty string.
std::string catalogue_text(shell_state& sh, message_id id, bool& found) {
    auto text = message_text(sh, id);
    found = text.has_value();
    if (!text) return {};
    return text->substr(0, text->find('\0'));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Any ASCII character that is neither a letter, a digit, a blank nor a
// control character.
bool is_punctuation(char c) {
    uint8_t b = uint8_t(c);
    if (b <= 0x20 || b >= 0x7F || is_digit(c)) return false;
    // Clearing bit 0x20 turns a small letter into its capital, so one range test serves both
    // cases.
    char upper = char(c & ~0x20);
    return !(upper >= 'A' && upper <= 'Z');
}

size_t skip_blanks(std::string_view text, size_t pos) {
    while (pos < text.size() && is_blank(uint8_t(text[pos]))) ++pos;
    return pos;
}

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

}  // namespace

std::string format_thousands(shell_state& sh, uint32_t value) {
    const nls_info& n = nls_ensure_loaded(sh);
    // The loop below makes no digits for 0.
    if (value == 0) return "0";
    // A country without a separator character gets plain digits.
    const char separator = n.thousands[0];
    std::string text;
    text.reserve(thousands_capacity);
    // The digits come lowest first, with a separator before the fourth, seventh and tenth: 1234567
    // is built as 765.432.1 and then reversed.
    for (unsigned digits = 0; value != 0; ++digits, value /= 10) {
        if (digits != 0 && digits % 3 == 0 && separator != '\0') text += separator;
        text += char('0' + value % 10);
    }
    std::reverse(text.begin(), text.end());
    return text;
}

std::string format_date(shell_state& sh, unsigned year, unsigned month, unsigned day) {
    const nls_info& n = nls_ensure_loaded(sh);
    const std::string_view s = field_text(n.date_separator);
    // Codes other than these three are not defined by DOS; they read as the
    // month-first order of the neutral country.
    switch (n.date_format) {
        case 1:
            return format_to_text("%02u%s%02u%s%02u", {day, s, month, s, year});
        case 2:
            return format_to_text("%02u%s%02u%s%02u", {year, s, month, s, day});
        default:
            return format_to_text("%02u%s%02u%s%02u", {month, s, day, s, year});
    }
}

std::optional<std::string> format_time(shell_state& sh, bool short_form, unsigned hour,
                                       unsigned minute, int second, unsigned hundredths) {
    const nls_info& n = nls_ensure_loaded(sh);
    const std::string_view t = field_text(n.time_separator);
    const bool twelve_hour = n.time_format == 0;
    bool pm = false;
    if (twelve_hour) {
        // Hour 0 becomes 12 am, 12 stays 12 pm and 13 becomes 1 pm. `pm` has to be settled before
        // the hour is changed.
        pm = hour >= 12;
        if (pm) hour -= 12;
        if (hour == 0) hour = 12;
    }
    std::string text = format_to_text("%2u%s%02u", {hour, t, minute});
    if (second >= 0) {
        text += format_to_text("%s%02u", {t, unsigned(second)});
        // Hundredths of 0 are left out together with the decimal separator, so a time on the full
        // second ends with its seconds.
        if (hundredths != 0) {
            text += format_to_text("%s%02u", {field_text(n.decimal), hundredths});
        }
    }
    if (twelve_hour) {
        bool found = false;
        std::string suffix = catalogue_text(sh, pm ? pm_suffix : am_suffix, found);
        if (!found) return std::nullopt;
        if (short_form) {
            // The suffix text may begin with blanks, which the short form drops and the long form
            // keeps.
            size_t letter = suffix.find_first_not_of(' ');
            if (letter != std::string::npos) text += suffix[letter];
        } else {
            text += suffix;
        }
    }
    return text;
}

std::optional<std::string> current_date_text(shell_state& sh) {
    platform::dos_date today = sh.machine.clk().get_date();
    bool found = false;
    // A weekday of 0 is Sunday and gives message 142, 6 is Saturday and gives 148.
    std::string weekday = catalogue_text(sh, message_id(first_weekday + today.weekday % 7), found);
    if (!found) {
        print_error(sh, out_of_memory);
        return std::nullopt;
    }
    return weekday + " " + format_date(sh, today.year, today.month, today.day);
}

std::optional<std::string> current_time_text(shell_state& sh) {
    platform::dos_time now = sh.machine.clk().get_time();
    auto text = format_time(sh, false, now.hour, now.minute, now.second, now.hundredths);
    if (!text) print_error(sh, out_of_memory);
    return text;
}

std::optional<size_t> scan_numbers(std::string_view text, std::span<uint32_t> values,
                                   size_t& count) {
    // Set before anything can fail, so the caller never sees a count from earlier.
    count = 0;
    size_t pos = skip_blanks(text, 0);
    while (count < values.size() && pos < text.size() && is_digit(text[pos])) {
        uint32_t value = 0;
        for (size_t digits = 0; pos < text.size() && is_digit(text[pos]); ++pos) {
            // Leading zeros count as digits too: 000012 is refused.
            if (++digits > max_number_digits) return std::nullopt;
            value = value * 10 + uint32_t(text[pos] - '0');
        }
        values[count++] = value;
        // A separator is passed over only while there is room for another number. With room for
        // three, the last point of "1.2.2017." is left for the caller to reject, while "1.2." is
        // read to its end as two numbers. No blank may follow a separator: "1, 2" stops in front
        // of the 2.
        if (pos < text.size() && is_punctuation(text[pos]) && count < values.size()) {
            ++pos;
            continue;
        }
        break;
    }
    return skip_blanks(text, pos);
}

int parse_date(shell_state& sh, std::string_view text, platform::dos_date& date) {
    const nls_info& n = nls_ensure_loaded(sh);
    std::array<uint32_t, 3> v{};
    size_t count = 0;
    auto end = scan_numbers(text, v, count);
    // This comes before the count is looked at, so a text without numbers is invalid, while an
    // empty or blank one is empty.
    if (!end || *end != text.size()) return parse_result::invalid;
    if (count == 0) return parse_result::empty;

    platform::dos_date today = sh.machine.clk().get_date();
    uint32_t year = today.year, month = today.month, day = today.day;
    // A single number is the day in every country's order.
    if (count == 1) {
        day = v[0];
    } else if (n.date_format == 1) {
        day = v[0];
        month = v[1];
        if (count == 3) year = v[2];
    } else if (n.date_format == 2 && count == 3) {
        year = v[0];
        month = v[1];
        day = v[2];
    } else {
        // Month first: format 0, the codes DOS does not define, and two
        // numbers in the year-first order.
        month = v[0];
        day = v[1];
        if (count == 3) year = v[2];
    }
    // 17 becomes 2017 and 95 becomes 1995; 100 to 199 count on from 1900, so 117 is 2017 as well.
    // Larger years stay as they are for valid_date to judge.
    if (year < 80) {
        year += 2000;
    } else if (year < 200) {
        year += 1900;
    }
    if (!platform::valid_date(year, month, day)) return parse_result::invalid;
    date.year = uint16_t(year);
    date.month = uint8_t(month);
    date.day = uint8_t(day);
    return parse_result::valid;
}

int parse_time(std::string_view text, platform::dos_time& time) {
    // Parts not typed stay 0, so 13:30 means 13:30:00 exactly.
    std::array<uint32_t, 4> v{};
    size_t count = 0;
    auto end = scan_numbers(text, v, count);
    if (!end) return parse_result::malformed;
    size_t pos = *end;

    enum { none, am, pm } suffix = none;
    // scan_numbers has skipped the blanks, so "1:30 pm" and "1:30pm" both arrive here at the
    // letter. An A or P without its M leaves `pos` alone and is then malformed as text left over.
    if (pos < text.size() && (ascii_upper(text[pos]) == 'A' || ascii_upper(text[pos]) == 'P')) {
        bool after_noon = ascii_upper(text[pos]) == 'P';
        std::string_view rest = text.substr(pos + 1);
        if (!rest.empty() && ascii_upper(rest[0]) == 'M') {
            suffix = after_noon ? pm : am;
            pos += 2;
        } else if (rest.size() >= 3 && rest[0] == '.' && ascii_upper(rest[1]) == 'M' &&
                   rest[2] == '.') {
            suffix = after_noon ? pm : am;
            pos += 4;
        }
    }
    if (skip_blanks(text, pos) != text.size()) return parse_result::malformed;
    if (count == 0) return parse_result::empty;
    if (count == 1) return parse_result::one_number;

    uint32_t hour = v[0], minute = v[1], second = v[2], hundredths = v[3];
    // 12 is the exception in both halves of the day: 12 pm stays 12 and 12 am becomes 0. The range
    // test has to follow, as 13 pm gives 25 and is refused there.
    if (suffix == pm && hour != 12) hour += 12;
    if (suffix == am && hour == 12) hour = 0;
    if (hour >= 24 || minute >= 60 || second >= 60 || hundredths > 99) {
        return parse_result::invalid;
    }
    time.hour = uint8_t(hour);
    time.minute = uint8_t(minute);
    time.second = uint8_t(second);
    time.hundredths = uint8_t(hundredths);
    return parse_result::valid;
}

bool scan_no_prompt_switches(shell_state& sh, std::string_view args, size_t& pos, int& no_prompt) {
    // The scanner calls back for each switch; /D and /T act alike on the one `no_prompt`.
    int r = scan_leading_options(
        sh, args, pos,
        [&](std::string& name, char letter, int sign, const std::optional<std::string>& value) {
            if (letter == 'D' || letter == 'T') {
                return set_boolean_option(sh, name, sign, value, no_prompt, true);
            }
            print_error(sh, invalid_option, {name});
            return option_result::error;
        });
    return r == option_result::accepted || r == option_result::not_an_option;
}

std::optional<std::string> read_date_time_answer(shell_state& sh) {
    std::array<uint8_t, answer_capacity> buffer{};
    auto got = sh.files().read(0, buffer);
    // The break check comes first in the condition so that it runs even when the read has failed.
    if (check_ctrl_break(sh, break_mode::command) || !got.ok()) return std::nullopt;
    // The bytes are returned as read; a line end among them is not cut off here.
    return std::string(reinterpret_cast<const char*>(buffer.data()), got.value);
}

}  // namespace shell
