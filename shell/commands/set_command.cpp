/*
 * Lists, looks up and stores environment variables. Leading options are gathered first, and the
 * text behind them picks the action: nothing lists the variables, text without a usable "=" is
 * looked up as a name, and the rest is split into name and value. Before it is stored, the value
 * can be replaced by a typed line, then by the first output line of a command, and then put in
 * upper case, in that order.
 */
#include <span>

#include "shell/commands/settings_commands.h"
#include "shell/files/temp_files.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/state/country_info.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/line_runner.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_option = 1;
constexpr message_id variable_not_found = 25;
constexpr size_t answer_capacity = 255;
constexpr size_t output_capacity = 254;

struct set_switches {
    int keep_case = 0;
    int upcase_value = 0;
    int prompt = 0;
    int execute = 0;
};

// SET /P: the value is a line the user types on standard input.
std::optional<std::string> read_answer(shell_state& sh) {
    // One read takes at most 255 bytes, so the value can't be longer than that.
    std::array<uint8_t, answer_capacity> buf{};
    auto got = sh.files().read(0, buf);
    // The break check comes first, so a line interrupted by Ctrl-Break is dropped even if the read
    // succeeded. Zero bytes read is no failure: it gives an empty answer.
    if (check_ctrl_break(sh, break_mode::command) || !got.ok()) return std::nullopt;
    std::string answer(reinterpret_cast<const char*>(buf.data()), got.value);
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == '\n')) answer.pop_back();
    return answer;
}

// SET /E: the first line a command line writes to standard output.
std::optional<std::string> first_output_line(shell_state& sh, const std::string& command) {
    auto file = temp_file_name(sh);
    if (!file) return std::nullopt;
    // For the command "VER" and a temporary file T the line becomes "VER>T". The redirection goes
    // last, behind the command's own arguments.
    std::string line = command + ">" + *file;
    execute_line(sh, line, 1);
    platform::file_system& fs = sh.files();
    auto opened = fs.open(*file, platform::open_access::read);
    if (!opened.ok()) {
        remove_temp_file(sh, *file);
        return std::nullopt;
    }
    std::array<uint8_t, output_capacity> buf{};
    auto got = fs.read(opened.value, buf);
    fs.close(opened.value);
    remove_temp_file(sh, *file);
    // A failed read yields an empty text, not nullopt, so only a missing file name or a failed
    // open makes SET give up.
    std::string text(reinterpret_cast<const char*>(buf.data()), got.ok() ? got.value : 0);
    // Without a line feed, find returns npos and the whole text stays. "one\r\ntwo" is cut to
    // "one\r" here and to "one" by the next step.
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r')) text.pop_back();
    return text;
}

// True for an empty string as well, which is how "SET X=" comes to pass no value.
bool only_blanks(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t') return false;
    return true;
}

}  // namespace

int set_command(shell_state& sh, std::string& args) {
    set_switches sw;
    bool report = false;
    size_t pos = 0;
    int r = scan_leading_options(
        sh, args, pos,
        [&](std::string& name, char letter, int sign, const std::optional<std::string>& value) {
            switch (letter) {
                case 'C':
                    return set_boolean_option(sh, name, sign, value, sw.keep_case, true);
                case 'U':
                    return set_boolean_option(sh, name, sign, value, sw.upcase_value, true);
                case 'P':
                    return set_boolean_option(sh, name, sign, value, sw.prompt, true);
                case 'E':
                    return set_boolean_option(sh, name, sign, value, sw.execute, true);
                case 'I':
                    report = true;
                    return option_result::error;  // stops the scan; SET ends after the report
                default:
                    print_error(sh, invalid_option, {name});
                    return option_result::error;
            }
        });
    // Must be tested before the scan's result, since /I ends the scan with the same error code as
    // a bad option.
    if (report) {
        env_report_size(sh);
        return 1;
    }
    if (r != 0 && r != option_result::not_an_option) return 1;

    std::string_view rest = std::string_view(args).substr(pos);
    if (rest.empty()) {
        env_for_each(sh, 0, [&](uint16_t seg, uint16_t off) {
            print_text(sh, 1, env_entry_text(sh, seg, off));
            print_text(sh, 1, "\n");
            return 0;
        });
        return 0;
    }
    size_t eq = rest.find('=');
    // With "=" in first place there is no name to set, so the whole text, "=" included, is looked
    // up instead.
    if (eq == std::string_view::npos || eq == 0) {
        std::string name(rest);
        if (const std::string* value = env_get(sh, name)) {
            print_text(sh, 1, *value);
            print_text(sh, 1, "\n");
            return 0;
        }
        print_error(sh, variable_not_found, {name});
        return 1;
    }
    // The first "=" divides: "A=B=C" sets A to "B=C". Blanks around it stay part of the name and
    // the value.
    std::string name(rest.substr(0, eq));
    std::string value(rest.substr(eq + 1));
    if (sw.prompt) {
        // The prompt is passed as an argument of "%s", so percent signs in it are printed and not
        // taken as formats.
        print_formatted(sh, 1, "%s", {value});
        auto answer = read_answer(sh);
        if (!answer) return 3;
        value = *answer;
    }
    // With both /P and /E, the line just typed is the command that runs.
    if (sw.execute) {
        auto output = first_output_line(sh, value);
        if (!output) return 1;
        value = *output;
    }
    if (only_blanks(value)) return env_set_case(sh, sw.keep_case, name, std::nullopt);
    if (sw.upcase_value)
        for (char& c : value) c = char(nls_upcase(sh, uint8_t(c)));
    return env_set_case(sh, sw.keep_case, name, value);
}

void env_report_size(shell_state& sh) {
    uint16_t seg = env_segment(sh);
    print_formatted(sh, 1, "Size of environment segment: %u bytes; unused: %u\n",
                    {unsigned(env_resize(sh, 0, 0)), unsigned(seg ? env_free_bytes(sh, seg) : 0)});
}

}  // namespace shell
