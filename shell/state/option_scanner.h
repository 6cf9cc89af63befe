// The option scanner every internal command and the shell's own command
// line use: /X toggles, /-X clears, /+X sets, /X:value and /X=value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct shell_state;

namespace option_result {
inline constexpr int accepted = 0;
inline constexpr int error = 1;
inline constexpr int no_memory = 4;
inline constexpr int command_follows = 6;  // the rest of the line is a command
inline constexpr int not_an_option = 8;    // keep the word as an argument
inline constexpr int help_shown = 13;
}  // namespace option_result

// name: the option's name (modifiable); letter: its upper-cased character
// when the name is one character, else 0; sign: -1, 0 or 1; value: the text
// after "=" or ":".
using option_callback = std::function<int(std::string& name, char letter, int sign,
                                          const std::optional<std::string>& value)>;

// -1 when the word does not start with the switch character.
int scan_option_word(shell_state& sh, const option_callback* callback, std::string_view word);
// The arguments left after every option was handled; none when an option
// stopped the scan (already reported).
std::optional<std::vector<std::string>> parse_arguments(shell_state& sh, std::string_view text,
                                                        const option_callback& callback,
                                                        size_t* option_count = nullptr);
// Handles the options at the start of `text` from `pos`; `pos` is left at
// the first word that is not an option.
int scan_leading_options(shell_state& sh, std::string_view text, size_t& pos,
                         const option_callback& callback);

int set_boolean_option(shell_state& sh, std::string_view name, int sign,
                       const std::optional<std::string>& value, int& flag, bool toggle);
int set_string_option(shell_state& sh, std::string_view name,
                      const std::optional<std::string>& value, std::optional<std::string>& slot);
int set_number_option(shell_state& sh, std::string_view name,
                      const std::optional<std::string>& value, uint16_t& slot);

}  // namespace shell
