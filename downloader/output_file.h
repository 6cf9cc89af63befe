// The file a download is stored in, and the checksum of what it holds.
//
// Bytes are gathered into segments and each full segment goes to DOS in
// one write, as a C run-time writes a binary stream, so the disk sees few,
// large, aligned writes rather than one per received block. Once written,
// a segment is summed by a helper thread while the next one fills: every
// byte of the checksum depends on the sum before it, so the sum cannot be
// split, but done beside the transfer it costs the transfer nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace platform {
class file_system;
}

namespace downloader {

class output_file {
  public:
    static constexpr size_t segment_size = 32768;
    static constexpr size_t segment_count = 4;

    output_file(platform::file_system& files, uint16_t handle);
    ~output_file();  // closes the handle, after writing what is buffered
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // False once DOS has taken fewer bytes than it was given.
    bool write(std::span<const uint8_t> bytes);
    bool flush();
    // Bytes DOS has taken so far.
    int64_t stored() const { return stored_; }
    // The BSD checksum of every byte DOS has taken; waits for the helper.
    uint16_t checksum();

  private:
    uint8_t* segment(uint64_t number) {
        return ring_.data() + (number % segment_count) * segment_size;
    }
    void wait_for_free_segment();
    bool write_segment(size_t length);
    void sum_segments();
    void stop_helper();

    platform::file_system& files_;
    uint16_t handle_;
    std::vector<uint8_t> ring_;
    std::array<size_t, segment_count> lengths_{};
    size_t filled_ = 0;  // bytes in the segment being filled
    int64_t stored_ = 0;
    bool failed_ = false;

    // Segments ever written and ever summed; the segment being filled is
    // number `written_`, free once fewer than segment_count are unsummed.
    // They have a cache line of their own: the helper watches them, and the
    // writer's own fields would otherwise bounce between the two processors.
    alignas(64) std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> summed_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> news_{0};  // the helper sleeps on it
    alignas(64) uint16_t sum_ = 0;   // the helper's until it has stopped
    std::thread helper_;
};

}  // namespace downloader
