// The message catalogue: loading it from the shell's own executable,
// fetching, printing and asking with its numbered messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/messages/formatter.h"

namespace shell {

struct shell_state;

// The file the catalogue is read from.
std::optional<std::string> resource_file_path(shell_state& sh);
// The segment of the loaded catalogue, loading it if needed; 0 when it
// cannot be had.
uint16_t load_catalogue(shell_state& sh);
void unload_catalogue(shell_state& sh);
// When the catalogue cannot be read, asks the user where the shell's
// executable is and records the answer; false when given up. Reading a
// line and moving the shell's location are the start-up's, so the
// start-up (core/start_up.cpp) defines it.
bool ask_shell_location(shell_state& sh);

// Allocates a block for the catalogue: last fit, upper memory first (the
// link on for the call), named with the shell's own name; 0 when none.
uint16_t allocate_catalogue_block(shell_state& sh, uint16_t paragraphs);
// The catalogue copy kept in XMS while swapping is in use, in a new block:
// its segment, or 0 with `status` 5 when no block could be had; 0 with
// `status` untouched when XMS holds no copy or it could not be fetched.
// The swap code (resident/xms_swap.cpp) defines it.
uint16_t xms_load_catalogue(shell_state& sh, int& status);

// A copy of message `id` (catalogue, then built-in text, then "String #n").
std::optional<std::string> message_text(shell_state& sh, message_id id);

// Answers of prompt messages.
inline constexpr int answer_yes = 1;
inline constexpr int answer_no = 2;
inline constexpr int answer_all = 3;
inline constexpr int answer_quit = 4;
// Asks prompt message `id` and waits for one of its keys; 0 when the
// message cannot be had.
int user_prompt(shell_state& sh, message_id id, format_args args = {});

// The shell's own yes/no question ("Are you sure (Y/N)?"), whose keys are
// the language's answer letters.
inline constexpr message_id yes_no_question = 114;
// Tells DOS, once, which letters answer yes and no in the shell's
// language, for the programs that ask it (AX=6523h): the printable keys of
// the yes/no question, by their answers. The catalogue is left loaded or
// not, as it was.
void give_answer_letters(shell_state& sh);

}  // namespace shell
