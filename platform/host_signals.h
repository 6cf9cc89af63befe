// SIGTERM and SIGHUP: the host ends the program. Before it goes, the files
// it made only for a while (a pipe's temporary files) are removed, the
// child it waits for gets the same signal, and the terminal is given back
// by the console's own guard; then the program ends by that signal, as the
// host expects of it.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Installs the handlers, once per process, in front of those already there
// (the console's, which give the terminal back).
void end_cleanly_on_host_signals();

// The host files removed when the host ends the program, each named by a
// descriptor of its folder (opened beneath its drive's root) and its host
// name there, so that no link changed meanwhile makes the removal reach
// another file. The call takes the descriptor over and gives the file's
// slot, or -1 when it holds nothing (16 are held at once, a pipe needs
// two; a name of NAME_MAX bytes or more is not held), the descriptor then
// closed. Safe to call whether or not the handlers are installed.
int remove_if_ended(int folder_fd, const std::string& name);
// Lets the file of a slot stay, and closes its folder's descriptor.
void keep_if_ended(int slot);

// The child the program waits for, which the signal is passed on to; 0
// for none.
void set_waited_child(pid_t child);

}  // namespace platform
