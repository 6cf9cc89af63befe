// The rules of DOS file names, on names in the bytes of the active code
// page: what an 8.3 name is, how DOS upper-cases and shortens a name, the
// search pattern forms (the 11-byte FCB form of AH=4Eh and the long-name
// wildcards of AX=714Eh) and the short aliases of long names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class code_page;

// A name as DOS keeps it in a directory entry: 8 bytes of base name and 3 of
// extension, blank-padded, with '?' standing for "any byte".
using fcb_name = std::array<uint8_t, 11>;

// Characters DOS accepts in an 8.3 name (letters, digits, bytes 80h and up,
// and ! # $ % & ' ( ) - @ ^ _ ` { } ~).
bool is_short_name_char(uint8_t c);
// Characters the long-name services accept in a name component.
bool is_long_name_char(uint8_t c);
bool has_wildcards(std::string_view name);

// Upper-cases a name the way DOS does for file names: ASCII letters, and
// bytes 80h and up through the code page's file-name table.
std::string dos_upper(std::string_view name, const code_page& cp);
bool same_name(std::string_view a, std::string_view b, const code_page& cp);

// The 8.3 name "BASE.EXT" when `name` is a valid 8.3 name as it stands (one
// to eight characters, an optional dot with up to three), upper-cased.
std::optional<std::string> as_short_name(std::string_view name, const code_page& cp);

// Drops the blanks and dots DOS ignores at the end of a name component
// ("FOO." and "FOO " are FOO). A name made only of dots stays as it is.
std::string_view trim_name_end(std::string_view name);

// The name DOS makes of any component for a short-name call: upper-cased,
// the base cut to 8 characters at the first dot and the extension to 3.
// Wildcards are kept. Empty when nothing usable is left, or when a
// character is not allowed in an 8.3 name.
std::string shorten_name(std::string_view name, const code_page& cp);

// The FCB form of a search pattern: '*' fills the rest of its field with
// '?', excess characters are dropped, missing ones are blanks.
fcb_name fcb_pattern(std::string_view pattern, const code_page& cp);
// The FCB form of an entry name ("." and ".." keep their dots in the base).
fcb_name fcb_form(std::string_view name);
// DOS search matching: '?' matches any byte, including a missing one.
bool fcb_match(const fcb_name& pattern, const fcb_name& name);

// Long-name matching, case-insensitive: '*' matches any run of characters
// (dots included), '?' one character or none at a dot or at the end, and a
// pattern ending in ".*" or "." also matches a name without extension.
bool long_name_match(std::string_view pattern, std::string_view name, const code_page& cp);

// The alias "BASE~N.EXT" of a long name: the long name's characters that
// fit an 8.3 name (blanks and extra dots dropped, leading dots dropped,
// others replaced by '_'), the base cut so that "~N" fits in 8 characters,
// the extension from the last dot, up to 3 characters.
std::string make_alias(std::string_view long_name, unsigned number, const code_page& cp);

}  // namespace platform
