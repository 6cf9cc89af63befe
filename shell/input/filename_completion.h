// File-name completion for the line editor's Tab key.
#pragma once

#include <cstddef>
#include <string>

namespace shell {

struct shell_state;

// Completes the last word of `line` (the text after its last space, or
// after a quote still open) to the names that match it, or with `list_all`
// lists them; a name with a space in it goes in quoted. The line keeps at
// most `capacity` characters. 1 when the work was clean (one candidate, or
// a listing of at least one name), else 0; a common part of several
// candidates goes into the line all the same.
int complete_filename(shell_state& sh, std::string& line, size_t capacity, bool list_all);

}  // namespace shell
