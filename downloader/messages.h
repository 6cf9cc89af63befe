// The downloader's message ids: high byte the section, low byte the number
// (1xxh usage, 2xxh completion, 9xxh errors).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace downloader::msg {

// Numbers the texts the downloader can print, so that code picks a message by id and the wording
// is looked up separately. english_texts() hands out the compiled-in wording as rows that pair
// such an id with its text.
inline constexpr uint16_t usage_intro = 0x100;
inline constexpr uint16_t usage_search = 0x101;
inline constexpr uint16_t usage_pull = 0x102;
inline constexpr uint16_t usage_pull_version = 0x103;
inline constexpr uint16_t usage_pullsrc = 0x104;
inline constexpr uint16_t usage_pullsrc_version = 0x105;
inline constexpr uint16_t usage_checkup = 0x106;
inline constexpr uint16_t usage_actions = 0x107;
inline constexpr uint16_t action_search = 0x108;
inline constexpr uint16_t action_pull = 0x109;
// The low byte counts in hexadecimal, so the number after 0x109 is 0x10A, not 0x110.
inline constexpr uint16_t action_checkup = 0x10A;
inline constexpr uint16_t downloaded = 0x200;
inline constexpr uint16_t dosdir_unset = 0x900;
inline constexpr uint16_t packages_dir_unreadable = 0x901;
inline constexpr uint16_t connect_failed = 0x902;
inline constexpr uint16_t query_send_failed = 0x903;
inline constexpr uint16_t post_send_failed = 0x904;
inline constexpr uint16_t tcp_error = 0x905;
inline constexpr uint16_t file_create_failed = 0x906;
inline constexpr uint16_t file_write_failed = 0x907;
inline constexpr uint16_t timeout = 0x908;
inline constexpr uint16_t out_of_memory = 0x909;
inline constexpr uint16_t file_exists = 0x90A;
inline constexpr uint16_t network_init_failed = 0x90B;
inline constexpr uint16_t dns_failed = 0x90C;
inline constexpr uint16_t device_name = 0x90D;

// One row of the compiled-in texts. The text is only a view, so the storage holding its characters
// has to outlive each use of the row.
struct builtin_text {
    uint16_t id;
    std::string_view text;
};

// The English texts compiled into the program, in catalogue order.
std::span<const builtin_text> english_texts();

}  // namespace downloader::msg
