// ALIAS [name=[value]]: lists, sets or removes aliases.
#include "shell/input/context_commands.h"
#include "shell/input/context_segment.h"
#include "shell/messages/formatter.h"
#include "shell/state/country_info.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id syntax_error = 31;
constexpr message_id invalid_alias_name = 86;

void list_aliases(shell_state& sh) {
    env_for_each(sh, sh.context_segment, [&](uint16_t segment, uint16_t offset) {
        // Entries that start with a space or a lower byte are left out of the list.
        if (sh.mem().read8(segment, offset) > ' ')
            print_formatted(sh, 1, "%Fs\n", {env_entry_text(sh, segment, offset)});
        return 0;
    });
}

}  // namespace

int alias_command(shell_state& sh, std::string& args) {
    size_t pos = 0;
    if (scan_leading_options(sh, args, pos, nullptr) != 0) return 1;
    std::string_view text = std::string_view(args).substr(pos);
    if (text.empty()) {
        list_aliases(sh);
        return 0;
    }
    // The first sign splits the text, so A=B=C names A with the value B=C. A name without a sign
    // does not show that alias; it is a syntax error.
    const size_t equals = text.find('=');
    if (equals == 0 || equals == std::string_view::npos) {
        print_error(sh, syntax_error);
        return 1;
    }
    std::string name(text.substr(0, equals));
    while (!name.empty() && is_blank(uint8_t(name.back()))) name.pop_back();
    // Blanks alone before the sign get past the test above, as the sign is then not at position 0.
    if (name.empty()) {
        print_error(sh, syntax_error);
        return 1;
    }
    for (char c : name) {
        if (!name_character(sh, uint8_t(c))) {
            print_error(sh, invalid_alias_name, {name});
            return 1;
        }
    }
    // Done after the check, so the error shows the name as typed; from here on ls and LS are the
    // same alias.
    for (char& c : name) c = char(nls_filename_upcase(sh, uint8_t(c)));
    std::string_view value = text.substr(equals + 1);
    while (!value.empty() && is_blank(uint8_t(value.front()))) value.remove_prefix(1);
    while (!value.empty() && is_blank(uint8_t(value.back()))) value.remove_suffix(1);
    // A value of blanks alone is empty by now, so "LS=  " removes the alias just as "LS=" does.
    return context_set(sh, context_tag::aliases, name,
                       value.empty() ? std::nullopt : std::optional<std::string_view>(value));
}

}  // namespace shell
