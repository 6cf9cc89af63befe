#include "shell/files/file_names.h"
#include "shell/messages/formatter.h"
#include "shell/state/shell_state.h"

namespace shell {

// The whole argument text is one name, blanks and all; the routine that
// makes the true name reports a name it cannot expand.
int truename_command(shell_state& sh, std::string& args) {
    std::string_view name = args;
    if (name.empty()) name = ".";
    auto result = true_name(sh, name);
    if (!result) return 0;
    print_formatted(sh, 1, "%s\n", {*result});
    return 1;
}

}  // namespace shell
