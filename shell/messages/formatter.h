// The shell's formatted output: format strings with % conversions,
// newlines written as CR LF, hexadecimal digits in upper case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/state/reporting.h"

namespace shell {

struct shell_state;

// The formatted text, newlines expanded, as `format_to_text` stores it.
std::string format_to_text(std::string_view format, format_args args = {});
// Writes the formatted text to a DOS handle through the 80-byte buffer.
void print_formatted(shell_state& sh, uint16_t handle, std::string_view format,
                     format_args args = {});
// Writes text as it stands (newlines expanded) to a DOS handle.
void print_text(shell_state& sh, uint16_t handle, std::string_view text);

}  // namespace shell
