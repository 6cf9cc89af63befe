// How the bytes of a batch file become command lines: as the code page's
// bytes, the way DOS reads them, or as UTF-8, the way editors on the host
// save them, converted to the code page line by line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

struct shell_state;

enum class batch_encoding : uint8_t { unknown, code_page, utf8 };

// Reads the open file `handle` from its start to its end: UTF-8 when it
// starts with a byte-order mark, or when its bytes are all valid UTF-8 with
// at least one character beyond ASCII (and the machine's setting allows it);
// the code page otherwise. The file position is left anywhere.
batch_encoding detect_batch_encoding(shell_state& sh, uint16_t handle);

// The text of one line (its line end removed) of a UTF-8 batch file in the
// active code page; a character the page lacks becomes its stand-in.
// `first_line` drops a byte-order mark in front of it.
std::string code_page_line(shell_state& sh, std::string_view utf8, bool first_line);

}  // namespace shell
