// The shell's temporary files (pipes, SET /E): made new, listed in the
// state while they exist, so that the shell removes them however it ends.
#pragma once

#include <optional>
#include <string>

namespace shell {

struct shell_state;

// Creates an empty temporary file CMD<hex> in the first directory that
// takes one (TEMP, TMP, TEMPDIR, TMPDIR, \TEMP, \TMP, the current one, the
// boot drive's root) and returns its full name; none, with message 7, when
// no directory does. The name is never one that existed before.
std::optional<std::string> temp_file_name(shell_state& sh);
// Deletes a temporary file made by `temp_file_name`.
void remove_temp_file(shell_state& sh, const std::string& name);

}  // namespace shell
