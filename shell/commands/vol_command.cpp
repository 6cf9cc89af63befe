/*
 * Prints the volume lines of one drive by borrowing DIR's routine with options cut down to those
 * lines. An argument must be exactly a character and a colon once trailing delimiters are gone.
 */
#include <string_view>

#include "shell/commands/dir/dir_command.h"
#include "shell/commands/dir/dir_options.h"
#include "shell/messages/catalogue.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id syntax_error = 30;

}  // namespace

int vol_command(shell_state& sh, std::string& args) {
    // The volume lines alone: no pause, no trailing empty line.
    dir_options options;
    options.line_count = 0;
    options.bare = options.pause = options.subdirs = 0;
    std::string_view drive = args;
    drive = drive.substr(0, drive.find('\0'));
    while (!drive.empty() && is_delimiter(uint8_t(drive.back()))) drive.remove_suffix(1);
    // Without an argument the current drive is used.
    if (drive.empty()) return print_volume_lines(sh, options, sh.files().current_drive());
    if (drive.size() != 2 || drive[1] != ':') {
        print_error(sh, syntax_error, {drive});
        return 1;
    }
    char letter = drive[0];
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
    // Drives count from 0: "c:" becomes 'C', and 'C' - 'A' gives 2.
    return print_volume_lines(sh, options, uint8_t(letter - 'A'));
}

}  // namespace shell
