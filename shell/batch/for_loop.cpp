// FOR does not loop by itself: it pushes a context holding the template,
// the variable and the items, and the batch reader asks it for one
// substituted command line after another, as it reads the lines of a file.
// So nested loops, CALL and IF inside the command all take the ordinary
// path of a batch line.
#include "shell/batch/for_loop.h"

#include <memory>
#include <new>

#include "shell/batch/batch_context.h"
#include "shell/batch/batch_engine.h"
#include "shell/batch/expansion.h"
#include "shell/files/file_names.h"
#include "shell/messages/catalogue.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id no_memory = 17;
constexpr message_id line_too_long = 35;
// The longest generated line the main loop's line buffer holds.
constexpr size_t generated_line_limit = 256;

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A delimiter of the FOR syntax; the end of the text counts as one.
bool delimiter_at(std::string_view text, size_t pos) {
    return pos >= text.size() || is_delimiter(uint8_t(text[pos]));
}

bool has_wildcard(std::string_view item) {
    return item.find_first_of("?*") != std::string_view::npos;
}

// The directory part of a wildcard item as it was written, up to its last
// ":", "\" or "/".
std::string directory_prefix(std::string_view item) {
    size_t cut = item.find_last_of(":\\/");
    return cut == std::string_view::npos ? std::string() : std::string(item.substr(0, cut + 1));
}

// Every occurrence of the variable, byte for byte, replaced by the item.
std::string substitute(std::string_view text, std::string_view variable,
                       std::string_view replacement) {
    std::string out;
    for (size_t pos = 0;;) {
        size_t at = text.find(variable, pos);
        if (at == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, at - pos));
        out.append(replacement);
        pos = at + variable.size();
    }
}

// Starts the search of a wildcard item: with LFNFOR on through the
// long-name aware layer, else with the plain DOS search. Ordinary files
// only: no directories, no hidden or system files.
bool first_match(shell_state& sh, std::string_view pattern, find_record& record) {
    if (sh.lfnfor_flag) return find_first(sh, pattern, record, 0) == 0;
    if (sh.files().find_first(pattern, 0, record.dos) != 0) return false;
    record.name = record.dos.name;
    return true;
}

// The search goes on the way it started.
bool next_match(shell_state& sh, find_record& record) {
    if (record.long_search) return find_next(sh, record) == 0;
    if (sh.files().find_next(record.dos) != 0) return false;
    record.name = record.dos.name;
    return true;
}

void end_search(shell_state& sh, batch_context& c) {
    find_close(sh, *c.find_block);
    c.find_block.reset();
}

}  // namespace

for_syntax parse_for(std::string_view text) {
    for_syntax s;
    size_t pos = 0;
    if (text.empty() || text[0] != '%') {
        s.result = 1;
        return s;
    }
    while (pos < text.size() && text[pos] == '%') ++pos;
    if (pos >= text.size() || !is_ascii_letter(text[pos]) || !delimiter_at(text, pos + 1)) {
        s.result = 1;
        return s;
    }
    s.variable_start = 0;
    s.variable_end = pos + 1;
    pos = skip_delimiters(text, pos + 1);
    if (!match_keyword(text, pos, "IN")) {
        s.result = 2;
        return s;
    }
    if (pos >= text.size() || text[pos] != '(') {
        s.result = 3;
        return s;
    }
    s.set_start = ++pos;
    bool quoted = false;
    for (;; ++pos) {
        if (pos >= text.size() || text[pos] == '\0') {
            s.result = 3;
            return s;
        }
        if (text[pos] == '"')
            quoted = !quoted;
        else if (!quoted && text[pos] == ')' && delimiter_at(text, pos + 1))
            break;
    }
    s.set_end = pos;
    pos = skip_delimiters(text, pos + 1);
    if (!match_keyword(text, pos, "DO")) {
        s.result = 4;
        return s;
    }
    if (pos >= text.size() || text[pos] == '\0') {
        s.result = 5;
        return s;
    }
    s.command_start = pos;
    return s;
}

int start_for_loop(shell_state& sh, std::string_view variable, std::string_view set,
                   std::string_view command) {
    std::string items;
    if (!expand_variables(sh, set, items)) {
        print_error(sh, line_too_long);
        return 1;
    }
    batch_context* c = push_batch_context(sh);
    if (!c) return 1;
    c->for_template = std::string(command.substr(0, command.find('\0')));
    c->for_variable = std::string(variable);
    c->arguments = split_arguments(sh, items);
    c->shift_offset = 1;
    return 0;
}

bool intercept_for(shell_state& sh, std::string_view line) {
    size_t pos = 0;
    if (!match_keyword(line, pos, "FOR")) return false;
    std::string_view text = line.substr(pos);
    for_syntax s = parse_for(text);
    if (s.result != 0) return false;
    start_for_loop(sh, text.substr(s.variable_start, s.variable_end - s.variable_start),
                   text.substr(s.set_start, s.set_end - s.set_start), text.substr(s.command_start));
    return true;
}

bool next_for_line(shell_state& sh, std::string& line) {
    for (;;) {
        batch_context& c = *sh.current_batch;
        if (check_ctrl_break(sh, break_mode::for_step) ||
            c.shift_offset > int(c.arguments.size())) {
            leave_batch_context(sh);
            return false;
        }
        std::string item = get_batch_parameter(&c, 0).value_or("");
        std::string replacement;
        if (!c.find_block) {
            if (!has_wildcard(item)) {
                replacement = item;
                ++c.shift_offset;
            } else {
                c.find_block.reset(new (std::nothrow) find_record());
                if (!c.find_block) {
                    print_error(sh, no_memory);
                    leave_batch_context(sh);
                    return false;
                }
                if (!first_match(sh, item, *c.find_block)) {
                    end_search(sh, c);
                    ++c.shift_offset;
                    continue;
                }
                // The item keeps only its directory, as written, for the
                // names the search goes on to find.
                item = directory_prefix(item);
                if (c.shift_offset >= 1) c.arguments[size_t(c.shift_offset - 1)] = item;
                replacement = item + c.find_block->name;
            }
        } else if (!next_match(sh, *c.find_block)) {
            end_search(sh, c);
            ++c.shift_offset;
            continue;
        } else {
            replacement = item + c.find_block->name;
        }
        line = substitute(*c.for_template, *c.for_variable, replacement);
        if (line.size() > generated_line_limit) {
            print_error(sh, line_too_long);
            continue;
        }
        return true;
    }
}

}  // namespace shell
