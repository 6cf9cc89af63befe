// The shell's formatted output: format strings with % conversions,
// newlines written as CR LF, hexadecimal digits in upper case.
#pragma once

#include <cstdint>
#include <span>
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
// Writes bytes as they stand to a DOS handle. Every write of the shell's
// output goes through here: one to standard output that fails or takes
// less than it was given (a full disk) is noted in `output_write_failed`,
// which the redirection reports when the command is done.
void write_output(shell_state& sh, uint16_t handle, std::span<const uint8_t> bytes);

}  // namespace shell
