// The texts of the critical-error prompt, in the build's code page. Every
// build carries the same 37 slots with the same placeholders: %A the
// drive letter or device name, %1 to %8 the slot whose number the prompt
// holds for that digit. Slot 14 is no text but the answer letters: a count
// n, n letters, then the action (0 Ignore, 1 Retry, 2 Abort, 3 Fail) of
// each letter at the same place.
#pragma once

#include <array>
#include <string_view>

namespace shell {

namespace criterr_text {
inline constexpr size_t read = 0;
inline constexpr size_t write = 1;
inline constexpr size_t disk_line = 2;
inline constexpr size_t device_line = 3;
inline constexpr size_t first_area = 4;  // 4 to 7: DOS, FAT, root, data
inline constexpr size_t ignore = 8;
inline constexpr size_t retry = 9;
inline constexpr size_t abort = 10;
inline constexpr size_t fail = 11;
inline constexpr size_t option_end = 12;
inline constexpr size_t separator = 13;
inline constexpr size_t answer_letters = 14;
inline constexpr size_t first_error = 15;  // 15 to 35: critical error codes 0 to 20
inline constexpr size_t unknown_error = 36;
inline constexpr size_t count = 37;
}  // namespace criterr_text

struct critical_error_texts {
    std::array<std::string_view, criterr_text::count> slots;
};

const critical_error_texts& polish_critical_error_texts();
const critical_error_texts& turkish_critical_error_texts();
const critical_error_texts& slovene_critical_error_texts();
const critical_error_texts& swedish_critical_error_texts();

}  // namespace shell
