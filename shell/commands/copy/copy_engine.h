// What COPY's command line becomes, and the engine that copies one group
// of it: sources joined with "+", a destination pattern, wildcards in the
// first source expanded, each match copied (or appended) in turn.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace shell {

struct shell_state;

// The transfer mode of a name: bit 0 text (/A), bit 1 binary (/B), 0 when
// neither switch was in force.
namespace copy_mode {
inline constexpr uint16_t ascii = 1;
inline constexpr uint16_t binary = 2;
}  // namespace copy_mode

struct copy_item {
    std::string name;
    uint16_t mode = 0;
};

// The names joined with "+" into one destination.
using copy_group = std::vector<copy_item>;

struct copy_options {
    int assume_yes = 0;  // /Y: overwrite without asking
    int verify = 0;      // /V: accepted and kept
    int ascii = 0;       // /A and /B in force at this point of the line
    int binary = 0;
};

struct copy_target {
    std::string pattern;
    uint16_t mode = 0;
};

// "create" writes the destination anew; "append" adds to it.
enum class copy_action { create, append };

// Copies `items` (the sources of one group, the first name holding the
// wildcards) to `target`. False when the group failed (reported).
bool run_copy_engine(shell_state& sh, copy_options& options, const copy_target& target,
                     const std::string& first_name, std::span<copy_item> items, copy_action action);

}  // namespace shell
