#include "downloader/output_file.h"

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"

namespace downloader {

output_file::output_file(platform::file_system& files, uint16_t handle)
    : files_(files), handle_(handle), buffer_(buffer_size) {}

output_file::~output_file() {
    flush();
    files_.close(handle_);
}

bool output_file::write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        if (failed_) return false;
        size_t n = std::min(bytes.size(), buffer_.size() - filled_);
        std::memcpy(buffer_.data() + filled_, bytes.data(), n);
        filled_ += n;
        bytes = bytes.subspan(n);
        if (filled_ == buffer_.size() && !flush()) return false;
    }
    return true;
}

bool output_file::flush() {
    if (failed_) return false;
    size_t at = 0;
    while (at < filled_) {
        auto written = files_.write(handle_, std::span(buffer_).subspan(at, filled_ - at));
        if (!written.ok() || written.value == 0) {
            failed_ = true;
            break;
        }
        at += written.value;
        stored_ += written.value;
    }
    filled_ = 0;
    return !failed_;
}

}  // namespace downloader
