#include "shell/commands/settings_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id path_value = 140;
constexpr message_id no_search_path = 141;

}  // namespace

// PATH gets the text right behind its name, so "PATH;" and "PATH=C:\DOS"
// reach it whole: a ";" anywhere means a new value, even an empty one.
int path_command(shell_state& sh, std::string& args) {
    std::string_view text = std::string_view(args).substr(0, args.find('\0'));
    const size_t start = skip_delimiters(text);
    if (start >= text.size() && text.find(';') == std::string_view::npos) {
        std::string name = "PATH";
        if (const std::string* value = env_get(sh, name))
            print_message(sh, path_value, {*value});
        else
            print_message(sh, no_search_path);
        return 0;
    }
    std::string_view value = text.substr(std::min(start, text.size()));
    while (!value.empty() && is_delimiter(uint8_t(value.back()))) value.remove_suffix(1);
    env_set(sh, "PATH", value.empty() ? opt_text() : opt_text(value));
    return 0;
}

}  // namespace shell
