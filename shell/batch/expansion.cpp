/*
 * Expands percent references in one left-to-right pass that appends to the output and never
 * rescans substituted text. Digits go to the nearest batch file's parameters; names go to the
 * environment first, then to the built-in keywords. A false result can leave a partly built line
 * in the output.
 */
#include "shell/batch/expansion.h"

#include "shell/batch/batch_context.h"
#include "shell/messages/catalogue.h"
#include "shell/state/country_info.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id drive_not_ready = 80;
constexpr size_t literal_limit = 254;     // characters before a literal is stored
constexpr size_t substitution_end = 255;  // a substitution must end below this

}  // namespace

std::optional<std::string> current_directory_text(shell_state& sh) {
    platform::file_system& fs = sh.files();
    uint8_t drive = fs.current_drive();
    platform::dos_result<std::string> dir;
    if (sh.lfn_enabled) dir = fs.lfn_current_directory(0);
    // The plain DOS call serves both when long names are off and when the long-name call fails.
    if (!sh.lfn_enabled || !dir.ok()) dir = fs.current_directory(0);
    if (!dir.ok()) {
        print_error(sh, drive_not_ready, {char('A' + drive)});
        return std::nullopt;
    }
    std::string text(1, char('A' + drive));
    text += ":\\";
    text += dir.value;
    return text;
}

bool expand_variables(shell_state& sh, std::string_view source, std::string& out) {
    out.clear();
    source = source.substr(0, source.find('\0'));
    auto literal = [&](char c) {
        if (out.size() >= literal_limit) return false;
        out += c;
        return true;
    };
    auto substitute = [&](std::string_view text) {
        // The text goes in whole or not at all: after 250 characters, 4 more fit (254), but 5 are
        // refused.
        if (out.size() + text.size() >= substitution_end) return false;
        out += text;
        return true;
    };
    for (size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        if (c != '%') {
            // The plain text up to the next percent sign at once, as far as
            // literals may go.
            size_t end = source.find('%', i);
            if (end == std::string_view::npos) end = source.size();
            // ERRORLEVEL skips the length check, so 253 characters plus "255" make 256; without
            // this test the unsigned subtraction would wrap to a huge room.
            const size_t room = out.size() < literal_limit ? literal_limit - out.size() : 0;
            if (end - i > room) {
                out.append(source.substr(i, room));
                return false;
            }
            out.append(source.substr(i, end - i));
            // The loop's ++i then lands on the percent sign, or on the end of the source.
            i = end - 1;
            continue;
        }
        if (i + 1 >= source.size()) {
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
            // No batch file is running, so "%1" stays as typed. Inside one, a missing parameter is
            // an empty string and the reference disappears.
            if (!value) {
                if (!literal('%')) return false;  // the digit follows as it stands
                continue;
            }
            if (!substitute(*value)) return false;
            ++i;
            continue;
        }
        size_t close = source.find('%', i + 1);
        // A percent sign without a partner is kept, and the text after it is copied as ordinary
        // characters.
        if (close == std::string_view::npos) {
            if (!literal('%')) return false;
            continue;
        }
        std::string name(source.substr(i + 1, close - i - 1));
        i = close;
        auto is_keyword = [&](std::string_view keyword) {
            size_t pos = 0;
            return match_keyword(name, pos, keyword);
        };
        // The environment is asked first, so a variable named CD hides the built-in one. A name
        // that matches nothing adds nothing to the line.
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

}  // namespace shell
