#include "shell/batch/batch_context.h"
#include "shell/batch/batch_engine.h"
#include "shell/batch/flow_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/line_runner.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id bad_parameter = 1;

// Takes a context out of the stack wherever it stands (a FOR loop the
// called command started may lie above it) and frees it. The ECHO state
// stays as the command left it.
void discard_context(shell_state& sh, batch_context* context) {
    for (batch_context** link = &sh.current_batch; *link; link = &(*link)->previous) {
        if (*link != context) continue;
        *link = context->previous;
        if (context->file_handle) sh.files().close(context->file_handle);
        delete context;
        break;
    }
    if (!sh.current_batch) check_ctrl_break(sh, break_mode::reset);
}

bool still_empty(const shell_state& sh, const batch_context* context) {
    for (const batch_context* c = sh.current_batch; c; c = c->previous)
        if (c == context) return !c->file_name && c->file_handle == 0;
    return false;
}

}  // namespace

// CALL [/S | /N] [/Y] command [parameters]. An empty context is pushed
// first: a batch file the command starts fills it and runs above the
// caller, which goes on when it ends. Any other command leaves the stack
// as it was.
int call_command(shell_state& sh, std::string& args) {
    batch_context* pushed = push_batch_context(sh);
    if (!pushed) return 1;

    int swap = 0, no_swap = 0;
    option_callback options = [&](std::string& name, char letter, int sign,
                                  const std::optional<std::string>& value) {
        switch (letter) {
            case 'S':
                return set_boolean_option(sh, name, sign, value, swap, true);
            case 'N':
                return set_boolean_option(sh, name, sign, value, no_swap, true);
            case 'Y':
                return set_boolean_option(sh, name, sign, value, sh.trace_depth, true);
            default:
                print_error(sh, bad_parameter, {name});
                return option_result::error;
        }
    };
    size_t pos = 0;
    int scanned = scan_leading_options(sh, args, pos, options);
    if (scanned != option_result::accepted && scanned != option_result::not_an_option) {
        if (still_empty(sh, pushed)) discard_context(sh, pushed);
        return 1;
    }

    if (sh.swap_next != 2) {
        if (swap) sh.swap_next = 1;
        if (no_swap) sh.swap_next = 0;
    }
    // The redirections of the CALL line were applied to CALL itself.
    std::string command = args.substr(pos);
    execute_line(sh, command, 0);
    if (sh.swap_next != 2) sh.swap_next = 0;

    if (still_empty(sh, pushed)) discard_context(sh, pushed);
    return 0;
}

}  // namespace shell
