// COPY's transfer loop: one file's bytes through a buffer of DOS memory,
// with the progress line of long copies.
#pragma once

#include <cstdint>

namespace shell {

struct shell_state;

namespace copy_result {
inline constexpr int done = 0;
inline constexpr int read_error = 1;
inline constexpr int write_error = 2;
inline constexpr int no_buffer_or_break = 3;
}  // namespace copy_result

// The buffer is one block of DOS memory of 60 KB, or the largest multiple
// of 4 KB below it that can be had.
inline constexpr uint16_t copy_buffer_paragraphs = 0xF00;
inline constexpr uint16_t copy_buffer_step = 0x100;

// Copies from `source` to `destination` until the source ends; in text
// mode only up to its first Ctrl-Z. One of copy_result.
int copy_loop(shell_state& sh, uint16_t destination, uint16_t source, bool text_mode);

}  // namespace shell
