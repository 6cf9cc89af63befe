#include "shell/input/directory_change.h"

#include <string>

#include "shell/files/file_names.h"
#include "shell/input/context_segment.h"
#include "shell/messages/formatter.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id out_of_memory = 17;
constexpr message_id invalid_drive = 15;
constexpr message_id drive_not_ready = 80;
constexpr message_id change_failed = 23;

bool starts_with_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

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
    return format_to_text("%c:\\", {drive}) + directory.value;
}

int change_drive_and_directory(shell_state& sh, std::string_view word) {
    std::string name(word);
    if (attribute_query(sh, short_name(sh, name)) & attribute_query_bits::ordinary) {
        const size_t slash = name.rfind('\\');
        if (slash != std::string::npos)
            name.resize(slash + 1);
        else if (starts_with_drive(name))
            name.resize(2);
        else
            return 0;
    }
    const size_t root = starts_with_drive(name) ? 3 : 1;
    while (name.size() > root && name.back() == '\\') name.pop_back();

    last_directory_save(sh);
    if (starts_with_drive(name)) {
        const char letter = char(name[0] & ~0x20);
        const uint8_t drive = uint8_t(letter - 'A');
        sh.files().select_drive(drive);
        if (sh.files().current_drive() != drive) {
            print_error(sh, invalid_drive, {letter});
            return 1;
        }
        if (name.size() == 2) return 0;
    }
    if (change_directory(sh, name) != 0) {
        print_error(sh, change_failed, {"CDD", name});
        return 1;
    }
    return 0;
}

}  // namespace shell
