/*
 * Prints the volume heading of a listing: the label or a note that there is none, the serial
 * number if the drive gives one, and an empty line when subdirectories are listed. The label
 * search runs on the current drive, so the wanted drive is selected for it and the former one is
 * put back on success and on failure alike. The result is 3 after a break, 1 for a drive that
 * cannot be selected and 0 otherwise.
 */
#include <algorithm>
#include <string>

#include "shell/commands/dir/dir_command.h"
#include "shell/commands/dir/dir_options.h"
#include "shell/commands/dir/dir_paging.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_drive = 15;
constexpr message_id volume_in_drive = 122;
constexpr message_id volume_label_is = 123;
constexpr message_id no_volume_label = 124;
constexpr message_id volume_serial = 125;

// A label found as NAME.EXT back in its 11 positions: DATA.SET reads as
// "DATA    SET".
std::string label_text(std::string name) {
    size_t dot = name.find('.');
    if (dot == std::string::npos) return name;
    // Copied before the resize below, which can cut the extension off.
    std::string extension = name.substr(dot + 1, 3);
    name.resize(8, ' ');
    std::fill(name.begin() + long(std::min<size_t>(dot, 8)), name.end(), ' ');
    return name + extension;
}

}  // namespace

int print_volume_lines(shell_state& sh, dir_options& o, uint8_t drive) {
    if (check_ctrl_break(sh, break_mode::command)) return 3;
    if (o.bare) return 0;
    platform::file_system& fs = sh.files();
    const char letter = char('A' + drive);
    const uint8_t noted = fs.current_drive();
    fs.select_drive(drive);
    // Reading the current drive back is how a refused selection is noticed.
    if (fs.current_drive() != drive) {
        print_error(sh, invalid_drive, {letter});
        fs.select_drive(noted);
        return 1;
    }
    auto serial = fs.volume_serial(uint8_t(drive + 1));
    print_message(sh, volume_in_drive, {letter});
    platform::dos_find_data found;
    if (fs.find_first("\\*.*", platform::attribute::volume, found) == 0)
        print_message(sh, volume_label_is, {label_text(found.name)});
    else
        print_message(sh, no_volume_label);
    fs.select_drive(noted);
    page_line(sh, o);
    if (serial.ok()) {
        // The serial is passed as two 16-bit halves: 0x1A2B3C4D as 0x1A2B and 0x3C4D.
        print_message(sh, volume_serial,
                      {unsigned(serial.value >> 16), unsigned(serial.value & 0xFFFF)});
        page_line(sh, o);
    }
    if (o.subdirs) {
        print_text(sh, 1, "\n");
        page_line(sh, o);
    }
    return 0;
}

}  // namespace shell
