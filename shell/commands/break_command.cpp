/*
 * Passes the machine's current break-checking state and a setter for it to the shared on/off
 * routine, whose status becomes the command's own.
 */
#include "shell/commands/on_off.h"
#include "shell/commands/settings_commands.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id break_state = 102;

}  // namespace

int break_command(shell_state& sh, std::string& args) {
    platform::machine& m = sh.machine;
    return on_off_setting(sh, args, break_state, m.break_checking(),
                          [&](bool on) { m.set_break_checking(on); });
}

}  // namespace shell
