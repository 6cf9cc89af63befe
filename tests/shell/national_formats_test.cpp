/*
 * Checks how the shell writes and reads numbers, dates and times by the rules of a country, first
 * through the single functions and then through whole DATE and TIME commands and the prompt. The
 * function tests overwrite fields of the loaded country record, while the command tests keep the
 * country the shell loads. Tests that depend on today freeze the clock at one moment in 2017, so
 * the results can be compared as exact text. The command tests queue the typed answers first, run
 * one line, and then compare both output streams and the DOS clock.
 */
#include "shell/nls/national_formats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "../platform/local_time.h"
#include "shell/core/dispatch.h"
#include "shell/state/country_info.h"
#include "shell/state/line_runner.h"
#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;

using platform_test::local_time;

// Thursday 9 March 2017, 13:37:05.07.
void freeze_clock(shell_machine& m,
                  std::chrono::system_clock::time_point at = local_time(2017, 3, 9, 13, 37, 5,
                                                                        70)) {
    // The source keeps its own copy of the time and returns it at each reading, so the host clock
    // stands still for the whole test.
    m.machine().clk().set_host_source([at] { return at; });
}

// The country record as a 12-hour country with the given formats keeps it.
void use_formats(shell::shell_state& sh, uint16_t date_format, std::string_view date_separator,
                 uint8_t time_format = 1, char thousands = '.') {
    // Loading comes first; the lines below then replace single fields and leave the rest of the
    // record as loaded.
    shell::nls_ensure_loaded(sh);
    sh.nls.date_format = date_format;
    // Only the first character is used, so the separator must not be empty.
    sh.nls.date_separator = {date_separator[0], 0, 0};
    sh.nls.time_format = time_format;
    sh.nls.time_separator = {':', 0, 0};
    sh.nls.decimal = {',', 0, 0};
    sh.nls.thousands = {thousands, 0, 0};
}

// The shell writes bytes of the active code page, while the expected texts here are UTF-8. Text
// beyond ASCII, such as the Ś of a day name, has to be converted before it is compared.
std::string utf8(shell_machine& m, const std::string& bytes) {
    return m.machine().con().active_code_page().to_utf8(bytes);
}

TEST(national_formats, thousands_separator_after_every_three_digits) {
    struct row {
        uint32_t value;
        char separator;
        const char* text;
    };
    const row rows[] = {
        {0, '.', "0"},
        {999, '.', "999"},
        {1000, ',', "1,000"},
        {1200000, '.', "1.200.000"},
        {4294967295u, '.', "4.294.967.295"},
        {123456, '\0', "123456"},  // no separator character: plain digits
    };
    shell_machine m;
    auto& sh = m.loaded();
    for (const auto& r : rows) {
        use_formats(sh, 1, ".", 1, r.separator);
        std::string text = shell::format_thousands(sh, r.value);
        EXPECT_EQ(text, r.text) << r.value;
        // The largest 32-bit value needs 10 digits and 3 separators, 13 characters in all, and the
        // stated capacity must hold it.
        EXPECT_LE(text.size(), shell::thousands_capacity);
    }
}

TEST(national_formats, dates_in_the_three_orders_with_two_digits_at_least) {
    struct row {
        uint16_t format;
        const char* separator;
        unsigned year, month, day;
        const char* text;
    };
    // Format 0 is month, day, year; 1 is day, month, year; 2 is year, month, day. A format outside
    // these, such as 7, is written like 0. Day, month and a short year are filled up to two
    // digits, so year 5 becomes 05.
    const row rows[] = {
        {0, "-", 2017, 3, 9, "03-09-2017"}, {1, ".", 2017, 3, 9, "09.03.2017"},
        {2, "-", 2017, 3, 9, "2017-03-09"}, {1, ".", 17, 3, 9, "09.03.17"},
        {1, ".", 5, 12, 31, "31.12.05"},    {7, "/", 2017, 3, 9, "03/09/2017"},
    };
    shell_machine m;
    auto& sh = m.loaded();
    for (const auto& r : rows) {
        use_formats(sh, r.format, r.separator);
        EXPECT_EQ(shell::format_date(sh, r.year, r.month, r.day), r.text) << r.text;
    }
}

TEST(national_formats, times_on_24_and_12_hour_clocks) {
    struct row {
        uint8_t time_format;
        bool short_form;
        unsigned hour, minute;
        int second;
        unsigned hundredths;
        const char* text;
    };
    // Time format 1 is the 24-hour clock and 0 the 12-hour clock, where hour 0 is written as 12
    // am. A second of -1 drops the seconds and the hundredths with them, even when 50 is given.
    // Hundredths of 0 are left out too. The hour is padded with a blank, not a zero, and the short
    // form shortens " pm" to "p".
    const row rows[] = {
        {1, false, 13, 37, 5, 7, "13:37:05,07"}, {1, false, 7, 5, 0, 0, " 7:05:00"},
        {1, true, 0, 15, -1, 50, " 0:15"},       {0, false, 13, 37, 5, 7, " 1:37:05,07 pm"},
        {0, true, 13, 37, -1, 0, " 1:37p"},      {0, false, 0, 15, 0, 0, "12:15:00 am"},
        {0, false, 12, 0, -1, 0, "12:00 pm"},    {0, true, 11, 59, -1, 0, "11:59a"},
    };
    shell_machine m;
    auto& sh = m.loaded();
    for (const auto& r : rows) {
        use_formats(sh, 1, ".", r.time_format);
        auto text = shell::format_time(sh, r.short_form, r.hour, r.minute, r.second, r.hundredths);
        // The text is optional and is dereferenced next, so an empty result has to end the test
        // here.
        ASSERT_TRUE(text) << r.text;
        EXPECT_EQ(*text, r.text);
    }
}

TEST(national_formats, todays_texts_come_from_the_dos_clock_and_the_country) {
    shell_machine m;
    freeze_clock(m);
    auto& sh = m.loaded();
    // The Polish build's own country: day first with "." and a 24-hour clock.
    EXPECT_EQ(shell::current_date_text(sh).value_or("?"), "Czw 09.03.2017");
    EXPECT_EQ(shell::current_time_text(sh).value_or("?"), "13:37:05,07");
    // The source can be changed on a running machine; the next reading already gives the new day.
    // An hour below 10 then shows the leading blank.
    freeze_clock(m, local_time(2017, 3, 8, 9, 0, 0));
    EXPECT_EQ(utf8(m, shell::current_date_text(sh).value_or("?")), "Śro 08.03.2017");
    EXPECT_EQ(shell::current_time_text(sh).value_or("?"), " 9:00:00");
}

TEST(national_formats, scan_numbers_reads_numbers_between_single_punctuation) {
    struct row {
        const char* text;
        size_t at_most;
        std::optional<size_t> end;
        std::vector<uint32_t> numbers;
    };
    // The end is the position where reading stopped. One punctuation character is skipped behind a
    // number, so "1..2" stops at 2, on the second dot. Blanks and line ends behind a number are
    // skipped as well: "13:30 pm" stops at 6, on the p. Five digits are read, but six refuse the
    // whole text.
    const row rows[] = {
        {"1.2.2017", 3, 8, {1, 2, 2017}},
        {"1/2/2017", 3, 8, {1, 2, 2017}},
        {" \t1-2 \r\n", 3, 8, {1, 2}},
        {"1.2.3.4", 3, 5, {1, 2, 3}},  // the fourth is left behind the third
        {"13:30 pm", 4, 6, {13, 30}},
        {"12345", 3, 5, {12345}},
        {"123456", 3, std::nullopt, {}},
        {"1..2", 3, 2, {1}},
        {"x1", 3, 0, {}},
        {"", 3, 0, {}},
    };
    for (const auto& r : rows) {
        // The size of the vector is the limit on how many numbers are read.
        std::vector<uint32_t> values(r.at_most);
        // A start value no row expects, so a count that scan_numbers failed to set would show up
        // in the comparison.
        size_t count = 99;
        auto end = shell::scan_numbers(r.text, values, count);
        EXPECT_EQ(end, r.end) << r.text;
        if (!end) continue;
        values.resize(count);
        EXPECT_EQ(values, r.numbers) << r.text;
    }
}

TEST(national_formats, parse_date_fills_in_today_and_refuses_impossible_dates) {
    struct row {
        uint16_t format;
        const char* text;
        int result;
        unsigned year, month, day;
    };
    using namespace shell::parse_result;
    // Years below 80 count from 2000 and those from 80 to 199 from 1900, so 79 gives 2079, 100
    // gives 2000 and 199 gives 2099. The result must lie in 1980 to 2099, which refuses 200 and
    // 1979. Two numbers are day and month in the order of the country, so "4-1" in format 2 is 1
    // April. The month 257 would become 1 if it were cut to 8 bits before the check.
    const row rows[] = {
        {1, "15", valid, 2017, 3, 15},  // only the day changes
        {1, "3.4", valid, 2017, 4, 3},  // day and month, this year
        {1, "1.1.79", valid, 2079, 1, 1},
        {1, "1.1.80", valid, 1980, 1, 1},
        {1, "1.1.100", valid, 2000, 1, 1},
        {1, "31.12.199", valid, 2099, 12, 31},
        {1, "29.2.2000", valid, 2000, 2, 29},
        {1, "  7.3.2017 \r\n", valid, 2017, 3, 7},
        {1, "1.1.1979", invalid},
        {1, "30.2.2017", invalid},
        {1, "29.2.2100", invalid},
        {1, "29.2.2017", invalid},
        {1, "1.1.200", invalid},
        {1, "1.2.2017x", invalid},
        {1, "1.257.2017", invalid},  // never cut to a month that fits
        {1, "1.2.3.4", invalid},
        {1, "123456", invalid},
        {1, "0.1.2017", invalid},
        {1, "", empty},
        {1, " \r\n", empty},
        {1, "x", invalid},
        {0, "12.25", valid, 2017, 12, 25},
        {0, "2/29/2000", valid, 2000, 2, 29},
        {2, "2000-2-29", valid, 2000, 2, 29},
        {2, "4-1", valid, 2017, 4, 1},
        {2, "1-4-2017", invalid},
    };
    shell_machine m;
    // The parts missing from a text come from this date: "15" alone becomes 15 March 2017.
    freeze_clock(m);
    auto& sh = m.loaded();
    for (const auto& r : rows) {
        use_formats(sh, r.format, ".");
        platform::dos_date date;
        ASSERT_EQ(shell::parse_date(sh, r.text, date), r.result) << r.text;
        // The date is compared only after a valid result; for the others the row gives no values.
        if (r.result != valid) continue;
        EXPECT_EQ(date.year, r.year) << r.text;
        EXPECT_EQ(date.month, r.month) << r.text;
        EXPECT_EQ(date.day, r.day) << r.text;
    }
}

TEST(national_formats, parse_time_takes_hours_minutes_and_a_suffix) {
    struct row {
        const char* text;
        int result;
        uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
    };
    using namespace shell::parse_result;
    const row rows[] = {
        {"1:30 pm", valid, 13, 30},
        {"1:30PM", valid, 13, 30},
        {"1:30 p.m.", valid, 13, 30},
        {"12:15 am", valid, 0, 15},
        {"12:15 pm", valid, 12, 15},
        {"23:59:59,99", valid, 23, 59, 59, 99},
        {"7.05.09.5", valid, 7, 5, 9, 5},
        {" 0:00 \r\n", valid, 0, 0},
        {"13", one_number},
        {"1:30 p", malformed},
        {"1:30 pmx", malformed},
        {"1:30x", malformed},
        {"123456:00", malformed},
        {"25:00", invalid},
        {"13:00 pm", invalid},
        {"0:60", invalid},
        {"1:2:60", invalid},
        {"1:2:3:100", invalid},
        {"", empty},
        {"\r\n", empty},
    };
    for (const auto& r : rows) {
        platform::dos_time t;
        ASSERT_EQ(shell::parse_time(r.text, t), r.result) << r.text;
        if (r.result != valid) continue;
        EXPECT_EQ(t.hour, r.hour) << r.text;
        EXPECT_EQ(t.minute, r.minute) << r.text;
        EXPECT_EQ(t.second, r.second) << r.text;
        EXPECT_EQ(t.hundredths, r.hundredths) << r.text;
    }
}

// A whole DATE or TIME command, its answers typed at the keyboard.
struct session {
    // The default date and time are those of the frozen clock, so a row that leaves them out also
    // checks that the command changed nothing.
    std::string line;
    std::string typed;
    std::string out;
    std::string err;
    unsigned year = 2017, month = 3, day = 9;  // the DOS date afterwards
    unsigned hour = 13, minute = 37;           // and time
};

// Runs one row on a machine of its own, so a clock set by one row cannot reach the next.
void run_session(const session& s) {
    shell_machine m;
    freeze_clock(m);
    auto& sh = m.loaded();
    // The answers must be waiting before the command starts, since it reads them while
    // dispatch_command runs.
    m.type(s.typed);
    shell::dispatch_command(sh, s.line);
    EXPECT_EQ(m.out(), s.out) << s.line;
    EXPECT_EQ(m.err(), s.err) << s.line;
    platform::dos_date d = m.machine().clk().get_date();
    platform::dos_time t = m.machine().clk().get_time();
    EXPECT_EQ(d.year, s.year) << s.line;
    EXPECT_EQ(d.month, s.month) << s.line;
    EXPECT_EQ(d.day, s.day) << s.line;
    EXPECT_EQ(t.hour, s.hour) << s.line;
    EXPECT_EQ(t.minute, s.minute) << s.line;
}

TEST(date_command, shows_asks_and_asks_again_until_a_valid_date) {
    const std::string today = "Obecna data to Czw 09.03.2017\n";
    const std::string ask = "Wprowadź nową datę (dd.mm.[cc]yy): ";
    const std::string invalid = "Nieprawidłowa data.\n";
    // Questions and echoed answers go to standard output, complaints to standard error. An empty
    // answer keeps the date. A bad date on the command line leads to the question without the line
    // for today, but with /D it is only reported and nothing is asked. An unknown switch stops the
    // command before the date behind it is used.
    const session sessions[] = {
        {"date", "\r", today + ask + "\n", ""},
        {"date", "31.12.2099\r", today + ask + "31.12.2099\n", "", 2099, 12, 31},
        {"date", "30.2.2017\r1.4.2017\r", today + ask + "30.2.2017\n" + ask + "1.4.2017\n", invalid,
         2017, 4, 1},
        {"date 29.2.2000", "", "", "", 2000, 2, 29},
        {"DATE 15", "", "", "", 2017, 3, 15},
        {"date 30.2.2017", "\r", ask + "\n", invalid},
        {"date 1.2.2017x", "", ask, invalid},  // the input ends: nothing is set
        {"date /d", "", today, ""},
        {"date /D 31.2.2017", "", "", invalid},
        {"date /d /d", "", today + ask, ""},  // a second /D toggles back
        {"date /x 1.1.2000", "", "", "Niepoprawny parametr. - /x\n"},
    };
    for (const auto& s : sessions) run_session(s);
}

TEST(time_command, shows_asks_and_sets_through_the_dos_clock) {
    const std::string now = "Teraz jest godzina 13:37:05,07\n";
    const std::string ask = "Wprowadź nową godzinę: ";
    const std::string invalid = "Nieprawidłowy czas.\n";
    // A lone 13 on the command line is refused like an impossible time and leads to the question.
    // In the row with two answers, 25:00 is complained about and asked for again, and 8:05 then
    // sets the clock. With /T a bad time is reported without a question.
    const session sessions[] = {
        {"time", "\r", now + ask + "\n", ""},
        {"time 1:30 pm", "", "", "", 2017, 3, 9, 13, 30},
        {"time 12:15 am", "", "", "", 2017, 3, 9, 0, 15},
        {"time 13", "\r", ask + "\n", invalid},
        {"time", "25:00\r8:05\r", now + ask + "25:00\n" + ask + "8:05\n", invalid, 2017, 3, 9, 8,
         5},
        {"time /t", "", now, ""},
        {"time /T 25:00", "", "", invalid},
        {"time /q", "", "", "Niepoprawny parametr. - /q\n"},
    };
    for (const auto& s : sessions) run_session(s);
}

TEST(time_command, a_time_set_keeps_its_hundredths_and_the_date_keeps_the_time) {
    shell_machine m;
    freeze_clock(m);
    auto& sh = m.loaded();
    shell::dispatch_command(sh, "time 8:00:30,25");
    platform::dos_time t = m.machine().clk().get_time();
    // The host clock stands still, so the time read back must equal the time set down to the
    // hundredths, with nothing added for the running test.
    EXPECT_EQ((std::array{t.hour, t.minute, t.second, t.hundredths}),
              (std::array<uint8_t, 4>{8, 0, 30, 25}));
    shell::dispatch_command(sh, "date 1.1.2000");
    EXPECT_EQ(m.machine().clk().get_date().day, 1);
    EXPECT_EQ(m.machine().clk().get_time().hour, 8);  // the date leaves the time of day
}

// What the shell makes after DATE carries the DOS date, so that programs
// comparing file times with the clock agree; a file only read keeps its.
TEST(date_command, files_made_afterwards_carry_the_dos_date) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("OLD.TXT", "x");
    // Gives the local year of the file's last change. A file that is missing gives 0, which fails
    // the comparison instead of stopping the test. Local time matters here: 31 December 1999 can
    // already be 2000 in UTC.
    auto year_of = [&](const std::string& name) {
        struct stat st {};
        if (stat(m.host(name).c_str(), &st) != 0) return 0;
        struct tm t {};
        localtime_r(&st.st_mtime, &t);
        return t.tm_year + 1900;
    };
    // Taken before DATE runs, as the year that a file left alone has to keep.
    const int host_year = year_of("OLD.TXT");
    shell::dispatch_command(sh, "date 31.12.1999");
    // A new file, an append and a new folder must all take the DOS date. The last line only reads
    // OLD.TXT, which must not undo the date the append gave it.
    for (std::string line :
         {"echo made> NEW.TXT", "echo more>> OLD.TXT", "md NEWDIR", "type OLD.TXT > NUL"}) {
        shell::execute_line(sh, line, 1);
    }
    EXPECT_EQ(year_of("NEW.TXT"), 1999);
    EXPECT_EQ(year_of("OLD.TXT"), 1999);
    EXPECT_EQ(year_of("NEWDIR"), 1999);
    // Put there by the host and not by the shell, so it carries the host's time although the DOS
    // date is already 1999.
    m.put_file("READ.TXT", "r");
    std::string read = "type READ.TXT > NUL";
    shell::execute_line(sh, read, 1);
    EXPECT_EQ(year_of("READ.TXT"), host_year);
}

TEST(prompt_codes, date_and_time_in_the_prompt) {
    shell_test::machine_options options;
    // The codes are given in both cases, $D and $t, and $G writes the closing >.
    options.tail = " /K prompt [$D $t]$G";
    shell_machine m(options);
    // The prompt is written during run(), so the clock has to stand still before that.
    freeze_clock(m);
    m.run();
    EXPECT_EQ(m.out(), "[Czw 09.03.2017 13:37:05,07]>");
}

}  // namespace
