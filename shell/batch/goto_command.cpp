#include "shell/batch/batch_context.h"
#include "shell/batch/batch_engine.h"
#include "shell/batch/flow_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {
constexpr message_id no_label = 52;
}

// GOTO [:]label. The search itself is the batch reader's: the file is read
// again from its first line, and every line up to the label is skipped.
int goto_command(shell_state& sh, std::string& args) {
    leave_for_contexts(sh);  // a GOTO inside a FOR loop ends the loop
    if (!sh.current_batch) return 1;
    std::string_view text(args);
    size_t pos = 0;
    if (!text.empty() && text[0] == ':') pos = skip_delimiters(text, 1);
    if (pos >= text.size() || text[pos] == '\0') {
        print_error(sh, no_label);
        leave_batch_context(sh);
        return 1;
    }
    size_t end = word_end(sh, text, pos);
    sh.current_batch->goto_label = std::string(text.substr(pos, end - pos));
    sh.current_batch->restart_pending = 1;
    return 0;
}

}  // namespace shell
