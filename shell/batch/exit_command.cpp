#include "shell/batch/flow_commands.h"
#include "shell/state/shell_state.h"

namespace shell {

// EXIT: the main loop ends after this line unless the shell is permanent.
int exit_command(shell_state& sh, std::string&) {
    sh.exit_requested = 1;
    return 0;
}

}  // namespace shell
