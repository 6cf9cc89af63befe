// Listing one pattern of DIR: its directory, each entry as a line, a
// cell of a wide row or a bare name, and with /S every directory below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace shell {

struct shell_state;
struct dir_options;

// The fully qualified directory being listed, with a file pattern,
// DESCRIPT.ION or a subdirectory name behind it: 270 bytes with the NUL.
inline constexpr size_t dir_path_capacity = 270;

// What one DIR command keeps across its patterns.
struct dir_run {
    dir_run(shell_state& s, dir_options& o) : sh(s), options(o) {}

    shell_state& sh;
    dir_options& options;
    uint32_t directories = 0;     // counted over every pattern of the command
    std::string path;             // never longer than dir_path_capacity - 1
    size_t directory_length = 0;  // the directory part of `path`, without a closing backslash
    int description_handle = -1;  // DESCRIPT.ION of the directory being listed
    // With /S, the folders from where the listing began down to the one
    // being listed: a folder among them (reached again through a link) is
    // shown but not entered, or the walk would never end.
    std::vector<platform::file_identity> walked;
    // The layouts of an entry's line, fetched from the catalogue once.
    std::map<uint16_t, std::string> layouts;
};

// Lists one pattern: volume lines, the directories with their totals, the
// grand totals with /S, the directory and free-space line. 0, or the
// result that ends the command (1 invalid drive, 2 nothing found, 3
// Ctrl-Break, 4 out of memory or the pattern cannot be expanded).
int list_pattern(dir_run& run, std::string_view pattern);

}  // namespace shell
