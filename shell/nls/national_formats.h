// Numbers, dates and times in the country's formats, the texts for today's
// date and the present time, reading dates and times the user types, and
// the DATE and TIME commands built on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace shell {

struct shell_state;

// The digits of `value` with the country's thousands separator after every
// three of them: at most 13 characters (4.294.967.295).
inline constexpr size_t thousands_capacity = 13;
std::string format_thousands(shell_state& sh, uint32_t value);

// The date in the country's order and separator, every number with at
// least two digits; a year of 100 or more prints in full.
std::string format_date(shell_state& sh, unsigned year, unsigned month, unsigned day);
// "13:37:05,07" or, on a 12-hour clock, " 1:37:05,07 pm"; `second` -1
// leaves out the seconds and hundredths, the short form keeps only the
// "p" or "a" of the suffix. None when the suffix text cannot be had.
std::optional<std::string> format_time(shell_state& sh, bool short_form, unsigned hour,
                                       unsigned minute, int second, unsigned hundredths);

// "Pon 09.03.2017": the weekday's abbreviation and today's date.
// "13:37:05,07": the present time. Both report a failure themselves.
std::optional<std::string> current_date_text(shell_state& sh);
std::optional<std::string> current_time_text(shell_state& sh);

// Reads up to values.size() numbers separated by single punctuation
// characters ("1.2.2017", "1/2", "13:30"), skipping blanks around them.
// Returns the position behind the numbers and the blanks after them, or
// none for a number of six or more digits; `count` is how many were read.
std::optional<size_t> scan_numbers(std::string_view text, std::span<uint32_t> values,
                                   size_t& count);

namespace parse_result {
inline constexpr int valid = 0;
inline constexpr int one_number = 1;  // a time needs hours and minutes
inline constexpr int empty = 9;       // nothing given: keep what is set
inline constexpr int malformed = 10;  // a time with text left over
inline constexpr int invalid = 11;    // out of range, or a date with text left over
}  // namespace parse_result

// A date as typed, in the country's order; missing parts are today's.
// The year may be given with two digits. Only 1980-01-01 to 2099-12-31.
int parse_date(shell_state& sh, std::string_view text, platform::dos_date& date);
// A time as typed: hours and minutes, optionally seconds and hundredths,
// and an "am"/"pm" (or "a.m."/"p.m.") suffix.
int parse_time(std::string_view text, platform::dos_time& time);

// What DATE and TIME share: their leading /D and /T switches, which set or
// toggle `no_prompt` (false when another switch was given; reported), and
// the answer to their question, at most 39 bytes typed on standard input
// (none after Ctrl-Break or a read error).
bool scan_no_prompt_switches(shell_state& sh, std::string_view args, size_t& pos, int& no_prompt);
inline constexpr size_t answer_capacity = 39;
std::optional<std::string> read_date_time_answer(shell_state& sh);

int date_command(shell_state& sh, std::string& args);
int time_command(shell_state& sh, std::string& args);

}  // namespace shell
