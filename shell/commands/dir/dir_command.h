// DIR, which lists directories, and VOL, which shows the volume lines
// DIR prints before every listing.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

struct shell_state;
struct dir_options;

int dir_command(shell_state& sh, std::string& args);
int vol_command(shell_state& sh, std::string& args);

// " Zbiór w stacji C to LABEL" and the serial number line of `drive` (0
// is A:), obeying bare, pause and subdirs. 0 done, 1 invalid drive, 3
// Ctrl-Break.
int print_volume_lines(shell_state& sh, dir_options& options, uint8_t drive);

}  // namespace shell
