// DIR's switches: the options record every DIR command starts from, and
// the reading of DIRCMD and the command line into it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct shell_state;

// Sort key codes as `sort_keys` holds them; bit 0 makes a key descending.
namespace sort_key {
inline constexpr uint8_t descending = 0x01;
inline constexpr uint8_t size = 0x02;
inline constexpr uint8_t date = 0x04;
inline constexpr uint8_t name = 0x08;
inline constexpr uint8_t extension = 0x10;
inline constexpr uint8_t code_bits = 0x1E;
}  // namespace sort_key

// `group_mode` values.
namespace group_mode {
inline constexpr uint8_t none = 0x00;
inline constexpr uint8_t directories_first = 0x20;
inline constexpr uint8_t directories_last = 0x40;
}  // namespace group_mode

struct dir_options {
    int wide = 0;
    int bare = 0;
    int lower = 0;
    int pause = 0;
    int subdirs = 0;
    int four_digit_year = 0;
    int long_names = 0;
    // Read-only, directory and archive: hidden and system entries stay
    // out of sight until /A asks for them.
    uint16_t find_mask = 0x31;
    uint16_t attr_specified = 0;
    uint16_t attr_required = 0;
    // Keys in order of precedence, ended by the first zero byte.
    std::array<uint8_t, 5> sort_keys{};
    uint8_t group_mode = group_mode::none;
    uint16_t sorting = 0;  // sort_keys[0] | group_mode: 0 lists unsorted
    uint16_t line_count = 0;
    int need_blank_line = 0;
};

// The value of /A: find_mask, attr_specified and attr_required. Returns an
// option_result code; a bad letter is reported with message 2.
int set_attribute_filter(shell_state& sh, dir_options& options, std::string_view value);
// The value of /O: sort_keys, group_mode and sorting. Returns an
// option_result code; a bad letter is reported with message 2.
int set_sort_order(shell_state& sh, dir_options& options, std::string_view value);

// Resets `options`, applies DIRCMD and then the switches of `args`, and
// returns the words of `args` that are not switches. None when a switch
// was refused (already reported).
std::optional<std::vector<std::string>> read_dir_switches(shell_state& sh, dir_options& options,
                                                          std::string_view args);

}  // namespace shell
