// The shell's history file on the host (BRANNIX_HISTORY): one command line
// a line, in UTF-8, so the user can read and edit it. Lines go in and out
// as code page bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

class code_page;

struct history_file_contents {
    std::vector<std::string> lines;  // the lines that make sense, oldest first
    bool unreadable = false;         // the file is there but cannot be read
};

// Reads the file. A missing file is an empty history; lines that are not
// text of the code page (binary bytes, control characters, characters the
// page lacks) or longer than `longest` are left out.
history_file_contents read_history_file(const std::string& host_path, const code_page& cp,
                                        size_t longest);
// Writes the lines to a new file beside it and renames that over the old
// one, so the file is always whole. False when that could not be done (the
// old file then stands as it was).
bool write_history_file(const std::string& host_path, const std::vector<std::string>& lines,
                        const code_page& cp);

}  // namespace platform
