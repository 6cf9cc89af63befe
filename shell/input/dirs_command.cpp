// DIRS: lists the directory stack.
#include "shell/input/context_commands.h"
#include "shell/input/context_segment.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id directory_stack_empty = 121;

}  // namespace

int dirs_command(shell_state& sh, std::string& /*args*/) {
    return context_list_tag(sh, context_tag::directory_stack, directory_stack_empty);
}

}  // namespace shell
