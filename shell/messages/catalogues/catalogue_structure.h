// What every language's catalogue must share with the Polish one, the
// catalogue the shell's code was written against: the same messages under
// the same numbers, the same conversions in each format string, and prompt
// key tables of the same form. A translation that differs would print
// garbage or read the wrong argument, so the build refuses it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "shell/messages/catalogues/catalogue_source.h"

namespace catalogue {

// The help texts are printed as they stand, not formatted, so a percent
// sign in them ("%zmienna") is text, not a conversion.
inline constexpr uint16_t first_help_message = 191;
inline constexpr uint16_t last_help_message = 237;

// One conversion of a format string, as the shell's formatter reads it:
// what it takes from the arguments. Flags, width and precision digits only
// shape the text and may differ between languages.
struct conversion {
    char kind;       // d i u o x X c s S p, or the character after an unknown '%'
    bool is_long;    // the l modifier: a 32-bit argument
    int star_count;  // '*' width or precision: an argument of its own each
    bool operator==(const conversion&) const = default;
};
std::vector<conversion> conversions_of(const source_text& format);

// Refuses a prompt whose key table holds one key twice: the second would
// never be reached, and the translator meant it for another answer.
void check_key_tables(const std::vector<source_entry>& entries, std::string_view file_name);

// Refuses `translation` where its structure differs from `reference`.
void check_same_structure(const std::vector<source_entry>& reference,
                          std::string_view reference_name,
                          const std::vector<source_entry>& translation, std::string_view file_name);

}  // namespace catalogue
