// The resource blocks appended behind the shell's executable: each block's
// data followed by a 16-byte trailer (length, type, version, cookie), the
// last trailer ending at the end of the file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace shell {

struct shell_state;

inline constexpr uint16_t resource_any_type = 0x8001;
inline constexpr uint16_t resource_catalogue = 0;

// Called with the file positioned at the block's data; non-zero stops the walk.
using resource_callback =
    std::function<int(uint16_t type, uint16_t version, uint32_t length, uint16_t handle)>;

// -1 when there is no path or the file cannot be opened; otherwise the
// first non-zero callback result, or 0.
int enumerate_resource_blocks(shell_state& sh, std::optional<std::string_view> path,
                              uint16_t wanted_type, const resource_callback& callback);

// 0 usable; 1 cannot be opened; 2 a character device; 3 no catalogue block
// of version 3.
int check_shell_file(shell_state& sh, std::string_view path);

}  // namespace shell
