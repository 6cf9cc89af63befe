// REN and RENAME: every entry matching the first name gets the name the
// second one makes of it, in the same directory.
#include <string>

#include "shell/commands/append_suspension.h"
#include "shell/commands/file_commands.h"
#include "shell/files/file_name_parts.h"
#include "shell/files/file_names.h"
#include "shell/messages/catalogue.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id too_many_parameters = 8;
constexpr message_id file_not_found = 13;
constexpr message_id parameter_missing = 14;
constexpr message_id syntax_error = 30;
// Files of every kind and directories, not the volume label.
constexpr uint8_t rename_mask = 0x37;

}  // namespace

int ren_command(shell_state& sh, std::string& args) {
    auto words = parse_arguments(sh, args, {});
    if (!words) return 1;
    // Lives until the function returns, so it spans the search and the renames on every path
    // below.
    append_suspension append(sh.machine.mux());
    if (words->size() < 2) {
        print_error(sh, parameter_missing);
        return 1;
    }
    if (words->size() > 2) {
        print_error(sh, too_many_parameters, {args});
        return 1;
    }
    const std::string& old_pattern = (*words)[0];
    const std::string& new_word = (*words)[1];
    find_record found;
    if (find_first(sh, old_pattern, found, rename_mask) != 0) {
        print_error(sh, file_not_found, {old_pattern});
        return 0;
    }
    // The search is open from here on, so each way out below closes it before returning.
    auto old_parts = split_name(old_pattern);
    auto new_parts = split_name(new_word);
    // The new word may hold a name and extension only: "REN C:\A.TXT D:\B.TXT" is refused, because
    // drive and directory are taken from the first word.
    if (!old_parts || !new_parts || !new_parts->drive.empty() || !new_parts->directory.empty()) {
        print_error(sh, syntax_error, {new_word});
        find_close(sh, found);
        return 1;
    }
    const std::string new_pattern =
        merge_name(old_parts->drive, old_parts->directory, new_parts->base, new_parts->extension);
    int result = 0;
    do {
        const std::string new_name = wildcard_fill(new_pattern, found.name);
        // found.name goes in whole as the base with an empty extension, as it needs no splitting
        // here.
        const std::string old_name =
            merge_name(old_parts->drive, old_parts->directory, found.name, "");
        uint16_t error = 0;
        // An empty filled name is never handed to rename_file; it is reported with error code 0.
        // The first failure ends the loop, and entries renamed before it keep their new names.
        if (new_name.empty() || rename_file(sh, old_name, new_name, &error) != 0) {
            print_error(sh, dos_error_message(new_name.empty() ? 0 : error), {"rename"});
            result = 2;
            break;
        }
    } while (find_next(sh, found) == 0);
    find_close(sh, found);
    return result;
}

}  // namespace shell
