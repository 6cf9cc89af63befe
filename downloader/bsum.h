// The BSD checksum: per byte, rotate the 16-bit sum right by one bit, then
// add the byte. It is the checksum the BSD sum utility reports.
#pragma once

#include <cstdint>
#include <span>

namespace downloader {

constexpr uint16_t bsum_update(uint16_t sum, uint8_t byte) {
    return uint16_t(((sum >> 1) | (sum << 15)) + byte);
}

inline uint16_t bsum_update(uint16_t sum, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) sum = bsum_update(sum, b);
    return sum;
}

}  // namespace downloader
