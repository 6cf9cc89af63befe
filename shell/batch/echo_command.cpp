#include <string>

#include "shell/batch/flow_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {
constexpr message_id echo_state = 98;
}

// ECHO [ON | OFF | text]. The argument starts right after the word ECHO,
// and its first character is a separator whatever it is: ECHO. prints an
// empty line, ECHO:text prints text.
int echo_command(shell_state& sh, std::string& args) {
    bool separator = false;
    std::string_view text;
    if (!args.empty()) {
        separator = !is_blank(uint8_t(args[0]));
        text = std::string_view(args).substr(1);
    }
    size_t pos = 0;
    while (pos < text.size() && is_blank(uint8_t(text[pos]))) ++pos;
    if (pos >= text.size()) {
        if (separator)
            print_text(sh, 1, "\n");
        else
            print_message(sh, echo_state, {sh.echo_on ? "on" : "off"});
        return 0;
    }
    size_t at = pos;
    if (match_keyword(text, at, "OFF") && at >= text.size()) {
        sh.echo_on = 0;
        return 0;
    }
    at = pos;
    if (match_keyword(text, at, "ON") && at >= text.size()) {
        sh.echo_on = 1;
        return 0;
    }
    // The line and its end in one write, so that two programs appending
    // to one file never split each other's lines.
    std::string line(text);
    line += '\n';
    print_text(sh, 1, line);
    return 0;
}

}  // namespace shell
