#include <cstdint>

#include "platform/interrupt_vectors.h"
#include "shell/batch/flow_commands.h"
#include "shell/files/file_names.h"
#include "shell/messages/catalogue.h"
#include "shell/state/lexical.h"
#include "shell/state/line_runner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id syntax_error = 31;
constexpr message_id exist_without_name = 67;
constexpr message_id errorlevel_without_number = 68;
constexpr message_id no_command = 70;
// Read-only, hidden, system and archive: files of every kind, but no
// directories and no volume labels.
constexpr uint8_t any_file = 0x27;

// While IF EXIST looks, a drive that is not ready fails the search instead
// of asking the user.
class fail_critical_errors : public platform::interrupt_handler {
  public:
    void call(platform::registers& r) override {
        r.set_al(uint8_t(platform::critical_action::fail));
    }
};

class critical_errors_failed {
  public:
    explicit critical_errors_failed(platform::interrupt_vectors& v)
        : vectors_(v), previous_(v.get(platform::vector::critical_error)) {
        vectors_.set(platform::vector::critical_error, &handler_);
    }
    ~critical_errors_failed() { vectors_.set(platform::vector::critical_error, previous_); }
    critical_errors_failed(const critical_errors_failed&) = delete;
    critical_errors_failed& operator=(const critical_errors_failed&) = delete;

  private:
    platform::interrupt_vectors& vectors_;
    platform::interrupt_handler* previous_;
    fail_critical_errors handler_;
};

bool file_exists(shell_state& sh, std::string_view name) {
    critical_errors_failed guard(sh.machine.vectors());
    find_record record;
    bool found = find_first(sh, name, record, any_file) == 0;
    find_close(sh, record);
    return found;
}

bool ends_word(std::string_view text, size_t pos) {
    return pos >= text.size() || text[pos] == '\0' || is_delimiter(uint8_t(text[pos]));
}

// The position of the first "==" outside double quotes, or npos.
size_t comparison_at(std::string_view text, size_t pos) {
    bool quoted = false;
    for (; pos + 1 < text.size() && text[pos] != '\0'; ++pos) {
        if (text[pos] == '"')
            quoted = !quoted;
        else if (!quoted && text[pos] == '=' && text[pos + 1] == '=')
            return pos;
    }
    return std::string_view::npos;
}

bool same_text(std::string_view a, std::string_view b, bool ignore_case) {
    if (a.size() != b.size()) return false;
    auto fold = [&](char c) { return (ignore_case && c >= 'a' && c <= 'z') ? char(c - 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

}  // namespace

// IF [/I] [NOT] EXIST name | ERRORLEVEL n | string1==string2 command.
// Syntax errors are reported and the command is simply not run.
int if_command(shell_state& sh, std::string& args) {
    std::string_view text(args);
    text = text.substr(0, text.find('\0'));
    size_t pos = skip_delimiters(text);
    const bool ignore_case = match_keyword(text, pos, "/I");
    const bool negate = match_keyword(text, pos, "NOT");

    bool condition = false;
    if (match_keyword(text, pos, "EXIST")) {
        if (pos >= text.size()) {
            print_error(sh, exist_without_name);
            return 0;
        }
        // Double quotes keep a name with blanks together and stay in it.
        size_t end = word_end(sh, text, pos);
        condition = file_exists(sh, text.substr(pos, end - pos));
        pos = end;
    } else if (match_keyword(text, pos, "ERRORLEVEL")) {
        if (pos >= text.size()) {
            print_error(sh, errorlevel_without_number);
            return 0;
        }
        uint16_t value = 0;
        for (; !ends_word(text, pos); ++pos)
            value = uint16_t(value * 10 + (uint8_t(text[pos]) - 48));
        condition = (value % 256) <= sh.errorlevel;
    } else {
        size_t equals = comparison_at(text, pos);
        if (equals == std::string_view::npos) {
            print_error(sh, syntax_error);
            return 0;
        }
        size_t end1 = equals;
        while (end1 > pos && is_delimiter(uint8_t(text[end1 - 1]))) --end1;
        std::string_view first = text.substr(pos, end1 - pos);
        size_t start2 = skip_delimiters(text, equals + 2);
        size_t end2 = start2;
        for (bool quoted = false; end2 < text.size(); ++end2) {
            char c = text[end2];
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && is_delimiter(uint8_t(c)))
                break;
        }
        condition = same_text(first, text.substr(start2, end2 - start2), ignore_case);
        pos = end2;
    }
    if (negate) condition = !condition;
    if (!condition) return 0;

    pos = skip_delimiters(text, pos);
    if (pos >= text.size()) {
        print_error(sh, no_command);
        return 0;
    }
    // The redirections of the IF line were applied to IF itself.
    std::string command(text.substr(pos));
    execute_line(sh, command, 0);
    return 0;
}

}  // namespace shell
