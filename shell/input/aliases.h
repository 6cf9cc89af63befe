// The alias list of the context segment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

// The value of the alias `name` (upper-cased), or none.
std::optional<std::string> find_alias(shell_state& sh, std::string_view name);

}  // namespace shell
