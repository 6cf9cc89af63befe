#include "downloader/output_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "downloader/bsum.h"
#include "platform/file_system.h"

namespace downloader {

namespace {

// How often a waiting thread looks again before it sleeps: a few
// microseconds, less than a segment takes to arrive. Waiting longer would
// spend a processor on nothing; a sleep costs a system call on each side.
constexpr int looks_before_sleep = 64;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Looks at `ready` a few times, pausing in between; true once it holds.
template <class condition>
bool spin_until(condition ready) {
    for (int i = 0; i < looks_before_sleep; ++i) {
        if (ready()) return true;
        pause_briefly();
    }
    return ready();
}

constexpr std::align_val_t page_alignment{4096};

}  // namespace

void output_file::page_aligned_delete::operator()(uint8_t* bytes) const {
    ::operator delete[](bytes, page_alignment);
}

output_file::output_file(platform::file_system& files, uint16_t handle)
    : files_(files),
      handle_(handle),
      ring_(new (page_alignment) uint8_t[segment_size * segment_count]) {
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
    uint32_t written = written_.load(std::memory_order_relaxed);
    auto free = [&] { return written - summed_.load(std::memory_order_seq_cst) < segment_count; };
    // A full ring holds more than the helper waits for: it is awake.
    if (!spin_until(free)) writer_sleep_.until(free);
}

std::span<uint8_t> output_file::room() {
    if (filled_ == 0) wait_for_free_segment();
    uint32_t number = written_.load(std::memory_order_relaxed);
    return std::span(segment(number) + filled_, segment_size - filled_);
}

bool output_file::commit(size_t n) {
    if (failed_) return false;
    filled_ += n;
    if (filled_ == segment_size) return write_segment(filled_);
    return true;
}

bool output_file::write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        if (failed_) return false;
        std::span<uint8_t> into = room();
        size_t n = std::min(bytes.size(), into.size());
        std::memcpy(into.data(), bytes.data(), n);
        bytes = bytes.subspan(n);
        if (!commit(n)) return false;
    }
    return !failed_;
}

bool output_file::flush() {
    if (failed_) return false;
    return filled_ == 0 || write_segment(filled_);
}

bool output_file::write_segment(size_t length) {
    uint32_t number = written_.load(std::memory_order_relaxed);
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
        written_.store(number + 1, std::memory_order_seq_cst);
        if (number + 1 - summed_.load(std::memory_order_relaxed) >= segments_per_wake)
            helper_sleep_.wake();
    }
    return !failed_;
}

void output_file::sum_segments() {
    for (;;) {
        uint32_t summed = summed_.load(std::memory_order_relaxed);
        // The stop is looked at before the count: every segment written
        // before the stop is then summed.
        bool stopping = stopping_.load(std::memory_order_seq_cst);
        if (written_.load(std::memory_order_seq_cst) != summed) {
            sum_ = bsum_update(sum_, std::span(segment(summed), lengths_[summed % segment_count]));
            summed_.store(summed + 1, std::memory_order_seq_cst);
            writer_sleep_.wake();
            continue;
        }
        if (stopping) return;
        auto news = [&] {
            return written_.load(std::memory_order_seq_cst) != summed ||
                   stopping_.load(std::memory_order_seq_cst);
        };
        if (spin_until(news)) continue;
        // Woken once half the ring waits, or by the stop.
        helper_sleep_.until([&] {
            return written_.load(std::memory_order_seq_cst) - summed >= segments_per_wake ||
                   stopping_.load(std::memory_order_seq_cst);
        });
    }
}

void output_file::stop_helper() {
    if (!helper_.joinable()) return;
    stopping_.store(true, std::memory_order_seq_cst);
    helper_sleep_.wake();
    helper_.join();
}

uint16_t output_file::checksum() {
    flush();
    stop_helper();
    return sum_;
}

}  // namespace downloader
