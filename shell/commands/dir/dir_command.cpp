/*
 * Runs DIR: the switches are read first, then a single dir_run carries the directory count and
 * cached layouts from one pattern to the next, and the first nonzero result ends the loop and is
 * returned.
 */
#include "shell/commands/dir/dir_command.h"

#include "shell/commands/append_suspension.h"
#include "shell/commands/dir/dir_listing.h"
#include "shell/commands/dir/dir_options.h"
#include "shell/state/shell_state.h"

namespace shell {

int dir_command(shell_state& sh, std::string& args) {
    dir_options options;
    auto patterns = read_dir_switches(sh, options, args);
    if (!patterns) return 1;
    append_suspension append(sh.machine.mux());
    dir_run run(sh, options);
    if (patterns->empty()) return list_pattern(run, ".");
    int r = 0;
    for (const std::string& pattern : *patterns) {
        r = list_pattern(run, pattern);
        if (r != 0) break;
    }
    return r;
}

}  // namespace shell
