#include <cstdint>
#include <limits>

#include "shell/batch/batch_context.h"
#include "shell/batch/flow_commands.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {
bool is_down(std::string_view text) {
    if (text.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if ((text[i] & ~0x20) != "DOWN"[i]) return false;
    return true;
}
}  // namespace

// SHIFT [DOWN]: moves the parameters of the current context, which inside a
// FOR loop is the loop itself (its item index moves). Only the whole word
// DOWN shifts back.
int shift_command(shell_state& sh, std::string& args) {
    batch_context* c = sh.current_batch;
    if (!c) return 1;
    if (is_down(args)) {
        if (c->shift_offset > 0) --c->shift_offset;
    } else if (c->shift_offset < std::numeric_limits<int16_t>::max()) {
        // Far beyond the last parameter everything reads as empty; the
        // count stops there rather than wrap round to %0 again.
        ++c->shift_offset;
    }
    return 0;
}

}  // namespace shell
