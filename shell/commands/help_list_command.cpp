/*
 * Prints the names in the command table in columns and then one message for each built-in feature.
 * The feature messages go out in number order, with the one about default swapping included only
 * when the shell's swap settings call for it.
 */
#include "shell/commands/command_table.h"
#include "shell/commands/settings_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id commands_heading = 152;
constexpr message_id features_heading = 153;
constexpr message_id feature_default_swap = 164;

}  // namespace

// "?": the internal commands, eight to a line, then the built-in features.
int help_list_command(shell_state& sh, std::string&) {
    print_message(sh, commands_heading);
    size_t column = 0;
    for (const auto& row : command_table()) {
        std::string name(row.name);
        // The eighth name closes its line unpadded. Twenty names make two full lines and one of
        // four, which the check after the loop ends; sixteen need no extra newline.
        if (++column == 8) {
            print_formatted(sh, 1, "%s\n", {name});
            column = 0;
        } else {
            print_formatted(sh, 1, "%-10s", {name});
        }
    }
    if (column != 0) print_text(sh, 1, "\n");
    print_message(sh, features_heading);
    for (message_id feature : {154, 155, 156, 157, 160, 161, 163}) print_message(sh, feature);
    if (sh.swap_next != 2 && sh.swap_default == 1) print_message(sh, feature_default_swap);
    for (message_id feature : {165, 166, 167}) print_message(sh, feature);
    print_text(sh, 1, "\n");
    return 0;
}

}  // namespace shell
