// The history kept across sessions in the host file BRANNIX_HISTORY names
// (off when it is unset): read into the context segment at start, and each
// line entered added at once to what the file holds by then, so shells that
// run at the same time lose nothing of each other's, and a session that
// ends with its terminal closed keeps its lines.
#pragma once

#include <string_view>

namespace shell {

struct shell_state;

void load_saved_history(shell_state& sh);
// A line entered now: it goes into the file.
void note_history_line(shell_state& sh, std::string_view line);
// Writes the lines the file does not have yet (at exit, what failed before).
void save_history(shell_state& sh);

}  // namespace shell
