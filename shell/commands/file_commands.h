// The file and directory commands: each takes the argument text and
// returns 0 done, 1 a bad command line, 2 a file not found or refused,
// 3 stopped by the user or Ctrl-Break (the dispatcher ignores it).
#pragma once

#include <cstdint>
#include <string>

#include "shell/state/reporting.h"

namespace shell {

struct shell_state;

// COPY source[+source...] [destination] with /A /B /V /Y and COPYCMD.
int copy_command(shell_state& sh, std::string& args);
// DEL and ERASE: names with wildcards or directories, /P and /V.
int del_command(shell_state& sh, std::string& args);
// REN and RENAME: old name (wildcards allowed), new name pattern.
int ren_command(shell_state& sh, std::string& args);
// TYPE name...: text up to its first Ctrl-Z, line ends as CR LF.
int type_command(shell_state& sh, std::string& args);
// MD and MKDIR, RD and RMDIR: exactly one directory.
int md_command(shell_state& sh, std::string& args);
int rd_command(shell_state& sh, std::string& args);
// CD and CHDIR show or change a drive's directory; CDD changes the drive
// as well. Both remember the directory they leave, for "CD -".
int cd_command(shell_state& sh, std::string& args);
int cdd_command(shell_state& sh, std::string& args);
// The message DEL and REN give a failed delete or rename: 92 access
// denied, 93 not found, 94 anything else.
message_id dos_error_message(uint16_t error);

// WHICH name...: where each program word would be found. It is the PATH
// search's face, so it is defined beside that search (core/).
int which_command(shell_state& sh, std::string& args);

}  // namespace shell
