// The number scanner and the DATE and TIME parsers: whatever is typed, an
// accepted date or time is one the clock can hold.
#include <array>
#include <string_view>

#include "fuzz_shell.h"
#include "platform/clock.h"
#include "shell/nls/national_formats.h"
#include "shell/state/shell_state.h"

// Feeds the same text to the number scanner, the time parser and the date parser in turn, and
// checks ranges only on what each one accepts, so refused text passes. The first two need no
// shell; the date parser takes the shell's state, so the machine is built just before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::array<uint32_t, 4> values{};
    size_t count = 0;
    if (auto end = shell::scan_numbers(text, values, count)) {
        FUZZ_CHECK(*end <= text.size());
        FUZZ_CHECK(count <= values.size());
        // Five digits at most: 99999 passes, 100000 aborts.
        for (size_t i = 0; i < count; ++i) FUZZ_CHECK(values[i] < 100000);
    }

    platform::dos_time time;
    if (shell::parse_time(text, time) == shell::parse_result::valid) {
        FUZZ_CHECK(time.hour < 24 && time.minute < 60 && time.second < 60);
        FUZZ_CHECK(time.hundredths < 100);
    }

    fuzz::fuzz_machine m;
    shell::shell_state& sh = m.loaded();
    platform::dos_date date;
    if (shell::parse_date(sh, text, date) == shell::parse_result::valid) {
        // 1980 is the first year a DOS date can hold.
        FUZZ_CHECK(date.year >= 1980 && date.year <= 2099);
        FUZZ_CHECK(date.month >= 1 && date.month <= 12);
        FUZZ_CHECK(date.day >= 1 && date.day <= 31);
    }
    return 0;
}
