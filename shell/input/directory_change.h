// The current directory of the current drive, and changing drive and
// directory the way CDD does, which PUSHD and POPD go where they are told
// with. CDD is a command of the folder above; it defines the change
// (commands/directory_commands.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

// The current drive and directory ("C:\\DOS"), by the long-name call where
// there is one; none after messages 80 and 17 when the drive cannot tell.
std::optional<std::string> current_drive_directory(shell_state& sh);

// Saves the current directory as the last one, then makes the drive of
// `word` current and changes to its directory; a file name goes to the
// directory that holds it. 0 done, 1 failed (reported).
int change_drive_and_directory(shell_state& sh, std::string_view word);

}  // namespace shell
