/*
 * Prints the shell's name, version and build time, followed by the extra texts its options ask
 * for. The options only set flags while the arguments are parsed; the messages come afterwards in
 * a fixed order, so "VER /C /R" still shows the DOS version before the contributors.
 */
#include "shell/commands/settings_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"
#include "shell/state/version.h"

namespace shell {

namespace {

constexpr message_id invalid_option = 1;
constexpr message_id dos_version_message = 171;
constexpr message_id own_kernel = 172;
constexpr message_id warranty = 174;
constexpr message_id distribution = 175;
constexpr message_id contributors = 176;
constexpr uint8_t own_kernel_oem = 0xFD;

}  // namespace

// The preprocessor puts in the date and time at which this source file is compiled, so changes
// elsewhere don't move the stamp unless this file is compiled again. The result is a string
// literal: it stays valid for the whole run and must not be freed.
const char* build_stamp() {
    return __DATE__ " " __TIME__;
}

void print_banner(shell_state& sh) {
    print_formatted(sh, 1, "\n%s version %s [%s]\n",
                    {product_name, product_version, build_stamp()});
}

int ver_command(shell_state& sh, std::string& args) {
    // Comes before the parsing, so the banner appears even when an option is then refused.
    print_banner(sh);
    int show_dos = 0, show_warranty = 0, show_distribution = 0, show_contributors = 0;
    auto words = parse_arguments(
        sh, args,
        [&](std::string& name, char letter, int sign, const std::optional<std::string>& value) {
            switch (letter) {
                case 'R':
                    return set_boolean_option(sh, name, sign, value, show_dos, true);
                case 'W':
                    return set_boolean_option(sh, name, sign, value, show_warranty, true);
                case 'D':
                    return set_boolean_option(sh, name, sign, value, show_distribution, true);
                case 'C':
                    return set_boolean_option(sh, name, sign, value, show_contributors, true);
                default:
                    print_error(sh, invalid_option, {name});
                    return option_result::error;
            }
        });
    if (!words) return 1;
    if (show_dos) {
        platform::dos_version_info v = sh.machine.dos_version();
        print_message(sh, dos_version_message, {unsigned(v.major), unsigned(v.minor)});
        // The OEM number alone is not enough: the revision must be 0xFF too, or the extra message
        // is left out.
        if (v.oem == own_kernel_oem && v.revision == 0xFF) print_message(sh, own_kernel);
    }
    if (show_warranty) print_message(sh, warranty);
    if (show_distribution) print_message(sh, distribution);
    if (show_contributors) print_message(sh, contributors);
    return 0;
}

}  // namespace shell
