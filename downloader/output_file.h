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
// The ring starts on a page boundary and a file's byte at offset p lies at
// p modulo the ring's size, so each write copies from a ring address with
// the same offset within its page as the file page it fills, and a receive
// from a server that sends a file from its page cache copies between the
// same offsets too. Copies between addresses that differ by a part of a
// cache line run at a fraction of the speed on some processors: the
// kernel's copy into a ring misaligned by 16 bytes took half again the
// system time of the whole download.
//
// Both threads sleep when they wait for each other (after a short spin);
// a thread is woken only when it sleeps, and the helper only once half
// the ring waits for it, so it sums several segments per wake-up.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace platform {
class file_system;
}

namespace downloader {

// Where one thread sleeps until another has news for it. Waking a thread
// that does not sleep costs one load; sleeping costs no spinning or
// yielding of the processor, which on a busy machine would hand it away.
class thread_sleep {
  public:
    // Sleeps until `ready()` holds; `ready` reads what the waker publishes
    // with sequentially consistent stores.
    template <class condition>
    void until(condition ready) {
        std::unique_lock lock(mutex_);
        sleeping_.store(true, std::memory_order_seq_cst);
        while (!ready()) woken_.wait(lock);
        sleeping_.store(false, std::memory_order_relaxed);
    }
    // Called after the news is published.
    void wake() {
        if (!sleeping_.load(std::memory_order_seq_cst)) return;
        std::lock_guard lock(mutex_);
        woken_.notify_one();
    }

  private:
    std::atomic<bool> sleeping_{false};
    std::mutex mutex_;
    std::condition_variable woken_;
};

class output_file {
  public:
    // One DOS write takes at most 64 KiB less one byte: a segment is the
    // largest multiple of 4 KiB below that.
    static constexpr size_t segment_size = 61440;
    static constexpr size_t segment_count = 16;
    // Segments written and not summed at which the sleeping helper is woken.
    static constexpr uint32_t segments_per_wake = segment_count / 4;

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
        return ring_.get() + (number % segment_count) * segment_size;
    }
    void wait_for_free_segment();
    bool write_segment(size_t length);
    void sum_segments();
    void stop_helper();

    platform::file_system& files_;
    uint16_t handle_;
    struct page_aligned_delete {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t[], page_aligned_delete> ring_;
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
    thread_sleep helper_sleep_;
    thread_sleep writer_sleep_;
    alignas(64) uint16_t sum_ = 0;  // the helper's until it has stopped
    std::thread helper_;
};

}  // namespace downloader
