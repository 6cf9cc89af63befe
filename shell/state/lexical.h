// The shell's lexical rules: delimiters, words, double quotes, keywords.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct shell_state;

// Blanks, other white space, control characters, ',', ';' and '='.
bool is_delimiter(unsigned char c);
// Blank, tab, LF, VT, FF or CR.
bool is_blank(unsigned char c);
// Bytes 00h-1Fh and 7Fh; bytes from 80h up belong to no class.
bool is_control(unsigned char c);
// Printable ASCII (20h-7Eh).
bool is_printable(unsigned char c);

// The current switch character (INT 21h AX=3700h; "/" when DOS has none).
char switch_character(shell_state& sh);

// The first position from `pos` on that is not a delimiter.
size_t skip_delimiters(std::string_view text, size_t pos = 0);
// The position just after the word that starts at `pos`.
size_t word_end(shell_state& sh, std::string_view text, size_t pos);
// The text between `start` and `end` with its double quotes removed.
std::string copy_unquoted(std::string_view text, size_t start, size_t end);
// All words of `text`, unquoted.
std::vector<std::string> split_arguments(shell_state& sh, std::string_view text);
// True when `text` at `pos` holds `keyword` (ASCII case ignored) followed by
// the end or a delimiter; `pos` then moves past it and the delimiters after it.
bool match_keyword(std::string_view text, size_t& pos, std::string_view keyword);

}  // namespace shell
