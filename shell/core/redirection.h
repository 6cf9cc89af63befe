// Redirection and pipes: "<", ">", ">>" and "|" on a command line. DOS
// runs one program at a time, so a pipe is a sequence: each stage runs to
// its end with its output in a temporary file, which then becomes the next
// stage's input. Standard error is never redirected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct shell_state;

// A line taken apart: its pipe stages without the operators and names of
// its redirections. The last "<" and the last ">" or ">>" win, whichever
// stage they stand in.
struct redirection_plan {
    std::vector<std::string> stages;  // at least one
    std::optional<std::string> input;
    std::optional<std::string> output;
    bool append = false;  // ">>" rather than ">"
};

redirection_plan split_redirections(std::string_view line);

enum class redirect_mode : uint8_t { read, write, append };
// Opens a file (or device: "PRN:" is PRN) for a redirection; its handle
// or -1.
int open_redirect(shell_state& sh, std::string_view name, redirect_mode mode);

// Runs a line with its redirections and pipes; afterwards handles 0 and 1
// are the shell's own again and no temporary file is left.
void run_redirected(shell_state& sh, std::string& line);

}  // namespace shell
