#include "shell/commands/dir_paging.h"

#include "platform/console_input.h"
#include "shell/commands/dir_options.h"
#include "shell/core/shell_state.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"

namespace shell {

namespace {

constexpr message_id press_any_key = 95;

// PAUSE without a text: the question, one key, a new line. Ctrl-C at the
// question counts as a break, which the listing sees at its next check.
void pause_for_key(shell_state& sh) {
    print_message(sh, press_any_key);
    auto key = platform::direct_console_input(sh.machine);
    if (key && *key == 0x03) sh.break_count = 1;
    print_text(sh, 1, "\n");
}

}  // namespace

int page_line(shell_state& sh, dir_options& o) {
    if (!o.pause) return 0;
    unsigned rows = sh.mem().read8(platform::bda::segment, platform::bda::screen_rows_minus_one);
    if (rows == 0) rows = 25;
    if (++o.line_count >= rows) {
        o.line_count = 0;
        pause_for_key(sh);
    }
    return 0;
}

}  // namespace shell
