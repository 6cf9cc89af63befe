#include "shell/commands/on_off.h"
#include "shell/commands/settings_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id verify_state = 99;

}  // namespace

int verify_command(shell_state& sh, std::string& args) {
    switch (read_on_off(args)) {
        case on_off::show:
            print_message(sh, verify_state, {on_off_text(sh.machine.verify_flag())});
            return 0;
        case on_off::on:
            sh.machine.set_verify_flag(true);
            return 0;
        case on_off::off:
            sh.machine.set_verify_flag(false);
            return 0;
        case on_off::error:
            break;
    }
    return report_on_off_error(sh);
}

}  // namespace shell
