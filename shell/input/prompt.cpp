/*
 * Turns the PROMPT variable, or a default, into the text shown before a command line, and sets
 * that variable. Variables in the text are expanded first and the $ codes read afterwards, so
 * codes that come out of a variable count too. Output is gathered in one string and printed at the
 * end, except for the current directory, which is printed directly. Setting the variable checks no
 * codes; they are read anew at each prompt.
 */
#include "shell/input/prompt.h"

#include "shell/batch/expansion.h"
#include "shell/input/context_segment.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/nls/national_formats.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"
#include "shell/state/version.h"

namespace shell {

namespace {

constexpr message_id line_too_long = 35;
constexpr std::string_view default_prompt = "$P$G";

// The root's backslash is printed here and the directory after it, so if both calls fail the drive
// and "\" still show. The long name is tried first.
void print_current_directory(shell_state& sh) {
    platform::file_system& fs = sh.files();
    uint8_t drive = fs.current_drive();
    print_formatted(sh, 1, "%c:\\", {char('A' + drive)});
    platform::dos_result<std::string> dir = fs.lfn_current_directory(0);
    if (!dir.ok()) dir = fs.current_directory(0);
    if (dir.ok()) print_text(sh, 1, dir.value);
}

}  // namespace

void print_prompt(shell_state& sh) {
    std::string name = "PROMPT";
    const std::string* value = env_get(sh, name);
    std::string text = value ? *value : std::string(default_prompt);
    std::string expanded;
    // Expansion writes to a string of its own, so when it fails the unexpanded text is still there
    // to give a prompt.
    if (expand_variables(sh, text, expanded)) {
        text = expanded;
    } else {
        print_error(sh, line_too_long);
    }
    std::string out;
    auto flush = [&] {
        print_text(sh, 1, out);
        out.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '$') {
            out += c;  // a line feed comes out as CR LF
            continue;
        }
        if (++i >= text.size()) break;
        char code = text[i];
        if (code >= 'a' && code <= 'z') code = char(code - 32);
        switch (code) {
            case '$':
                out += '$';
                break;
            case 'A':
                out += '&';
                break;
            case 'B':
                out += '|';
                break;
            case 'C':
                out += '(';
                break;
            case 'D':
                if (auto today = current_date_text(sh)) out += *today;
                break;
            case 'E':
                out += '\x1B';
                break;
            case 'F':
                out += ')';
                break;
            case 'G':
                out += '>';
                break;
            case 'H':
                out += '\b';
                break;
            case 'L':
                out += '<';
                break;
            case 'N':
                out += char('A' + sh.files().current_drive());
                break;
            case 'P':
                // What is gathered must go out before the directory: without this, "[$P]" on C:
                // would begin with "C:\" and end with "[]".
                flush();
                print_current_directory(sh);
                break;
            case 'Q':
                out += '=';
                break;
            case 'S':
                out += ' ';
                break;
            case 'T':
                if (auto now = current_time_text(sh)) out += *now;
                break;
            case 'V':
                out += format_to_text("%s v%s", {product_name, product_version});
                break;
            case '_':
                out += '\n';
                break;
            case '+':
                // One plus sign for each directory on the stack: three give "+++", an empty stack
                // gives nothing.
                out.append(context_item_count(sh, context_tag::directory_stack), '+');
                break;
            default:
                break;  // unknown codes print nothing
        }
    }
    flush();
}

// A leading "=" and the delimiters after it are skipped, so "=$P$G" stores "$P$G". An empty text
// is passed on as no value at all, not as an empty string.
int prompt_command(shell_state& sh, std::string& args) {
    size_t pos = 0;
    if (!args.empty() && args[0] == '=') pos = skip_delimiters(args, 1);
    std::string_view value = std::string_view(args).substr(pos);
    return env_set(sh, "PROMPT", value.empty() ? opt_text() : opt_text(value));
}

}  // namespace shell
