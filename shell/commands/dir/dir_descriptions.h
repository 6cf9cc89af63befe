// Descriptions kept in a DESCRIPT.ION file of the listed directory: one
// line per entry, the name, blanks, and the text shown under the entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct shell_state;

inline constexpr size_t description_limit = 127;

// The description of `key` (NAME or NAME.EXT, A to Z compared without
// case) in the open description file `handle`, read from its start; none
// when the file has no line for it or cannot be read.
std::optional<std::string> find_description(shell_state& sh, uint16_t handle, std::string_view key);

// The pieces a description is printed in, one per line: at most 35
// characters, broken at whitespace between positions 18 and 35 where there
// is some. The last piece may be empty.
std::vector<std::string> description_pieces(std::string_view text);

}  // namespace shell
