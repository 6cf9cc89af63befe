#include "shell/core/run_external.h"

#include "shell/core/shell_state.h"
#include "shell/messages/catalogue.h"

namespace shell {

namespace {
constexpr message_id bad_command = 16;
}

// Programs cannot be started on this machine yet: every word that is not
// an internal command is a bad command, and ERRORLEVEL stays as it was.
int run_external(shell_state& sh, const std::string& program, const std::string&) {
    print_error(sh, bad_command, {program});
    return 1;
}

}  // namespace shell
