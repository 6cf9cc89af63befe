/*
 * Resolves %0 to %9 against the innermost batch file, looking past FOR loops above it on the
 * stack.
 */
#include "shell/batch/batch_context.h"
#include "shell/state/shell_state.h"

namespace shell {

batch_context* nearest_batch_file(shell_state& sh) {
    for (batch_context* c = sh.current_batch; c; c = c->previous)
        if (!c->is_for()) return c;
    return nullptr;
}

std::optional<std::string> get_batch_parameter(const batch_context* context, int n) {
    if (!context) return std::nullopt;
    // With shift_offset 1, n 0 gives k 1, the first argument; a FOR loop steps through its items
    // this way.
    int k = n + context->shift_offset;
    if (k == 0) return context->typed_name.value_or(std::string());
    if (k < 0 || size_t(k) > context->arguments.size()) return std::string();
    return context->arguments[size_t(k) - 1];
}

}  // namespace shell
