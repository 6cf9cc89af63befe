#include "shell/input/line_reader.h"

#include "platform/console_input.h"
#include "shell/input/context_segment.h"
#include "shell/input/prompt.h"
#include "shell/messages/formatter.h"
#include "shell/state/beep.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr uint16_t carriage_return = 0x0D;
constexpr uint16_t line_feed = 0x0A;
constexpr uint16_t backspace = 0x08;
constexpr uint16_t ctrl_c = 0x03;
constexpr uint16_t escape = 0x1B;

void echo(shell_state& sh, std::string_view text) {
    print_text(sh, 1, text);
}

}  // namespace

// A plain reader: typed characters are echoed, Backspace takes the last one
// back, Esc and Ctrl-C drop the line, Enter ends it.
bool read_command_line(shell_state& sh, std::string& line, size_t max) {
    line.clear();
    if (sh.echo_on) print_prompt(sh);
    bool after_cr = false;
    for (;;) {
        auto key = platform::direct_console_input(sh.machine);
        if (!key) {
            if (!line.empty()) {
                echo(sh, "\n");
                return true;  // a last line without its line end still runs
            }
            return false;
        }
        uint16_t k = *key;
        if (k == line_feed && after_cr) {
            after_cr = false;
            continue;
        }
        after_cr = k == carriage_return;
        if (k == carriage_return || k == line_feed) {
            if (!line.empty()) history_add(sh, line);
            echo(sh, "\n");
            return true;
        }
        if (k == backspace) {
            if (!line.empty()) {
                line.pop_back();
                echo(sh, "\b \b");
            }
            continue;
        }
        if (k == ctrl_c || k == escape) {
            echo(sh, k == ctrl_c ? "^C\n" : "\\\n");
            line.clear();
            if (k == ctrl_c) sh.echo_on = 1;
            if (sh.echo_on) print_prompt(sh);
            continue;
        }
        if (k >= 0x100 || k < 0x20) continue;  // editing keys come with the line editor
        if (line.size() >= max) {
            beep(sh);
            continue;
        }
        line += char(k);
        echo(sh, std::string(1, char(k)));
    }
}

}  // namespace shell
