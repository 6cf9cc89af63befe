// PUSHD [[drive:]path]: puts the current directory on the directory stack
// and perhaps goes somewhere else.
#include "shell/input/context_commands.h"
#include "shell/input/context_segment.h"
#include "shell/input/directory_change.h"
#include "shell/messages/formatter.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id syntax_error = 31;

}  // namespace

int pushd_command(shell_state& sh, std::string& args) {
    auto words = parse_arguments(sh, args, nullptr);
    if (!words) return 1;
    if (words->size() > 1) {
        print_error(sh, syntax_error);
        return 1;
    }
    const auto here = current_drive_directory(sh);
    if (!here) return 1;
    if (context_push(sh, context_tag::directory_stack, *here) != context_status::done) return 1;
    if (words->empty()) return 0;
    return change_drive_and_directory(sh, words->front());
}

}  // namespace shell
