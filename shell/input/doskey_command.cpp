// DOSKEY: the line editor is built in, so there is nothing to load.
#include "shell/input/context_commands.h"
#include "shell/messages/formatter.h"

namespace shell {

namespace {

constexpr message_id editor_already_active = 97;

}  // namespace

int doskey_command(shell_state& sh, std::string& /*args*/) {
    print_message(sh, editor_already_active);
    return 0;
}

}  // namespace shell
