/*
 * Checks, folds and matches file names in three forms: short names, long names and the
 * blank-padded 11-byte form of an FCB. Nothing is kept between calls; case folding takes the code
 * page as an argument. For short names, fcb_pattern and fcb_form bring both sides to 11 bytes and
 * fcb_match compares them by position. Since fcb_form does not fold case, its input must be in
 * capitals already. Long names go through long_name_match, which folds both sides itself, and
 * make_alias builds the numbered short name for one.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <vector>

#include "platform/code_page.h"

namespace platform {

namespace {

// The code page is asked only from 80h up, so ASCII letters fold the same way under each of them.
uint8_t upper(uint8_t c, const code_page& cp) {
    if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
    if (c >= 0x80) return cp.filename_upcase(c);
    return c;
}

// Copies one field of a pattern into its FCB slot; '*' fills the rest of
// the field with '?'. Returns the position behind what the field consumed.
size_t fill_field(std::string_view text, size_t pos, uint8_t* field, size_t width,
                  const code_page& cp) {
    // Counts the slots filled, apart from pos, because text beyond the field's width is still
    // consumed. The caller then finds the dot where it expects it.
    size_t used = 0;
    while (pos < text.size() && text[pos] != '.') {
        uint8_t c = uint8_t(text[pos++]);
        if (c == '*') {
            while (used < width) field[used++] = '?';
            continue;
        }
        if (used < width) field[used++] = upper(c, cp);
    }
    return pos;
}

// Works from the pattern's end with two rows of results instead of recursion, so many stars cost
// no more than pattern length times name length.
bool match_from(std::string_view pattern, std::string_view name) {
    // matches[j]: the pattern from the current position matches name[j..].
    const size_t n = name.size();
    std::vector<char> next(n + 1, 0), here(n + 1, 0);
    next[n] = 1;  // empty pattern matches only the empty rest
    for (size_t i = pattern.size(); i-- > 0;) {
        char p = pattern[i];
        for (size_t j = n + 1; j-- > 0;) {
            bool m = false;
            if (p == '*') {
                // The star takes nothing, next[j], or one more character, here[j + 1]. The second
                // needs the entry to the right in the same row, which is why j runs downwards.
                m = next[j] || (j < n && here[j + 1]);
            } else if (p == '?') {
                m = (j < n && next[j + 1]) || ((j == n || name[j] == '.') && next[j]);
            } else {
                m = j < n && name[j] == p && next[j + 1];
            }
            here[j] = m;
        }
        // The old row can be reused uncleared, since each entry is written before it is read.
        std::swap(here, next);
    }
    return next[0];
}

}  // namespace

// Dot and space are both refused, so callers split at the dot first. Bytes from 80h up pass
// whatever the code page.
bool is_short_name_char(uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(char(c)) != std::string_view::npos;
}

bool is_long_name_char(uint8_t c) {
    switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
        case 0x7F:
            return false;
        default:
            return c >= 0x20;
    }
}

bool has_wildcards(std::string_view name) {
    // Asked of every path the platform resolves: a plain loop, not a
    // search of the set for each character.
    for (char c : name)
        if (c == '*' || c == '?') return true;
    return false;
}

std::string dos_upper(std::string_view name, const code_page& cp) {
    std::string out(name);
    for (auto& c : out) c = char(upper(uint8_t(c), cp));
    return out;
}

bool same_name(std::string_view a, std::string_view b, const code_page& cp) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(uint8_t(a[i]), cp) != upper(uint8_t(b[i]), cp)) return false;
    }
    return true;
}

// Accepts or refuses but never shortens. A second dot lands in the extension and fails the
// character test, so "A.B.C" is refused.
std::optional<std::string> as_short_name(std::string_view name, const code_page& cp) {
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
    // "NAME." is refused, because its dot has no extension behind it.
    if (dot != std::string_view::npos && ext.empty()) return std::nullopt;
    for (char c : base) {
        if (!is_short_name_char(uint8_t(c))) return std::nullopt;
    }
    for (char c : ext) {
        if (!is_short_name_char(uint8_t(c))) return std::nullopt;
    }
    return dos_upper(name, cp);
}

std::string_view trim_name_end(std::string_view name) {
    // Names made only of dots, such as "." and "..", are returned whole, as is an empty one;
    // trimming would leave nothing of them.
    if (name.find_first_not_of('.') == std::string_view::npos) return name;
    size_t end = name.find_last_not_of(". ");
    return end == std::string_view::npos ? std::string_view{} : name.substr(0, end + 1);
}

// Cuts where as_short_name refuses: "LONGFILENAME.TEXT" becomes "LONGFILE.TEX". Wildcards pass, so
// patterns can be shortened too. An empty result means the name has no such form.
std::string shorten_name(std::string_view name, const code_page& cp) {
    name = trim_name_end(name);
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string_view::npos) return {};
    auto usable = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) {
            return is_short_name_char(uint8_t(c)) || c == '*' || c == '?';
        });
    };
    if (!usable(base) || !usable(ext)) return {};
    std::string out = dos_upper(base.substr(0, 8), cp);
    if (!ext.empty()) {
        out += '.';
        out += dos_upper(ext.substr(0, 3), cp);
    }
    return out;
}

// "*.*" becomes eleven question marks, while "*" leaves the extension blank and so fits only names
// without one.
fcb_name fcb_pattern(std::string_view pattern, const code_page& cp) {
    if (pattern == "." || pattern == "..") return fcb_form(pattern);
    fcb_name out;
    out.fill(' ');
    size_t pos = fill_field(pattern, 0, out.data(), 8, cp);
    if (pos < pattern.size() && pattern[pos] == '.')
        fill_field(pattern, pos + 1, out.data() + 8, 3, cp);
    return out;
}

fcb_name fcb_form(std::string_view name) {
    fcb_name out;
    out.fill(' ');
    // Without this case the dot would be taken as the separator and "." would come out all blank.
    if (name == "." || name == "..") {
        std::copy(name.begin(), name.end(), out.begin());
        return out;
    }
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, std::min<size_t>(dot, 8));
    std::copy(base.begin(), base.end(), out.begin());
    if (dot != std::string_view::npos) {
        std::string_view ext = name.substr(dot + 1, 3);
        std::copy(ext.begin(), ext.end(), out.begin() + 8);
    }
    return out;
}

bool fcb_match(const fcb_name& pattern, const fcb_name& name) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

bool long_name_match(std::string_view pattern, std::string_view name, const code_page& cp) {
    std::string p = dos_upper(pattern, cp);
    std::string n = dos_upper(name, cp);
    if (p.size() > 2 && p.ends_with(".*")) {
        // "NAME.*" also matches NAME itself; "*.*" matches everything.
        if (match_from(p, n)) return true;
        return match_from(std::string_view(p).substr(0, p.size() - 2), n);
    }
    // "README." matches README but not README.TXT. Patterns of dots alone are left to the plain
    // match below.
    if (p.size() > 1 && p.ends_with('.') && p.find_first_not_of('.') != std::string::npos) {
        // A closing dot asks for a name without extension.
        if (n.find('.') != std::string::npos) return false;
        return match_from(std::string_view(p).substr(0, p.size() - 1), n);
    }
    return match_from(p, n);
}

// "My Long File.text" with number 1 gives "MYLONG~1.TEX". The caller picks the number, as nothing
// here knows which aliases are taken.
std::string make_alias(std::string_view long_name, unsigned number, const code_page& cp) {
    std::string name = dos_upper(long_name, cp);
    size_t first = name.find_first_not_of('.');
    // Leading dots go first, so that ".profile" is a base and not an extension: "PROFIL~1".
    name = first == std::string::npos ? std::string{} : name.substr(first);
    size_t dot = name.rfind('.');
    auto clean = [](std::string_view part, size_t limit) {
        std::string out;
        for (char c : part) {
            if (out.size() == limit) break;
            if (c == ' ' || c == '.') continue;
            out += is_short_name_char(uint8_t(c)) ? c : '_';
        }
        return out;
    };
    std::string suffix = "~" + std::to_string(number);
    // The base gives way to the number: "~1" leaves it six characters and "~12" five. The cap of 7
    // keeps the limit at one or more instead of wrapping below zero.
    std::string base =
        clean(std::string_view(name).substr(0, dot), 8 - std::min<size_t>(suffix.size(), 7));
    if (base.empty()) base = "_";
    std::string alias = base + suffix;
    if (dot != std::string::npos) {
        std::string ext = clean(std::string_view(name).substr(dot + 1), 3);
        if (!ext.empty()) alias += "." + ext;
    }
    return alias;
}

}  // namespace platform
