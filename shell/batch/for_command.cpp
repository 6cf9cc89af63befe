#include "shell/batch/for_loop.h"
#include "shell/messages/catalogue.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {
// Messages 42 to 46 for the syntax errors 1 to 5.
constexpr message_id first_syntax_message = 42;
}  // namespace

// FOR %v IN (set) DO command. Its argument text has been expanded already,
// so a batch file's %%v has become %v here, in the variable and in the
// command alike.
int for_command(shell_state& sh, std::string& args) {
    for_syntax s = parse_for(args);
    if (s.result != 0) {
        print_error(sh, message_id(first_syntax_message + s.result - 1));
        return 1;
    }
    std::string_view text(args);
    return start_for_loop(sh, text.substr(s.variable_start, s.variable_end - s.variable_start),
                          text.substr(s.set_start, s.set_end - s.set_start),
                          text.substr(s.command_start));
}

}  // namespace shell
