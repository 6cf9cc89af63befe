#include "shell/batch/flow_commands.h"

namespace shell {

// REM: the line has been expanded and redirected like any other; the
// comment itself does nothing.
int rem_command(shell_state&, std::string&) {
    return 0;
}

}  // namespace shell
