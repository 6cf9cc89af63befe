/*
 * Decides who runs a simple command line. The name is cut off the front and offered to a resident
 * extension, which may run the command, decline it or rewrite it; then the internal table is
 * searched, and a name found in neither place goes to the external program path. Extension and
 * shell share one fixed-layout record, filled before the offer and read back after it. Internal
 * commands work on the possibly rewritten line, external ones on the line as it came in.
 */
#include "shell/core/dispatch.h"

#include <algorithm>

#include "shell/commands/command_table.h"
#include "shell/core/run_external.h"
#include "shell/messages/catalogue.h"
#include "shell/state/country_info.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id line_too_long = 35;
constexpr message_id syntax_error = 31;
// The record stores the line's length in one byte, so 255 is the most it can carry.
constexpr size_t dispatch_line_limit = 255;

// What may follow a command name, by the row's flags. The argument text
// starts at the returned position; none refuses the line.
std::optional<size_t> argument_start(shell_state& sh, const command_entry& row,
                                     std::string_view line, size_t after_name) {
    // The follower is left in the arguments: "ECHO.x" hands over ".x", whatever the character is.
    if (row.flags & flag_any_follower) return after_name;
    if (after_name >= line.size()) return after_name;
    char c = line[after_name];
    // Lets "CD\DOS" and "CD.." work without a blank; the character stays part of the argument.
    if ((row.flags & flag_path_follower) && (c == '\\' || c == '.' || c == ':')) return after_name;
    if (c == switch_character(sh)) return after_name;
    if (is_delimiter(uint8_t(c))) return skip_delimiters(line, after_name);
    return std::nullopt;
}

}  // namespace

namespace {

// The exchange record's layout.
constexpr size_t line_capacity_at = 0;
constexpr size_t line_length_at = 1;
constexpr size_t line_at = 2;
// The line fills bytes 2 to 256 at most, which makes 257 the first byte behind it. It must still
// be 0 when the extension is done.
constexpr size_t line_guard_at = 2 + 255;
constexpr size_t name_capacity_at = 258;
constexpr size_t name_length_at = 259;
constexpr size_t name_at = 260;
constexpr size_t name_field = 255;
constexpr int max_exchanges = 32;
constexpr int abort_damaged_record = 5;

// Line and name must each fit in 255 bytes. The dispatcher's length check and the limits in
// read_record see to that.
void fill_record(platform::installable_command_record& r, std::string_view line,
                 std::string_view name) {
    r.fill(0);
    r[line_capacity_at] = 0xFF;
    r[line_length_at] = uint8_t(line.size());
    std::copy(line.begin(), line.end(), r.begin() + line_at);
    r[line_at + line.size()] = 0x0D;
    // Has to follow the carriage return: for a line of 255 characters that CR lands on byte 2 +
    // 255 = 257, the guard itself, and would later pass for damage.
    r[line_guard_at] = 0;
    r[name_capacity_at] = 0xFF;
    r[name_length_at] = uint8_t(name.size());
    std::fill(r.begin() + name_at, r.end(), uint8_t(' '));
    std::copy(name.begin(), name.end(), r.begin() + name_at);
}

// Reads the name and line back as an extension left them.
void read_record(const platform::installable_command_record& r, std::string& line,
                 std::string& name) {
    size_t n = std::min<size_t>(r[name_length_at], name_field);
    name.assign(r.begin() + name_at, r.begin() + long(name_at + n));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t len = std::min<size_t>(r[line_length_at], 0xFF);
    line.assign(r.begin() + line_at, r.begin() + long(line_at + len));
    line = line.substr(0, line.find('\r'));
}

enum class exchange { ran, not_claimed, rewritten };

// Offers the command to a resident extension (INT 2Fh AX=AE00h/AE01h).
exchange offer_to_extension(shell_state& sh, std::string& line, std::string& name) {
    platform::installable_command_extension* ext = sh.machine.mux().installable_commands;
    if (!ext) return exchange::not_claimed;
    platform::installable_command_record r;
    fill_record(r, line, name);
    exchange result = exchange::not_claimed;
    if (ext->query(r) == 0xFF) {
        ext->execute(r);
        // An extension that ran the command sets the name length to 0. Any other length means the
        // record now holds a new command to look up.
        result = r[name_length_at] == 0 ? exchange::ran : exchange::rewritten;
    }
    // Tested before anything is read back, and also when the command has already run: a changed
    // capacity byte or guard aborts the shell.
    if (r[line_capacity_at] != 0xFF || r[line_guard_at] != 0)
        throw shell_abort{abort_damaged_record};
    if (result == exchange::ran) {
        nls_invalidate(sh);
        return result;
    }
    // Read back even when the query declined, so changes it made to the record still reach the
    // table search.
    read_record(r, line, name);
    return result;
}

}  // namespace

void dispatch_command(shell_state& sh, std::string_view input) {
    size_t start = skip_delimiters(input);
    std::string_view given = input.substr(start);
    given = given.substr(0, given.find('\0'));
    if (given.size() > dispatch_line_limit) {
        print_error(sh, line_too_long);
        return;
    }
    if (given.empty()) return;
    std::string line(given);

    // The command name: name characters up to a quote; a name glued to a
    // quote is always external.
    std::string name;
    size_t pos = 0;
    while (pos < line.size() && line[pos] != '"' && name_character(sh, uint8_t(line[pos]))) {
        char c = line[pos++];
        name += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    }
    // An empty name skips the loop below, extension included, and goes straight to the external
    // path.
    if (pos < line.size() && line[pos] == '"') name.clear();

    // The limit stops an extension that keeps rewriting the line into names nobody knows.
    for (int round = 0; !name.empty() && round < max_exchanges; ++round) {
        exchange e = offer_to_extension(sh, line, name);
        if (e == exchange::ran) return;
        if (const command_entry* row = find_command(name)) {
            // After a rewrite, name and line come from separate fields and the name may be the
            // longer one; the minimum keeps the position inside the line.
            size_t after_name = std::min(name.size(), line.size());
            auto args_at = argument_start(sh, *row, line, after_name);
            if (!args_at) {
                print_error(sh, syntax_error);
                return;
            }
            sh.current_help_id = row->help;
            std::string args = line.substr(*args_at);
            // Only a "/?" at the very front of the arguments asks for help; further back it is
            // left to the handler.
            size_t look = skip_delimiters(args);
            if (args.compare(look, 2, "/?") == 0) {
                print_help(sh, row->help);
                return;
            }
            row->handler(sh, args);
            return;
        }
        // A rewritten name that is not in the table goes round again to be offered anew; a
        // declined one is external.
        if (e == exchange::not_claimed) break;
    }

    // External: the first word of the line as it was handed in, unquoted,
    // and the rest from the character that ended it.
    size_t end = word_end(sh, given, 0);
    std::string program = copy_unquoted(given, 0, end);
    std::string args(given.substr(end));
    run_external(sh, program, args);
}

}  // namespace shell
