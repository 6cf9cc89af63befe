// DOS error codes and the result type every DOS service returns.
#pragma once

#include <cstdint>

namespace platform {

// The codes DOS puts in AX with carry set. Only the ones our services
// produce are named; callers compare against these, never against errno.
namespace dos_error {
inline constexpr uint16_t none = 0;
inline constexpr uint16_t invalid_function = 1;
inline constexpr uint16_t file_not_found = 2;
inline constexpr uint16_t path_not_found = 3;
inline constexpr uint16_t too_many_open_files = 4;
inline constexpr uint16_t access_denied = 5;
inline constexpr uint16_t invalid_handle = 6;
inline constexpr uint16_t arena_trashed = 7;
inline constexpr uint16_t insufficient_memory = 8;
inline constexpr uint16_t invalid_block = 9;
inline constexpr uint16_t invalid_environment = 10;
inline constexpr uint16_t invalid_format = 11;
inline constexpr uint16_t invalid_access = 12;
inline constexpr uint16_t invalid_data = 13;
inline constexpr uint16_t invalid_drive = 15;
inline constexpr uint16_t current_directory = 16;
inline constexpr uint16_t not_same_device = 17;
inline constexpr uint16_t no_more_files = 18;
inline constexpr uint16_t write_protected = 19;
inline constexpr uint16_t drive_not_ready = 21;
inline constexpr uint16_t write_fault = 29;
inline constexpr uint16_t read_fault = 30;
inline constexpr uint16_t general_failure = 31;
inline constexpr uint16_t sharing_violation = 32;
inline constexpr uint16_t disk_full = 39;
inline constexpr uint16_t file_exists = 80;
inline constexpr uint16_t fail_on_int24 = 83;
// The answer of a long-file-name service the machine is set up without
// (AX=7100h with carry): callers fall back to the short-name call.
inline constexpr uint16_t lfn_not_supported = 0x7100;
}  // namespace dos_error

// A value together with the DOS error code of the call that produced it.
template <class T>
struct dos_result {
    T value{};
    uint16_t error = dos_error::none;

    bool ok() const { return error == dos_error::none; }
    static dos_result failure(uint16_t code) { return dos_result{T{}, code}; }
};

}  // namespace platform
