/*
 * Sounds the beep, ignores any arguments and always reports success.
 */
#include "shell/commands/settings_commands.h"
#include "shell/state/beep.h"

namespace shell {

int beep_command(shell_state& sh, std::string&) {
    beep(sh);
    return 0;
}

}  // namespace shell
