#include "shell/messages/catalogue.h"
#include "shell/nls/national_formats.h"
#include "shell/state/country_info.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_date = 50;
constexpr message_id current_date_is = 105;
// The question for the month-first, day-first and year-first orders.
constexpr message_id ask_month_first = 106;
constexpr message_id ask_day_first = 107;
constexpr message_id ask_year_first = 108;

message_id question_for(const nls_info& n) {
    switch (n.date_format) {
        case 1:
            return ask_day_first;
        case 2:
            return ask_year_first;
        default:
            return ask_month_first;
    }
}

}  // namespace

// DATE [/D] [date]: shows today's date and asks for a new one, or sets the
// date given; an invalid date is reported and asked for again.
int date_command(shell_state& sh, std::string& args) {
    int no_prompt = 0;
    const nls_info& n = nls_ensure_loaded(sh);
    size_t pos = 0;
    if (!scan_no_prompt_switches(sh, args, pos, no_prompt)) return 1;
    std::string input = args.substr(std::min(pos, args.size()));
    bool ask = input.empty();
    if (ask) {
        auto today = current_date_text(sh);
        if (!today) return 1;
        print_message(sh, current_date_is, {*today});
    }
    for (;;) {
        if (ask) {
            if (no_prompt) return 0;
            std::string_view separator(n.date_separator.data());
            print_message(sh, question_for(n), {separator, separator});
            auto answer = read_date_time_answer(sh);
            if (!answer) return 1;
            input = std::move(*answer);
        }
        platform::dos_date date;
        int r = parse_date(sh, input, date);
        if (r == parse_result::empty) return 0;
        if (r == parse_result::valid) {
            // Twice, as DOS is told: a first call that met midnight on its
            // way in leaves the day after the one asked for.
            platform::clock& clk = sh.machine.clk();
            clk.set_date(date.year, date.month, date.day);
            clk.set_date(date.year, date.month, date.day);
            return 0;
        }
        print_error(sh, invalid_date);
        ask = true;
    }
}

}  // namespace shell
