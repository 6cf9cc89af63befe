// DIR's closing lines: the files and bytes of a directory or of a whole
// pattern, and the directory count with the drive's free space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace shell {

struct shell_state;
struct dir_options;

struct entry_counts {
    uint32_t files = 0;
    uint32_t directories = 0;
    uint32_t bytes = 0;
};

// "%10s pliki(ów)   %12s bajtów"; the next heading gets an empty line
// before it.
void print_totals_line(shell_state& sh, dir_options& options, uint32_t files, uint32_t bytes);
// The totals of a pattern listed with its subdirectories.
void print_grand_totals(shell_state& sh, dir_options& options, uint32_t files, uint32_t bytes);
// The directory count and the free space of `drive` (0 is A:).
void print_free_space_line(shell_state& sh, dir_options& options, uint32_t directories,
                           uint8_t drive);

// The free space in mebibytes from the extended free-space call, when it
// is 2 GB or more; none under 2 GB or when the call gives nothing usable.
std::optional<uint32_t> free_mebibytes(const platform::extended_disk_space& space);
// The free bytes of the plain free-space call, as its 32-bit product.
uint32_t free_bytes(const platform::disk_space& space);
// The text of the free-space line: "1.234.567" or "476.837 Mega".
std::string free_space_text(shell_state& sh, uint8_t drive);

}  // namespace shell
