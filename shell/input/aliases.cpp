#include "shell/input/aliases.h"

#include "shell/core/environment.h"
#include "shell/core/shell_state.h"

namespace shell {

std::optional<std::string> find_alias(shell_state& sh, std::string_view name) {
    // Aliases are NAME=value entries of their own block; without a context
    // segment there are none.
    if (!sh.alias_segment) return std::nullopt;
    return env_copy_value(sh, sh.alias_segment, name);
}

}  // namespace shell
