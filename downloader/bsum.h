// The BSD checksum of the bytes of a download: per byte, rotate the 16-bit
// sum right by one bit, then add the byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace downloader {

constexpr uint16_t bsum_update(uint16_t sum, uint8_t byte) {
    return uint16_t(((sum >> 1) | (sum << 15)) + byte);
}
uint16_t bsum_update(uint16_t sum, std::span<const uint8_t> bytes);

// The checksum of a stream of bytes, computed on a helper thread. Every
// byte depends on the sum of the one before, so the work cannot be split;
// done beside the transfer it costs the transfer nothing but a copy. The
// bytes pass through a ring the helper drains; a full ring makes add wait.
class bsum_stream {
public:
    static constexpr size_t ring_size = 65536;

    bsum_stream();
    ~bsum_stream();
    bsum_stream(const bsum_stream&) = delete;
    bsum_stream& operator=(const bsum_stream&) = delete;

    void add(std::span<const uint8_t> bytes);
    // Waits for the helper to take in every byte added, and returns the sum.
    uint16_t sum();

private:
    void drain();
    void stop();

    std::vector<uint8_t> ring_;
    // Bytes ever added and ever summed; their difference is the fill.
    std::atomic<uint64_t> added_{0};
    std::atomic<uint64_t> summed_{0};
    std::atomic<bool> stopping_{false};
    // Counts the producer's news (bytes or the stop); the helper sleeps on it.
    std::atomic<uint32_t> news_{0};
    uint16_t sum_ = 0;  // owned by the helper until it has stopped
    std::thread helper_;
};

}  // namespace downloader
