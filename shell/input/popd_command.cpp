// POPD [*]: goes back to the directory on top of the directory stack, or
// with "*" empties the stack.
#include "shell/input/context_commands.h"
#include "shell/input/context_segment.h"
#include "shell/input/directory_change.h"
#include "shell/messages/formatter.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id directory_stack_empty = 121;

}  // namespace

int popd_command(shell_state& sh, std::string& args) {
    const size_t start = skip_delimiters(args);
    if (start < args.size() && args[start] == '*') {
        context_clear_tag(sh, context_tag::directory_stack);
        return 0;
    }
    if (auto directory = context_pop(sh, context_tag::directory_stack))
        return change_drive_and_directory(sh, *directory);
    print_message(sh, directory_stack_empty);
    context_clear_tag(sh, context_tag::directory_stack);
    return 0;
}

}  // namespace shell
