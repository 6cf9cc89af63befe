/*
 * Shows or sets the DOS verify flag, leaving the argument's parsing and the messages to the shared
 * ON/OFF helper.
 */
#include "shell/commands/on_off.h"
#include "shell/commands/settings_commands.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id verify_state = 99;

}  // namespace

int verify_command(shell_state& sh, std::string& args) {
    platform::machine& m = sh.machine;
    return on_off_setting(sh, args, verify_state, m.verify_flag(),
                          [&](bool on) { m.set_verify_flag(on); });
}

}  // namespace shell
