// DIR's screenfuls: every printed line is counted, and with /P the
// listing waits for a key when the screen is full.
#pragma once

namespace shell {

struct shell_state;
struct dir_options;

// Counts one printed line; with pause set, after the screen's rows less
// one (from the BIOS data area) it waits for a key. Returns 0.
int page_line(shell_state& sh, dir_options& options);

}  // namespace shell
