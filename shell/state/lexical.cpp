/*
 * Cuts a command line into words. is_delimiter decides what separates them: skip_delimiters moves
 * to a word's start, word_end finds its end, copy_unquoted strips its double quotes, and
 * split_arguments loops over the three. Nothing is kept between calls; positions are plain offsets
 * into the caller's text, and the scanning loops treat a NUL byte as its end.
 */
#include "shell/state/lexical.h"

#include "shell/state/shell_state.h"

namespace shell {

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}
bool is_blank(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
bool is_printable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

bool is_delimiter(unsigned char c) {
    return is_blank(c) || is_control(c) || c == ',' || c == ';' || c == '=';
}

char switch_character(shell_state&) {
    // Our DOS always reports "/" (AX=3700h answers DL=2Fh).
    return '/';
}

// NUL is itself a control character and so a delimiter; without the separate test the scan would
// run past the end of the text into whatever follows it.
size_t skip_delimiters(std::string_view text, size_t pos) {
    while (pos < text.size() && text[pos] != '\0' && is_delimiter(text[pos])) ++pos;
    return pos;
}

// A word that starts with the switch character keeps ',', ';' and '=' inside it, so "/x=a,b" ends
// at 6 while "x=a,b" ends at 1. Outside quotes a later switch character ends either kind: "/a/b"
// is two words.
size_t word_end(shell_state& sh, std::string_view text, size_t pos) {
    const char sw = switch_character(sh);
    bool option = pos < text.size() && text[pos] == sw;
    if (option)
        while (pos < text.size() && text[pos] == sw) ++pos;
    bool quoted = false;
    for (; pos < text.size(); ++pos) {
        unsigned char c = text[pos];
        if (c == '\0') break;
        if (quoted) {
            if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            continue;
        }
        if (is_blank(c) || is_control(c) || c == uint8_t(sw)) break;
        if (!option && (c == ',' || c == ';' || c == '=')) break;
    }
    return pos;
}

std::string copy_unquoted(std::string_view text, size_t start, size_t end) {
    std::string out;
    if (end > text.size()) end = text.size();
    size_t pos = start;
    while (pos < end) {
        size_t open = text.find('"', pos);
        if (open == std::string_view::npos || open >= end) {
            out.append(text.substr(pos, end - pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos || close >= end) {
            // An unclosed quote is dropped and the rest taken as it stands.
            out.append(text.substr(open + 1, end - open - 1));
            break;
        }
        out.append(text.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    return out;
}

std::vector<std::string> split_arguments(shell_state& sh, std::string_view text) {
    std::vector<std::string> words;
    size_t pos = 0;
    for (;;) {
        // Skipping delimiters first guarantees that word_end advances, so the loop ends. A word of
        // two quotes alone still yields an empty string.
        pos = skip_delimiters(text, pos);
        if (pos >= text.size() || text[pos] == '\0') break;
        size_t end = word_end(sh, text, pos);
        words.push_back(copy_unquoted(text, pos, end));
        pos = end;
    }
    return words;
}

bool match_keyword(std::string_view text, size_t& pos, std::string_view keyword) {
    if (text.size() - std::min(pos, text.size()) < keyword.size()) return false;
    for (size_t i = 0; i < keyword.size(); ++i) {
        unsigned char a = text[pos + i], b = keyword[i];
        if (a >= 'a' && a <= 'z') a -= 32;
        if (b >= 'a' && b <= 'z') b -= 32;
        if (a != b) return false;
    }
    size_t after = pos + keyword.size();
    if (after < text.size() && text[after] != '\0' && !is_delimiter(text[after])) return false;
    // `pos` changes on success alone, so a caller can try several keywords at the same place.
    pos = skip_delimiters(text, after);
    return true;
}

}  // namespace shell
