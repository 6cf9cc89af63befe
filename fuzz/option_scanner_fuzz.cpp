// The option scanner over arbitrary argument text, with the kinds of
// options commands declare: toggles, texts and numbers.
#include <optional>
#include <string>

#include "fuzz_shell.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

// Runs one text through both entries of the scanner, the full argument parse and the scan of
// leading options, with a single callback that stands in for a command's option table. The
// callback stores into locals that both passes share, so the second starts from the values the
// first left behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzz_machine m;
    shell::shell_state& sh = m.loaded();
    int wide = 0, bare = 0;
    std::optional<std::string> sort;
    uint16_t count = 0;
    const shell::option_callback callback = [&](std::string& name, char letter, int sign,
                                                const std::optional<std::string>& value) {
        switch (letter) {
            case 'W':
                return shell::set_boolean_option(sh, name, sign, value, wide, true);
            case 'B':
                return shell::set_boolean_option(sh, name, sign, value, bare, false);
            case 'O':
                return shell::set_string_option(sh, name, value, sort);
            case 'N':
                return shell::set_number_option(sh, name, value, count);
            case 'K':
                // K and X store nothing; they hand the scanner a fixed result, whatever the sign
                // or value.
                return shell::option_result::command_follows;
            case 'X':
                return shell::option_result::not_an_option;
            default:
                return shell::option_result::error;
        }
    };
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t options = 0;
    if (auto words = shell::parse_arguments(sh, text, callback, &options)) {
        size_t total = 0;
        // Summed, so that text returned twice shows even when each word fits by itself.
        for (const std::string& w : *words) total += w.size();
        FUZZ_CHECK(total <= text.size());
    }
    size_t pos = 0;
    shell::scan_leading_options(sh, text, pos, callback);
    FUZZ_CHECK(pos <= text.size());
    // Holds after both passes, however often W was repeated and with whatever sign.
    FUZZ_CHECK(wide == 0 || wide == 1);
    return 0;
}
