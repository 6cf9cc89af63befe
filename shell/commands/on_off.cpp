/*
 * Reads the ON or OFF argument of a setting and acts on it: on_off_setting() prints the present
 * state for an empty argument, calls `set` for a valid word, and reports anything else. Its result
 * is 0 except after an error, when it is 1.
 */
#include "shell/commands/on_off.h"

#include "shell/messages/catalogue.h"
#include "shell/state/lexical.h"

namespace shell {

namespace {

constexpr message_id on_or_off_wanted = 41;

// The word at the start of `text`, in any case, ending at the end or at a
// delimiter; then nothing but delimiters may follow.
bool is_only_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != word[i]) return false;
    }
    // "on" and "on" with trailing delimiters pass; "only" fails because 'l' is no delimiter, and
    // "on off" because a second word follows.
    return skip_delimiters(text, word.size()) >= text.size() &&
           (text.size() == word.size() || is_delimiter(uint8_t(text[word.size()])));
}

}  // namespace

on_off read_on_off(std::string_view text) {
    // Text from the first NUL on is ignored; without one, find() gives npos and the whole text
    // stays.
    text = text.substr(0, text.find('\0'));
    size_t start = 0;
    while (start < text.size() && is_blank(uint8_t(text[start]))) ++start;
    text.remove_prefix(start);
    if (text.empty()) return on_off::show;
    if (is_only_word(text, "off")) return on_off::off;
    if (is_only_word(text, "on")) return on_off::on;
    return on_off::error;
}

int report_on_off_error(shell_state& sh) {
    print_error(sh, on_or_off_wanted);
    return 1;
}

const char* on_off_text(bool on) {
    return on ? "on" : "off";
}

int on_off_setting(shell_state& sh, std::string_view text, message_id shows, bool now,
                   const std::function<void(bool)>& set) {
    switch (read_on_off(text)) {
        case on_off::show:
            print_message(sh, shows, {on_off_text(now)});
            return 0;
        case on_off::on:
            set(true);
            return 0;
        case on_off::off:
            set(false);
            return 0;
        case on_off::error:
            // `set` has not been called at this point, so a bad word leaves the setting as it was.
            break;
    }
    return report_on_off_error(sh);
}

}  // namespace shell
