// Finding the file a program word names: the current directory (or the
// relative path given) first, then each element of PATH; .COM before .EXE
// before .BAT when the name has no extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct shell_state;

// The names tried for `name`, in order: its own location, then below each
// PATH element (a name with a drive or a leading backslash or slash is
// tried only where it says). Empty for a name of more than 259 characters.
std::vector<std::string> program_candidates(std::string_view name,
                                            std::optional<std::string_view> path);
// The full path of the first candidate that is a plain file, or none.
std::optional<std::string> find_program(shell_state& sh, std::string_view name);

}  // namespace shell
