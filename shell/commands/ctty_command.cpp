#include <array>

#include "shell/commands/settings_commands.h"
#include "shell/files/file_names.h"
#include "shell/messages/catalogue.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id device_unusable = 54;
constexpr message_id handles_not_moved = 55;
constexpr message_id ctty_help = 201;
constexpr uint16_t console_bits =
    platform::device_info::console_input | platform::device_info::console_output;

// A device that can stand for the console: a character device that takes
// a line end whole.
bool usable_as_console(shell_state& sh, uint16_t handle) {
    platform::file_system& fs = sh.files();
    auto info = fs.device_information(handle);
    if (!info.ok() || !(info.value & platform::device_info::character_device)) return false;
    const std::array<uint8_t, 2> line_end{'\r', '\n'};
    auto written = fs.write(handle, line_end);
    return written.ok() && written.value == line_end.size();
}

// The shell's own handle `target` becomes `device`: directly, or, while a
// redirection holds the shell's handle aside, in its place, so that the
// redirection gives back the device when the command is done.
void take_as_own(shell_state& sh, uint16_t device, uint16_t target, int& saved) {
    platform::file_system& fs = sh.files();
    if (saved != -1) {
        fs.close(uint16_t(saved));
        saved = device;
        return;
    }
    fs.force_duplicate(device, target);
    fs.close(device);
}

}  // namespace

// CTTY moves standard input, output and error onto a device; CTTY CON
// gives them back to the console.
int ctty_command(shell_state& sh, std::string& args) {
    std::string_view name = std::string_view(args).substr(0, args.find('\0'));
    while (!name.empty() && is_delimiter(uint8_t(name.back()))) name.remove_suffix(1);
    if (name.empty()) {
        print_help(sh, ctty_help);
        return 1;
    }
    platform::file_system& fs = sh.files();
    const int opened = open_file(sh, name, platform::open_access::read_write, false, false);
    if (opened < 0 || !usable_as_console(sh, uint16_t(opened))) {
        if (opened >= 0) fs.close(uint16_t(opened));
        print_error(sh, device_unusable, {name});
        return 1;
    }
    const uint16_t device = uint16_t(opened);
    if (fs.is_console(device) && sh.saved_stdin == -1 && sh.saved_stdout == -1) {
        // The console back as the shell got it, standard error included.
        fs.close(device);
        fs.open_standard_handles();
        return 0;
    }
    auto info = fs.device_information(device);
    fs.set_device_information(device, uint16_t((info.value & 0x00FF) | console_bits));
    const bool error_moved = fs.force_duplicate(device, 2) == 0;
    auto output = fs.duplicate(device);
    take_as_own(sh, device, 0, sh.saved_stdin);
    if (output.ok()) take_as_own(sh, output.value, 1, sh.saved_stdout);
    if (!output.ok() || !error_moved) {
        print_error(sh, handles_not_moved, {name});
        return 2;
    }
    return 0;
}

bool console_moved(shell_state& sh, uint16_t handle) {
    auto info = sh.files().device_information(handle);
    return info.ok() && (info.value & platform::device_info::character_device) &&
           (info.value & console_bits) && !sh.files().is_console(handle);
}

void give_console_back(shell_state& sh) {
    std::string con = "CON";
    ctty_command(sh, con);
}

}  // namespace shell
