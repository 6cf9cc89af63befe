#include "shell/input/filename_completion.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "shell/files/file_names.h"
#include "shell/messages/formatter.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr uint8_t search_mask = 0x31;  // files, read-only files and directories
constexpr size_t names_per_row = 5;
constexpr size_t field_width = 14;

bool is_directory(const find_record& found) {
    return found.attribute == platform::attribute::directory;
}

std::string lower_ascii(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    return s;
}

// Calls `visit` for every match of `pattern` but "." and ".."; false when
// there was none. Without LFNFOR COMPLETE the search is the plain DOS one,
// which gives 8.3 names.
template <typename Visit>
bool for_each_match(shell_state& sh, const std::string& pattern, Visit visit) {
    const uint8_t lfn = sh.lfn_enabled;
    if (!sh.lfn_complete_flag) sh.lfn_enabled = 0;
    find_record found;
    bool any = false;
    for (int r = find_first(sh, pattern, found, search_mask); r == 0; r = find_next(sh, found)) {
        if (found.name == "." || found.name == "..") continue;
        any = true;
        if (!visit(found)) break;
    }
    find_close(sh, found);
    sh.lfn_enabled = lfn;
    return any;
}

// The names in rows of five fields; false when nothing matched.
bool list_matches(shell_state& sh, const std::string& pattern) {
    size_t on_row = 0;
    bool first = true;
    const bool any = for_each_match(sh, pattern, [&](const find_record& found) {
        if (std::exchange(first, false)) print_text(sh, 1, "\n");
        const std::string shown =
            is_directory(found) ? format_to_text("[%s]", {found.name}) : found.name;
        const bool long_name = shown.size() > field_width - 1;
        if (long_name && on_row >= 2) {
            print_text(sh, 1, "\n");
            on_row = 0;
        }
        print_formatted(sh, 1, "%-14s", {shown});
        if (long_name || ++on_row == names_per_row) {
            print_text(sh, 1, "\n");
            on_row = 0;
        }
        return check_ctrl_break(sh, break_mode::command) == 0;
    });
    if (any && sh.machine.con().cursor().first != 0) print_text(sh, 1, "\n");
    return any;
}

// Where the word to complete begins: after the last space, or, inside a
// quote still open (a long name with spaces in it), after that quote.
size_t word_start_in(const std::string& line, bool& quoted) {
    quoted = std::count(line.begin(), line.end(), '"') % 2 == 1;
    const size_t mark = line.rfind(quoted ? '"' : ' ');
    return mark == std::string::npos ? 0 : mark + 1;
}

}  // namespace

int complete_filename(shell_state& sh, std::string& line, size_t capacity, bool list_all) {
    bool quoted = false;
    const size_t word_start = word_start_in(line, quoted);
    const std::string word = line.substr(word_start);
    const bool lower_case = !line.empty() && line.back() >= 'a' && line.back() <= 'z';
    const size_t name_start =
        word.find_last_of("\\:") == std::string::npos ? 0 : word.find_last_of("\\:") + 1;
    const std::string prefix = word.substr(0, name_start);
    const bool has_dot = word.find('.', name_start) != std::string::npos;
    const std::string pattern = word + (has_dot ? "*" : "*.*");

    if (list_all) return list_matches(sh, pattern) ? 1 : 0;

    std::optional<std::string> candidate;
    bool unique = true;
    const bool found = for_each_match(sh, pattern, [&](const find_record& match) {
        std::string name = lower_case ? lower_ascii(match.name) : match.name;
        name += is_directory(match) ? '\\' : ' ';
        if (!candidate) {
            candidate = name;
            return true;
        }
        unique = false;
        size_t same = 0;
        while (same < candidate->size() && same < name.size() && (*candidate)[same] == name[same])
            ++same;
        candidate->resize(same);
        return !candidate->empty();
    });
    if (!found) return 0;
    // Long names that differ in case only where the user typed (Apple and
    // apricot after AP) have less in common than was typed: what was typed stays.
    if (candidate->size() < word.size() - name_start) return 0;
    // A file's name is followed by a space, which is no part of it.
    std::string name = *candidate;
    const bool file_done = unique && name.ends_with(' ');
    if (file_done) name.pop_back();
    std::string completed;
    if (quoted || (prefix + name).find(' ') != std::string::npos) {
        // A long name with a space is one word only inside quotes; the quote
        // stays open until a file's name is whole.
        completed = line.substr(0, quoted ? word_start - 1 : word_start) + '"' + prefix + name +
                    (file_done ? "\" " : "");
    } else {
        completed = line.substr(0, word_start) + prefix + name + (file_done ? " " : "");
    }
    if (completed.size() > capacity) {
        // Only what fits goes in; the name is then not complete.
        completed.resize(capacity);
        unique = false;
    }
    line = completed;
    return unique ? 1 : 0;
}

}  // namespace shell
