// The table of internal commands: name, what may follow it, handler, help.
// The handlers live in the folders below the top; the table that gathers
// them is the top's (core/command_table.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

// A handler receives the argument text and returns a status the
// dispatcher ignores (0 success, 1 bad argument, 2 not found or refused,
// 3 stopped, 4 out of memory, 10 no environment).
using command_handler = int (*)(shell_state& sh, std::string& args);

inline constexpr uint16_t flag_any_follower = 1;
inline constexpr uint16_t flag_path_follower = 2;

struct command_entry {
    std::string_view name;  // upper case, at most 8 characters
    uint16_t flags;
    command_handler handler;
    uint16_t help;  // message printed for "/?"
};

std::span<const command_entry> command_table();
// The first row of exactly this (upper-case) name, or nullptr.
const command_entry* find_command(std::string_view name);

}  // namespace shell
