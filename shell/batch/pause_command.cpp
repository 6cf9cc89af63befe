#include "platform/console_input.h"
#include "shell/batch/flow_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {
constexpr message_id press_any_key = 95;
constexpr uint16_t ctrl_c = 0x03;
}  // namespace

// PAUSE [message]: the text (or message 95) goes to standard output, so a
// redirected PAUSE writes it into the file and still waits for a key.
// Ctrl-C counts as a break, which the batch reader asks about before the
// next line.
int pause_command(shell_state& sh, std::string& args) {
    if (!args.empty())
        print_text(sh, 1, args);
    else
        print_message(sh, press_any_key);
    auto key = platform::direct_console_input(sh.machine);
    if (key && *key == ctrl_c) sh.break_count = 1;
    print_text(sh, 1, "\n");
    return 0;
}

}  // namespace shell
