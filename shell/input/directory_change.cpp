/*
 * Builds the full path of the current drive's directory, and prints the messages itself when
 * neither directory call answers.
 */
#include "shell/input/directory_change.h"

#include <string>

#include "shell/messages/formatter.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id out_of_memory = 17;
constexpr message_id drive_not_ready = 80;

}  // namespace

std::optional<std::string> current_drive_directory(shell_state& sh) {
    platform::file_system& fs = sh.files();
    const char drive = char('A' + fs.current_drive());
    platform::dos_result<std::string> directory = fs.lfn_current_directory(0);
    if (!directory.ok()) directory = fs.current_directory(0);
    if (!directory.ok()) {
        print_error(sh, drive_not_ready, {drive});
        print_error(sh, out_of_memory);
        return std::nullopt;
    }
    // DOS leaves out the drive and the leading backslash, so DOS becomes C:\DOS and the empty root
    // becomes C:\.
    return format_to_text("%c:\\", {drive}) + directory.value;
}

}  // namespace shell
