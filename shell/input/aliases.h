// The alias list of the context segment.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

// The value of the alias `name` (upper-cased), or none.
std::optional<std::string> find_alias(shell_state& sh, std::string_view name);
// Expands aliases at the start of `line` in place, within `capacity` bytes.
void expand_aliases(shell_state& sh, std::string& line, size_t capacity);

}  // namespace shell
