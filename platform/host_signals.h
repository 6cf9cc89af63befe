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

// The host files removed when the host ends the program; at most 16 are
// held at once (a pipe needs two), and a path of PATH_MAX bytes or more is
// not held. Safe to call whether or not the handlers are installed.
bool remove_if_ended(const std::string& host_path);
void keep_if_ended(const std::string& host_path);

// The child the program waits for, which the signal is passed on to; 0
// for none.
void set_waited_child(pid_t child);

}  // namespace platform
