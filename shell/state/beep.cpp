#include "shell/state/beep.h"

#include "shell/state/shell_state.h"

namespace shell {

void beep(shell_state& sh) {
    sh.machine.con().beep(900, 200);
}

}  // namespace shell
