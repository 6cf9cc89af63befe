#include "shell/commands/file_commands.h"
#include "shell/core/find_program.h"
#include "shell/messages/formatter.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

// Each word, and where the PATH search finds it: a tab and the full
// name, or nothing more when it is not found.
int which_command(shell_state& sh, std::string& args) {
    auto words = parse_arguments(sh, args, {});
    if (!words) return 2;
    for (const std::string& word : *words) {
        print_formatted(sh, 1, "%s", {word});
        if (auto found = find_program(sh, word)) print_formatted(sh, 1, "\t%s", {*found});
        print_formatted(sh, 1, "\n");
    }
    return 0;
}

}  // namespace shell
