// The history kept across sessions in the host file BRANNIX_HISTORY names
// (off when it is unset): read into the context segment at start, and at
// exit the lines of this session added to what the file holds by then, so
// shells that run at the same time lose nothing of each other's.
#pragma once

#include <string_view>

namespace shell {

struct shell_state;

void load_saved_history(shell_state& sh);
// Notes a line entered now for the file.
void note_history_line(shell_state& sh, std::string_view line);
void save_history(shell_state& sh);

}  // namespace shell
