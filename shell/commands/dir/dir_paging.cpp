#include "shell/commands/dir/dir_paging.h"

#include <string>

#include "shell/batch/flow_commands.h"
#include "shell/commands/dir/dir_options.h"
#include "shell/state/shell_state.h"

namespace shell {

int page_line(shell_state& sh, dir_options& o) {
    if (!o.pause) return 0;
    unsigned rows = sh.mem().read8(platform::bda::segment, platform::bda::screen_rows_minus_one);
    if (rows == 0) rows = 25;
    if (++o.line_count >= rows) {
        o.line_count = 0;
        // PAUSE without a text. A Ctrl-C typed there counts as a break,
        // which the listing sees at its next check.
        std::string no_text;
        pause_command(sh, no_text);
    }
    return 0;
}

}  // namespace shell
