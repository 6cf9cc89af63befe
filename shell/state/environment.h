// The DOS environment block of the shell (PSP:2Ch) and every block of the
// same layout: NAME=value strings, an empty string, a count of strings
// behind them, those strings, then free space. Segment 0 stands for the
// shell's own environment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

using opt_text = std::optional<std::string_view>;

uint16_t env_segment(shell_state& sh);
uint16_t env_block_size(shell_state& sh, uint16_t segment);
uint16_t env_end_of_vars(shell_state& sh, uint16_t segment);
uint16_t env_entry_length(shell_state& sh, uint16_t segment, uint16_t offset);
uint16_t env_string_at(shell_state& sh, uint16_t segment, uint16_t n);
uint16_t env_string_count(shell_state& sh, uint16_t segment, int16_t delta);
uint16_t env_first_free(shell_state& sh, uint16_t segment);
uint16_t env_free_bytes(shell_state& sh, uint16_t segment);
// The entry of exactly this name (case-sensitive), or -1.
int env_find(shell_state& sh, uint16_t segment, std::string_view name);
// Flags 04h, 08h, 10h, 20h of exact and case-folded hits, or 1 (no name),
// 2 (none), 3 (no block); "found" when the result AND 7 is 0. A name found
// only case-folded takes the stored spelling in `name`.
int env_match_name(shell_state& sh, uint16_t segment, std::string* name);
std::optional<std::string> env_copy_value(shell_state& sh, uint16_t segment, std::string_view name);
int env_insert(shell_state& sh, uint16_t segment, uint16_t offset, opt_text name, opt_text value);
int env_replace(shell_state& sh, uint16_t segment, uint16_t offset, opt_text name, opt_text value);
void env_remove(shell_state& sh, uint16_t segment, uint16_t offset);
// -1 no name, 0 no room, 1 replaced or removed, 2 nothing to remove,
// 3 added, 4 no block.
int env_change(shell_state& sh, uint16_t segment, opt_text name, opt_text value);
using env_entry_function = std::function<int(uint16_t segment, uint16_t offset)>;
int env_for_each(shell_state& sh, uint16_t segment, const env_entry_function& function);
int env_clear_strings(shell_state& sh, uint16_t segment);
uint16_t env_set_size(shell_state& sh, uint16_t segment, uint16_t size);
uint16_t env_resize(shell_state& sh, uint16_t segment, int32_t delta);
// Mode bits: 01h free the old block, 02h copy, 04h clear, 08h create,
// 10h add the old used size, 20h size = the old used size.
uint16_t env_relocate(shell_state& sh, uint16_t segment, uint16_t mode, uint16_t value);
uint16_t env_new_block(shell_state& sh, uint16_t size);
void env_free_block(shell_state& sh, uint16_t segment);
// The text of the entry at `offset` (up to its NUL, inside the block).
std::string env_entry_text(shell_state& sh, uint16_t segment, uint16_t offset);

// Drops the index the routines keep of the shell's own block (see
// environment_index.h); called after anything that may have written the
// block behind their back, such as a program that ran.
void env_drop_index(shell_state& sh);

// The value of a variable, held in the lookup ring: valid until three more
// successful lookups. `name` may take the stored spelling.
const std::string* env_get(shell_state& sh, std::string& name);
// 0 done, 4 no room (message 24), 10 no environment (message 26).
int env_set(shell_state& sh, std::string_view name, opt_text value);
int env_set_case(shell_state& sh, bool keep_case, std::string& name, opt_text value);

}  // namespace shell
