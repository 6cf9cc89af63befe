// Turning the bytes a terminal sends into BIOS key codes: escape sequences
// of the common terminals (CSI and SS3 forms, the Linux console's F1-F5),
// control keys, and typed UTF-8 as code page bytes. Pure functions, so the
// decoding can be tested with byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

class code_page;

// What the start of the input decodes to: the key (none for a sequence that
// carries no key we serve, such as an unknown escape; a character the code
// page lacks, or bytes that are no UTF-8, give `missing_character`) and the
// bytes it took. A length of 0 means the input ends
// inside a sequence and more bytes may follow.
struct decoded_key {
    std::optional<uint16_t> key;
    size_t length = 0;
    // An escape sequence that names no key we know: the terminal beeps
    // and the sequence is dropped whole, never typed.
    bool unknown_sequence = false;
};

// Bytes from a terminal in raw mode. `input_paused` tells that nothing more
// arrived for a while: an ESC then stands alone and is the Esc key, and the
// result never has a length of 0. `input` must not be empty.
decoded_key decode_terminal_key(std::string_view input, const code_page& cp, bool input_paused);

// Bytes from a pipe or file, read as UTF-8 text: CR or LF is Enter, ESC is
// the Esc key; no escape sequences. `at_end` tells that the input has ended.
decoded_key decode_text_key(std::string_view input, const code_page& cp, bool at_end);

}  // namespace platform
