#include "shell/commands/on_off.h"
#include "shell/commands/settings_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id break_state = 102;

}  // namespace

int break_command(shell_state& sh, std::string& args) {
    switch (read_on_off(args)) {
        case on_off::show:
            print_message(sh, break_state, {on_off_text(sh.machine.break_checking())});
            return 0;
        case on_off::on:
            sh.machine.set_break_checking(true);
            return 0;
        case on_off::off:
            sh.machine.set_break_checking(false);
            return 0;
        case on_off::error:
            break;
    }
    return report_on_off_error(sh);
}

}  // namespace shell
