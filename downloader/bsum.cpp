#include "downloader/bsum.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace downloader {

namespace {

constexpr size_t wake_batch = bsum_stream::ring_size / 4;
constexpr int spins_before_sleep = 50000;

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

uint16_t bsum_update(uint16_t sum, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) sum = bsum_update(sum, b);
    return sum;
}

bsum_stream::bsum_stream() : ring_(ring_size) {
    // Without a helper the sum is simply made in add.
    try {
        helper_ = std::thread([this] { drain(); });
    } catch (const std::system_error&) {
    }
}

bsum_stream::~bsum_stream() { stop(); }

void bsum_stream::add(std::span<const uint8_t> bytes) {
    if (!helper_.joinable()) {
        sum_ = bsum_update(sum_, bytes);
        return;
    }
    while (!bytes.empty()) {
        uint64_t added = added_.load(std::memory_order_relaxed);
        uint64_t summed = summed_.load(std::memory_order_acquire);
        size_t room = ring_size - size_t(added - summed);
        if (room == 0) {
            summed_.wait(summed, std::memory_order_acquire);
            continue;
        }
        size_t at = size_t(added % ring_size);
        size_t n = std::min({bytes.size(), room, ring_size - at});
        std::memcpy(ring_.data() + at, bytes.data(), n);
        bytes = bytes.subspan(n);
        added_.store(added + n, std::memory_order_release);
        // The helper is woken for a good batch only: waking it for every
        // block would cost more than the sums.
        if (added + n - summed >= wake_batch) {
            news_.fetch_add(1, std::memory_order_release);
            news_.notify_one();
        }
    }
}

void bsum_stream::drain() {
    for (;;) {
        uint32_t seen = news_.load(std::memory_order_acquire);
        // The stop is looked at before the count: every byte added before
        // the stop is then in the count.
        bool stopping = stopping_.load(std::memory_order_acquire);
        uint64_t summed = summed_.load(std::memory_order_relaxed);
        uint64_t added = added_.load(std::memory_order_acquire);
        // The helper works in batches well behind the producer: bytes just
        // written still sit in the producer's cache, and reading them one
        // line at a time from there is slower than the sum itself.
        if (added - summed >= wake_batch || (stopping && added != summed)) {
            size_t at = size_t(summed % ring_size);
            size_t n = std::min(size_t(added - summed), ring_size - at);
            sum_ = bsum_update(sum_, std::span(ring_).subspan(at, n));
            summed_.store(summed + n, std::memory_order_release);
            summed_.notify_one();
            continue;
        }
        if (stopping) return;
        // The next batch is usually microseconds away: looking again for a
        // while keeps the helper on its own processor, where a sleep would
        // have it woken next to the producer and slow both.
        bool news = false;
        for (int i = 0; i < spins_before_sleep && !news; ++i) {
            spin_pause();
            news = news_.load(std::memory_order_acquire) != seen ||
                   added_.load(std::memory_order_acquire) - summed >= wake_batch;
        }
        if (!news) news_.wait(seen, std::memory_order_acquire);
    }
}

void bsum_stream::stop() {
    if (!helper_.joinable()) return;
    stopping_.store(true, std::memory_order_release);
    news_.fetch_add(1, std::memory_order_release);
    news_.notify_one();
    helper_.join();
}

uint16_t bsum_stream::sum() {
    stop();
    return sum_;
}

}  // namespace downloader
