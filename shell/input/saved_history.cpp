#include "shell/input/saved_history.h"

#include <algorithm>
#include <utility>

#include "platform/history_file.h"
#include "shell/input/context_segment.h"
#include "shell/messages/formatter.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id history_file_unreadable = 258;
constexpr message_id history_file_unwritable = 259;
// The longest line the editor takes (its 256-byte buffer less two).
constexpr size_t longest_line = 254;
// What the context segment can hold of it; older lines would only be
// evicted again.
constexpr size_t lines_loaded = 128;
constexpr size_t lines_kept = 1000;

const std::string& file_name(shell_state& sh) {
    return sh.machine.settings().history_file;
}

}  // namespace

void load_saved_history(shell_state& sh) {
    if (file_name(sh).empty() || !sh.context_segment) return;
    const platform::history_file_contents saved = platform::read_history_file(
        file_name(sh), sh.machine.con().active_code_page(), longest_line);
    if (saved.unreadable) print_error(sh, history_file_unreadable);
    const size_t first = saved.lines.size() > lines_loaded ? saved.lines.size() - lines_loaded : 0;
    for (size_t i = first; i < saved.lines.size(); ++i) history_add(sh, saved.lines[i]);
}

void note_history_line(shell_state& sh, std::string_view line) {
    // Only lines the history took: none before the context segment exists.
    if (file_name(sh).empty() || !sh.context_segment) return;
    sh.history_session_lines.emplace_back(line);
    save_history(sh);
}

void save_history(shell_state& sh) {
    if (file_name(sh).empty() || sh.history_session_lines.empty()) return;
    const platform::code_page& cp = sh.machine.con().active_code_page();
    platform::history_file_contents saved =
        platform::read_history_file(file_name(sh), cp, longest_line);
    std::vector<std::string>& lines = saved.lines;
    lines.insert(lines.end(), sh.history_session_lines.begin(), sh.history_session_lines.end());
    if (lines.size() > lines_kept) lines.erase(lines.begin(), lines.end() - long(lines_kept));
    // An unreadable file is not replaced by one that lacks what it held.
    if (saved.unreadable || !platform::write_history_file(file_name(sh), lines, cp)) {
        if (!std::exchange(sh.history_write_failure_said, true))
            print_error(sh, history_file_unwritable);
        return;
    }
    sh.history_session_lines.clear();
}

}  // namespace shell
