// The context segment: a DOS memory block of the environment layout that
// holds what the user builds up interactively (aliases, the command
// history, the directory stack, the last directory). Aliases are NAME=value
// entries; the other kinds are numbered items named by their tag character
// and four hexadecimal digits; each kind has a status entry named by its
// tag alone. The tag table in the shell state keeps each kind's limit,
// bytes used and item numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/state/reporting.h"

namespace shell {

struct shell_state;

// Statuses of the block operations.
namespace context_status {
inline constexpr int done = 0;
inline constexpr int no_room = 4;
inline constexpr int failed = 10;
inline constexpr int numbers_used_up = 12;
}  // namespace context_status

// The block size the tag table asks for, before the 65523-byte cap.
uint32_t context_wanted_size(const shell_state& sh);
// At start-up: allocates the block and writes the status entries; a
// failure ends the shell (messages 18 and 90).
void context_create(shell_state& sh);

// Sets, replaces or (without a value) removes the entry `name`, accounted
// to `tag`, evicting history and directory-stack items for room.
int context_set(shell_state& sh, uint8_t tag, std::string_view name,
                std::optional<std::string_view> value);
int context_add_item(shell_state& sh, uint8_t tag, uint16_t number, std::string_view value);
// 0 found, 1 no such item; `value` gets the text when asked for.
int context_get_item(shell_state& sh, bool remove, uint8_t tag, uint16_t number,
                     std::string* value);
int context_push(shell_state& sh, uint8_t tag, std::string_view value);
std::optional<std::string> context_pop(shell_state& sh, uint8_t tag);
void context_clear_tag(shell_state& sh, uint8_t tag);
void context_renumber(shell_state& sh, uint8_t tag);
// Lists the kind's items ("0001=text"), then message 74 with their count,
// or `empty` when there are none.
int context_list_tag(shell_state& sh, uint8_t tag, message_id empty);
// The number of items of a kind.
uint16_t context_item_count(const shell_state& sh, uint8_t tag);
// The number of aliases defined.
uint16_t context_alias_count(shell_state& sh);

// History: 0 gives nothing, a positive index is an item number, a negative
// one counts back from the newest (-1). At most `size` - 1 characters.
std::optional<std::string> history_get(shell_state& sh, int index, size_t size);
void history_add(shell_state& sh, std::string_view line);

// The directory CD - goes back to, and the current one saved as it.
std::optional<std::string> last_directory_get(shell_state& sh);
int last_directory_save(shell_state& sh);

// Around a program start: the contents move to the shell's heap and the
// block is freed, then a new block takes them back (failure ends the shell).
void context_detach(shell_state& sh);
void context_reattach(shell_state& sh);

}  // namespace shell
