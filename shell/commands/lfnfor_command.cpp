/*
 * Shows or sets one of two long-name flags in the shell state. The leading word picks the flag and
 * its message, and the remaining text goes to on_off_setting(), which decides between showing,
 * setting and an error.
 */
#include "shell/commands/on_off.h"
#include "shell/commands/settings_commands.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id lfnfor_state = 103;
constexpr message_id complete_state = 104;
constexpr std::string_view complete_word = "COMPLETE";

// Looks at the prefix only, in either letter case; what follows it is left to the on/off reading.
bool begins_with_complete(std::string_view text) {
    if (text.size() < complete_word.size()) return false;
    for (size_t i = 0; i < complete_word.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        if (c != complete_word[i]) return false;
    }
    return true;
}

}  // namespace

// LFNFOR [ON|OFF] for FOR's long names; LFNFOR COMPLETE [ON|OFF] for
// filename completion's.
int lfnfor_command(shell_state& sh, std::string& args) {
    std::string_view text = std::string_view(args).substr(0, args.find('\0'));
    const bool complete = begins_with_complete(text);
    if (complete) text.remove_prefix(complete_word.size());
    // A reference, so the lambda below writes to whichever flag was picked here.
    uint8_t& flag = complete ? sh.lfn_complete_flag : sh.lfnfor_flag;
    return on_off_setting(sh, text, complete ? complete_state : lfnfor_state, flag != 0,
                          [&](bool on) { flag = on ? 1 : 0; });
}

}  // namespace shell
