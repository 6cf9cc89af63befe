/*
 * Replaces the first word of a command line by its alias, again and again until that word is no
 * alias. expand_aliases folds the word to upper case, find_alias searches the context block for
 * it, and the caller's line is edited in place. An early exit keeps the replacements already made.
 */
#include "shell/input/aliases.h"

#include <algorithm>
#include <vector>

#include "shell/messages/catalogue.h"
#include "shell/state/country_info.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id alias_line_too_long = 34;

}  // namespace

std::optional<std::string> find_alias(shell_state& sh, std::string_view name) {
    // Aliases are NAME=value entries of their own block; without a context
    // segment there are none.
    if (!sh.context_segment) return std::nullopt;
    return env_copy_value(sh, sh.context_segment, name);
}

void expand_aliases(shell_state& sh, std::string& line, size_t capacity) {
    std::vector<std::string> expanded;
    for (;;) {
        size_t start = skip_delimiters(line);
        if (start < line.size() && line[start] == '*') {
            line.erase(0, start + 1);
            return;
        }
        size_t end = start;
        while (end < line.size() && (name_character(sh, uint8_t(line[end])) || line[end] == '.'))
            ++end;
        if (end == start) return;
        if (end < line.size() && (line[end] == '\\' || line[end] == ':' || line[end] == '"'))
            return;
        std::string name = line.substr(start, end - start);
        for (char& ch : name) ch = char(nls_filename_upcase(sh, uint8_t(ch)));
        auto value = find_alias(sh, name);
        if (!value) return;
        // A name met a second time ends the loop, so DIR=DIR /W is applied once and does not grow
        // for ever.
        if (std::find(expanded.begin(), expanded.end(), name) != expanded.end()) return;
        expanded.push_back(name);
        std::string rest = line.substr(end);
        // The min keeps the unsigned subtraction from wrapping: capacity 10 with a rest of 12
        // bytes leaves room 0, which refuses even an empty value.
        if (value->size() >= capacity - std::min(capacity, rest.size())) {
            print_error(sh, alias_line_too_long);
            return;
        }
        line = *value + rest;
    }
}

}  // namespace shell
