/*
 * Rewrites a command line before it runs: one part replaces percent references with batch
 * parameters, variables and a few built-in values, the other replaces a leading alias name with
 * its text. Variable expansion builds a new string under a fixed length limit and reports overflow
 * through its result, while alias expansion edits the line in place against a capacity the caller
 * gives. The current directory text serves the built-in values and is also available by itself.
 */
#include "shell/core/expansion.h"

#include <algorithm>
#include <vector>

#include "shell/batch/batch_context.h"
#include "shell/commands/nls.h"
#include "shell/core/environment.h"
#include "shell/core/lexical.h"
#include "shell/core/shell_state.h"
#include "shell/input/aliases.h"
#include "shell/messages/catalogue.h"

namespace shell {

namespace {

constexpr message_id drive_not_ready = 80;
constexpr message_id alias_line_too_long = 34;
constexpr size_t literal_limit = 254;     // characters before a literal is stored
constexpr size_t substitution_end = 255;  // a substitution must end below this

}  // namespace

std::optional<std::string> current_directory_text(shell_state& sh) {
    platform::file_system& fs = sh.files();
    uint8_t drive = fs.current_drive();
    platform::dos_result<std::string> dir;
    if (sh.lfn_enabled) dir = fs.lfn_current_directory(0);
    // The short-name call also serves as the fallback when long names are enabled but their call
    // fails.
    if (!sh.lfn_enabled || !dir.ok()) dir = fs.current_directory(0);
    if (!dir.ok()) {
        print_error(sh, drive_not_ready, {char('A' + drive)});
        return std::nullopt;
    }
    // The directory comes without a leading backslash: "DOS" on drive 2 gives "C:\DOS", and an
    // empty one gives the root, "C:\".
    std::string text(1, char('A' + drive));
    text += ":\\";
    text += dir.value;
    return text;
}

// On false, out holds the part expanded so far and must not be taken for the complete line.
bool expand_variables(shell_state& sh, std::string_view source, std::string& out) {
    out.clear();
    source = source.substr(0, source.find('\0'));
    auto literal = [&](char c) {
        if (out.size() >= literal_limit) return false;
        out += c;
        return true;
    };
    auto substitute = [&](std::string_view text) {
        // With 250 characters stored, a value of 4 fits (254) and one of 5 is refused (255).
        // Nothing is cut short to fit.
        if (out.size() + text.size() >= substitution_end) return false;
        out += text;
        return true;
    };
    for (size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        // A percent sign at the very end has nothing to refer to and is copied.
        if (c != '%' || i + 1 >= source.size()) {
            if (!literal(c)) return false;
            continue;
        }
        char next = source[i + 1];
        if (next == '%') {
            if (!literal('%')) return false;
            ++i;
            continue;
        }
        if (next >= '0' && next <= '9') {
            auto value = get_batch_parameter(nearest_batch_file(sh), next - '0');
            if (!value) {
                if (!literal('%')) return false;  // the digit follows as it stands
                continue;
            }
            if (!substitute(*value)) return false;
            ++i;
            continue;
        }
        size_t close = source.find('%', i + 1);
        // With no closing sign the percent is kept, and the text behind it is copied in the
        // following rounds.
        if (close == std::string_view::npos) {
            if (!literal('%')) return false;
            continue;
        }
        std::string name(source.substr(i + 1, close - i - 1));
        // Moves to the closing percent sign, and the loop's own step then passes it. The name
        // can't be empty, since "%%" was handled above.
        i = close;
        auto is_keyword = [&](std::string_view keyword) {
            size_t pos = 0;
            return match_keyword(name, pos, keyword);
        };
        // A variable comes before the built-in names, so one called CD hides the current
        // directory. A name that is neither disappears: "a%X%b" becomes "ab".
        if (const std::string* value = env_get(sh, name)) {
            if (!substitute(*value)) return false;
        } else if (is_keyword("ERRORLEVEL")) {
            out += std::to_string(sh.errorlevel);  // at most five digits, past the limit
        } else if (is_keyword("_CWD") || is_keyword("CD")) {
            auto dir = current_directory_text(sh);
            if (!dir || !substitute(*dir)) return false;
        }
    }
    return true;
}

void expand_aliases(shell_state& sh, std::string& line, size_t capacity) {
    std::vector<std::string> expanded;
    for (;;) {
        size_t start = skip_delimiters(line);
        // An asterisk in front prevents expansion; it is removed together with the delimiters
        // before it.
        if (start < line.size() && line[start] == '*') {
            line.erase(0, start + 1);
            return;
        }
        size_t end = start;
        while (end < line.size() && (name_character(sh, uint8_t(line[end])) || line[end] == '.'))
            ++end;
        if (end == start) return;
        // A word running into a backslash, colon or quote is part of a path or a quoted name, so
        // it is no alias.
        if (end < line.size() && (line[end] == '\\' || line[end] == ':' || line[end] == '"')) return;
        std::string name = line.substr(start, end - start);
        for (char& ch : name) ch = char(nls_filename_upcase(sh, uint8_t(ch)));
        auto value = find_alias(sh, name);
        if (!value) return;
        // Each alias is expanded once per line. If DIR stands for "DIR /W", the second round meets
        // DIR again and stops, where it would otherwise loop without end.
        if (std::find(expanded.begin(), expanded.end(), name) != expanded.end()) return;
        expanded.push_back(name);
        std::string rest = line.substr(end);
        // The new line must stay shorter than capacity: with capacity 10 and a rest of 4, the
        // value may have 5 characters. The inner minimum keeps the unsigned subtraction from
        // wrapping when the rest alone exceeds the capacity. On refusal the line stays as the last
        // round left it.
        if (value->size() >= capacity - std::min(capacity, rest.size())) {
            print_error(sh, alias_line_too_long);
            return;
        }
        line = *value + rest;
    }
}

}  // namespace shell
