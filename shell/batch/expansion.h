// Percent references: %0-%9 of the running batch file, %NAME% of the
// environment, %ERRORLEVEL% and %CD%; what happens to a line before it runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

// The expanded line goes to `out` (a line of at most 254 characters plus
// what the last substitution adds). False when it would be too long or the
// current directory could not be read.
bool expand_variables(shell_state& sh, std::string_view source, std::string& out);

// The current drive and directory, "C:\DOS"; message 80 or 17 and none when
// it cannot be read.
std::optional<std::string> current_directory_text(shell_state& sh);

}  // namespace shell
