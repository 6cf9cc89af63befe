#include "shell/messages/catalogue.h"
#include "shell/nls/national_formats.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_time = 51;
constexpr message_id time_now_is = 109;
constexpr message_id ask_new_time = 112;

}  // namespace

// TIME [/T] [time]: shows the present time and asks for a new one, or sets
// the time given; an invalid time is reported and asked for again.
int time_command(shell_state& sh, std::string& args) {
    int no_prompt = 0;
    size_t pos = 0;
    if (!scan_no_prompt_switches(sh, args, pos, no_prompt)) return 1;
    std::string input = args.substr(std::min(pos, args.size()));
    bool ask = input.empty();
    if (ask) {
        auto now = current_time_text(sh);
        if (!now) return 1;
        print_message(sh, time_now_is, {*now});
    }
    for (;;) {
        if (ask) {
            if (no_prompt) return 0;
            print_message(sh, ask_new_time);
            auto answer = read_date_time_answer(sh);
            if (!answer) return 1;
            input = std::move(*answer);
        }
        platform::dos_time time;
        int r = parse_time(input, time);
        if (r == parse_result::empty) return 0;
        if (r == parse_result::valid) {
            sh.machine.clk().set_time(time.hour, time.minute, time.second, time.hundredths);
            return 0;
        }
        print_error(sh, invalid_time);
        ask = true;
    }
}

}  // namespace shell
