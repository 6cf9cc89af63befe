// The batch engine: starting batch files, the stack of running batch files
// and FOR loops, and the reader that hands the main loop one line after
// another from the innermost of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;
struct batch_context;

// The buffer the main loop reads batch lines into, and the longest line
// it takes: 255 bytes before the line feed.
inline constexpr size_t batch_line_buffer = 256;

// Starts the batch file at `path` with %0 `typed_name` and the parameter
// words of `parameters`. The running batch file is replaced, unless CALL
// has pushed an empty context, which is filled instead. 0 started, 1 not
// (the message is printed).
int start_batch_file(shell_state& sh, std::string_view path, std::string_view typed_name,
                     std::string_view parameters);

// Pushes a cleared context above the current one; nullptr (message 17
// printed) when there is no memory for it.
batch_context* push_batch_context(shell_state& sh);
// Ends the current context: a pending label search reports its label,
// the ECHO state of the context's start comes back.
void leave_batch_context(shell_state& sh);
// Leaves every FOR loop on top of the stack.
void leave_for_contexts(shell_state& sh);
// The Ctrl-Break question was answered yes inside a command: the batch
// file it runs in ends before its next line is read.
void stop_innermost_batch(shell_state& sh);

// The next line of the innermost batch file or FOR loop into `line`
// (false when no context is left). `echo` receives whether the main loop
// echoes it: off for a line that began with "@", else the ECHO state.
bool read_batch_line(shell_state& sh, std::string& line, bool& echo);

}  // namespace shell
