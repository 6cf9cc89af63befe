// The few texts compiled into each language build, for use before or
// without the catalogue. Every other text comes from the catalogue.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace shell {

struct critical_error_texts;

struct builtin_message {
    int id;  // -1 ends the table
    std::string_view text;
};

struct build_texts {
    uint16_t country;  // the build's own country code
    // Messages 17, 60, 244 and 24, in this order, ended by id -1.
    std::span<const builtin_message> builtin_messages;
    // Shown when the shell's own executable cannot be found.
    std::string_view executable_not_found;
    std::string_view terminating;
    // The permanent-shell warning (the text of message 177).
    std::string_view permanent_shell_warning;
    // The critical-error prompt's texts (shell/resident).
    const critical_error_texts* critical_error;
};

// The texts of each language build, in its code page.
const build_texts& polish_build_texts();
const build_texts& turkish_build_texts();
const build_texts& slovene_build_texts();
const build_texts& swedish_build_texts();

}  // namespace shell
