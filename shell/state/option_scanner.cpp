/*
 * Splits option words into name, sign and value and hands them to a callback, whose result code
 * steers the scan. parse_arguments takes options from anywhere in the text and returns the other
 * words; scan_leading_options stops at the first word that is not an option. Both go through
 * scan_option_word, and the set_ functions store a value in the form such a callback receives it,
 * returning the same result codes.
 */
#include "shell/state/option_scanner.h"

#include "shell/state/lexical.h"
#include "shell/state/reporting.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_option = 1;
constexpr message_id malformed_option = 2;
constexpr message_id option_takes_no_argument = 3;
constexpr message_id option_needs_argument = 4;
constexpr message_id invalid_number = 5;

}  // namespace

int scan_option_word(shell_state& sh, const option_callback* callback, std::string_view word) {
    const char sw = switch_character(sh);
    if (word.empty() || word[0] != sw) return -1;
    // A lone switch character counts as an accepted option, so it vanishes from the arguments
    // without reaching the callback.
    if (word.size() == 1) return option_result::accepted;
    size_t pos = 1;
    int sign = 0;
    if (word[pos] == '-') {
        sign = -1;
        ++pos;
    } else if (word[pos] == '+') {
        sign = 1;
        ++pos;
    }
    // A word that ends after its sign, such as "/-", gives 0 here, which is not printable and so
    // is reported as malformed.
    unsigned char c = pos < word.size() ? uint8_t(word[pos]) : 0;
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    if (!is_printable(c) || c == '-' || c == '+' || c == '=' || c == ':') {
        print_error(sh, malformed_option, {word});
        return option_result::error;
    }
    // Only the first character is tested, so text after the "?" is ignored. With no current help
    // the "?" goes on to the callback as an ordinary name.
    if (c == '?' && sh.current_help_id != 0) {
        print_help(sh, sh.current_help_id);
        return option_result::help_shown;
    }
    std::string_view rest = word.substr(pos);
    std::optional<std::string> value;
    size_t sep = rest.find_first_of("=:");
    std::string name(rest.substr(0, sep));
    // "/X:" gives an empty value and "/X" gives none; the set_ functions tell the two apart.
    // "/-x:5" arrives as name "x", letter 'X', sign -1, value "5".
    if (sep != std::string_view::npos) value = std::string(rest.substr(sep + 1));
    // A sign behind the name overrides one in front: "/-X+" ends with sign 1. The name cannot
    // become empty here, because its first character was checked above not to be a sign.
    if (!name.empty() && (name.back() == '-' || name.back() == '+')) {
        sign = name.back() == '-' ? -1 : 1;
        name.pop_back();
    }
    if (!callback || !*callback) {
        print_error(sh, invalid_option, {name});
        return option_result::error;
    }
    char letter = name.size() == 1 ? char(c) : 0;
    return (*callback)(name, letter, sign, value);
}

std::optional<std::vector<std::string>> parse_arguments(shell_state& sh, std::string_view text,
                                                        const option_callback& callback,
                                                        size_t* option_count) {
    std::vector<std::string> words = split_arguments(sh, text);
    const char sw = switch_character(sh);
    size_t options = 0;
    for (size_t i = 0; i < words.size();) {
        // The quotes are already gone, so a word whose quoted text starts with the switch
        // character is scanned as an option too.
        if (words[i].empty() || words[i][0] != sw) {
            ++i;
            continue;
        }
        int r = scan_option_word(sh, &callback, words[i]);
        if (r == option_result::accepted) {
            // The next word slides into place `i`, so the index stays where it is.
            words.erase(words.begin() + long(i));
            ++options;
        } else if (r == option_result::not_an_option) {
            ++i;
        } else {
            // Any other result ends the scan, help shown as well as an error, and leaves
            // `option_count` unwritten.
            return std::nullopt;
        }
    }
    if (option_count) *option_count = options;
    return words;
}

int scan_leading_options(shell_state& sh, std::string_view text, size_t& pos,
                         const option_callback& callback) {
    const char sw = switch_character(sh);
    int last = 0;
    for (;;) {
        pos = skip_delimiters(text, pos);
        if (pos >= text.size() || text[pos] == '\0') return last;
        size_t end = word_end(sh, text, pos);
        std::string word = copy_unquoted(text, pos, end);
        if (word.empty() || word[0] != sw) return last;
        int r = scan_option_word(sh, &callback, word);
        // On such a result `pos` still stands at the start of the option that caused it, since it
        // moves on only after this test.
        if (r != option_result::accepted && r != option_result::not_an_option) return r;
        last = r;
        pos = end;
    }
}

int set_boolean_option(shell_state& sh, std::string_view name, int sign,
                       const std::optional<std::string>& value, int& flag, bool toggle) {
    if (value) {
        print_error(sh, option_takes_no_argument, {name});
        return option_result::error;
    }
    // Without a sign the flag is flipped if `toggle` is set and otherwise set to 1; an explicit
    // sign wins over `toggle`.
    if (sign < 0)
        flag = 0;
    else if (sign > 0 || !toggle)
        flag = 1;
    else
        flag = !flag;
    return option_result::accepted;
}

int set_string_option(shell_state& sh, std::string_view name,
                      const std::optional<std::string>& value, std::optional<std::string>& slot) {
    if (!value) {
        print_error(sh, option_needs_argument, {name});
        return option_result::error;
    }
    // An empty value is accepted here, unlike in set_number_option: "/X:" stores an empty string.
    slot = *value;
    return option_result::accepted;
}

int set_number_option(shell_state& sh, std::string_view name,
                      const std::optional<std::string>& value, uint16_t& slot) {
    if (!value || value->empty()) {
        print_error(sh, option_needs_argument, {name});
        return option_result::error;
    }
    uint16_t n = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') {
            print_error(sh, invalid_number, {*value});
            return option_result::error;
        }
        n = uint16_t(n * 10 + (c - '0'));  // wraps modulo 65536, as the scanner always did
    }
    // Stored only once every character has proved to be a digit, so a bad number leaves the old
    // setting. "65537" is accepted and stores 1.
    slot = n;
    return option_result::accepted;
}

}  // namespace shell
