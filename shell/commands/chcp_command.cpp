#include "shell/commands/settings_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/state/country_info.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id syntax_error = 30;
constexpr message_id change_failed = 189;
constexpr message_id current_code_page = 190;

}  // namespace

// CHCP shows the active and the system code page, or makes another one
// active: a number, then nothing but delimiters.
int chcp_command(shell_state& sh, std::string& args) {
    const std::string_view text = std::string_view(args).substr(0, args.find('\0'));
    const auto [active, system] = sh.machine.nls().get_code_page();  // AX=6601h
    if (skip_delimiters(text) >= text.size()) {
        print_message(sh, current_code_page, {unsigned(active), unsigned(system)});
        return 0;
    }
    size_t end = 0;
    uint32_t number = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        // Beyond 16 bits no code page can be meant; the number is kept past
        // it so that it cannot wrap round to one that exists.
        number = std::min<uint32_t>(number * 10 + uint32_t(text[end] - '0'), 0x10000);
        ++end;
    }
    if (end == 0 || skip_delimiters(text, end) < text.size()) {
        print_error(sh, syntax_error, {text});
        return 1;
    }
    nls_invalidate(sh);
    if (number > 0xFFFF || sh.machine.set_code_page(uint16_t(number)) != 0) {  // AX=6602h
        print_error(sh, change_failed);
        return 1;
    }
    return 0;
}

}  // namespace shell
