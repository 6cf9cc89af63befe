#include <array>

#include "shell/commands/settings_commands.h"
#include "shell/messages/formatter.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr uint8_t form_feed = 0x0C;
constexpr uint8_t grey_on_black = 0x07;

// A screen behind handle 1: a character device that is neither NUL nor
// the clock.
bool output_is_a_screen(shell_state& sh) {
    namespace info = platform::device_info;
    auto device = sh.files().device_information(1);
    return device.ok() && (device.value & info::character_device) &&
           !(device.value & (info::null_device | info::clock_device));
}

}  // namespace

// A form feed for whatever standard output is (a printer takes a new
// page); a screen is cleared by the BIOS and the cursor goes home.
int cls_command(shell_state& sh, std::string&) {
    const std::array<uint8_t, 1> feed{form_feed};
    write_output(sh, 1, feed);
    if (!output_is_a_screen(sh)) return 0;
    platform::memory& m = sh.mem();
    platform::console& con = sh.machine.con();
    uint8_t bottom = m.read8(platform::bda::segment, platform::bda::screen_rows_minus_one);
    if (bottom == 0) bottom = 25;
    const uint16_t columns = m.read16(platform::bda::segment, platform::bda::screen_columns);
    const uint8_t right = uint8_t(columns ? columns - 1 : 0);
    con.scroll_up(0, grey_on_black, 0, 0, bottom, right);  // INT 10h AH=06h
    con.set_cursor(0, 0);                                  // AH=02h on the active page
    return 0;
}

}  // namespace shell
