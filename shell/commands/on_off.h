// The ON/OFF argument VERIFY, BREAK and LFNFOR share.
#pragma once

#include <string_view>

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

}  // namespace shell
