// The file a download is stored in, and the checksum of what it holds.
//
// Bytes are gathered into segments of a small ring and each full segment
// goes to DOS in one write, as a C run-time writes a binary stream, so the
// disk sees few, large writes rather than one per received block. The
// transfer receives straight into the ring (room, then commit), so a byte
// is copied once on its way from the network to the file. Once written, a
// segment is summed by a helper thread while the next one fills: every
// byte of the checksum depends on the sum before it, so the sum cannot be
// split, but done beside the transfer it costs the transfer no time.
//
// Both threads sleep when they wait for each other (after a short spin),
// and a thread is woken only when it sleeps.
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
    // One DOS write takes at most 64 KiB less one byte: a segment is the
    // largest multiple of 4 KiB below that.
    static constexpr size_t segment_size = 61440;
    static constexpr size_t segment_count = 8;

    output_file(platform::file_system& files, uint16_t handle);
    ~output_file();  // closes the handle, after writing what is buffered
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // False once DOS has taken fewer bytes than it was given.
    bool write(std::span<const uint8_t> bytes);
    // Where the next bytes of the file go: the free part of the segment
    // being filled, never empty (it waits for the helper when the ring is
    // full). Nothing placed there counts until it is committed.
    std::span<uint8_t> room();
    // The first `n` bytes of room() are the file's next bytes.
    bool commit(size_t n);
    bool flush();
    // Bytes DOS has taken so far.
    int64_t stored() const { return stored_; }
    // The BSD checksum of every byte DOS has taken; waits for the helper.
    uint16_t checksum();

  private:
    uint8_t* segment(uint32_t number) {
        return ring_.data() + (number % segment_count) * segment_size;
    }
    void wait_for_free_segment();
    bool write_segment(size_t length);
    void sum_segments();
    void wake_helper();
    void stop_helper();

    platform::file_system& files_;
    uint16_t handle_;
    std::vector<uint8_t> ring_;
    std::array<size_t, segment_count> lengths_{};
    size_t filled_ = 0;  // bytes in the segment being filled
    int64_t stored_ = 0;
    bool failed_ = false;

    // Segments ever written and ever summed (counted modulo 2^32); the
    // segment being filled is number `written_`, free once fewer than
    // segment_count are unsummed. They have a cache line of their own: the
    // helper watches them, and the writer's own fields would otherwise
    // bounce between the two processors.
    alignas(64) std::atomic<uint32_t> written_{0};
    std::atomic<uint32_t> summed_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> helper_sleeps_{false};
    std::atomic<bool> writer_sleeps_{false};
    std::atomic<uint32_t> helper_wake_{0};  // the helper sleeps on it
    alignas(64) uint16_t sum_ = 0;          // the helper's until it has stopped
    std::thread helper_;
};

}  // namespace downloader
