// HISTORY [size]: lists the command history.
#include "shell/input/context_commands.h"
#include "shell/input/context_segment.h"
#include "shell/messages/formatter.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_history_size = 36;
constexpr message_id history_empty = 37;
constexpr long smallest_size = 256, largest_size = 32768;

// A signed decimal number: leading blanks, a sign, digits; the rest is
// ignored. Digits beyond any sensible size stay out of range.
long leading_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_blank(uint8_t(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = std::min(n * 10 + (text[i] - '0'), 1000000L);
    return negative ? -n : n;
}

}  // namespace

int history_command(shell_state& sh, std::string& args) {
    if (args.empty()) return context_list_tag(sh, context_tag::history, history_empty);
    const long size = leading_number(args);
    if (size < smallest_size || size > largest_size) {
        print_error(sh, invalid_history_size, {args});
        return 1;
    }
    print_text(sh, 1, "HISTORY: To change to size of the history is not implemented, yet\n");
    return 0;
}

}  // namespace shell
