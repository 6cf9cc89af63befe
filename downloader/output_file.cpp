#include "downloader/output_file.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "downloader/bsum.h"
#include "platform/file_system.h"

namespace downloader {

namespace {

// How long the helper looks for the next segment before it sleeps: a sleep
// and the wake-up cost both threads a system call and may move the helper
// next to the writer.
constexpr int looks_before_sleep = 20000;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

output_file::output_file(platform::file_system& files, uint16_t handle)
    : files_(files), handle_(handle), ring_(segment_size * segment_count) {
    // Without a helper the writer sums each segment itself.
    try {
        helper_ = std::thread([this] { sum_segments(); });
    } catch (const std::system_error&) {
    }
}

output_file::~output_file() {
    flush();
    stop_helper();
    files_.close(handle_);
}

void output_file::wait_for_free_segment() {
    for (;;) {
        uint64_t summed = summed_.load(std::memory_order_acquire);
        if (written_.load(std::memory_order_relaxed) - summed < segment_count) return;
        summed_.wait(summed, std::memory_order_acquire);
    }
}

bool output_file::write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        if (failed_) return false;
        if (filled_ == 0) wait_for_free_segment();
        uint64_t number = written_.load(std::memory_order_relaxed);
        size_t n = std::min(bytes.size(), segment_size - filled_);
        std::memcpy(segment(number) + filled_, bytes.data(), n);
        filled_ += n;
        bytes = bytes.subspan(n);
        if (filled_ == segment_size && !write_segment(filled_)) return false;
    }
    return true;
}

bool output_file::flush() {
    if (failed_) return false;
    return filled_ == 0 || write_segment(filled_);
}

bool output_file::write_segment(size_t length) {
    uint64_t number = written_.load(std::memory_order_relaxed);
    const uint8_t* data = segment(number);
    size_t taken = 0;
    while (taken < length) {
        auto w = files_.write(handle_, std::span(data + taken, length - taken));
        if (!w.ok() || w.value == 0) {
            failed_ = true;
            break;
        }
        taken += w.value;
    }
    stored_ += int64_t(taken);
    filled_ = 0;
    if (!helper_.joinable()) {
        sum_ = bsum_update(sum_, std::span(data, taken));
    } else {
        lengths_[number % segment_count] = taken;
        written_.store(number + 1, std::memory_order_release);
        news_.fetch_add(1, std::memory_order_release);
        news_.notify_one();
    }
    return !failed_;
}

void output_file::sum_segments() {
    for (;;) {
        uint32_t seen = news_.load(std::memory_order_acquire);
        // The stop is looked at before the count: every segment written
        // before the stop is then counted.
        bool stopping = stopping_.load(std::memory_order_acquire);
        uint64_t summed = summed_.load(std::memory_order_relaxed);
        if (written_.load(std::memory_order_acquire) != summed) {
            sum_ = bsum_update(sum_, std::span(segment(summed), lengths_[summed % segment_count]));
            summed_.store(summed + 1, std::memory_order_release);
            summed_.notify_one();
            continue;
        }
        if (stopping) return;
        bool news = false;
        for (int i = 0; i < looks_before_sleep && !news; ++i) {
            pause_briefly();
            news = news_.load(std::memory_order_acquire) != seen;
        }
        if (!news) news_.wait(seen, std::memory_order_acquire);
    }
}

void output_file::stop_helper() {
    if (!helper_.joinable()) return;
    stopping_.store(true, std::memory_order_release);
    news_.fetch_add(1, std::memory_order_release);
    news_.notify_one();
    helper_.join();
}

uint16_t output_file::checksum() {
    flush();
    stop_helper();
    return sum_;
}

}  // namespace downloader
