// The ON/OFF argument VERIFY, BREAK and LFNFOR share.
#pragma once

#include <functional>
#include <string_view>

#include "shell/state/reporting.h"

namespace shell {

struct shell_state;

enum class on_off { show, on, off, error };

// Nothing (or only blanks): show. "ON" or "OFF" in any case, followed by
// nothing but delimiters: that word. Anything else: error.
on_off read_on_off(std::string_view text);
// The error of a word that is neither: message 41; the command's result 1.
int report_on_off_error(shell_state& sh);
// "on" or "off", as the show messages print a state.
const char* on_off_text(bool on);
// A whole ON/OFF setting command: with nothing, message `shows` with the
// state `now`; with ON or OFF, `set` to it; 0, or 1 for anything else.
int on_off_setting(shell_state& sh, std::string_view text, message_id shows, bool now,
                   const std::function<void(bool)>& set);

}  // namespace shell
