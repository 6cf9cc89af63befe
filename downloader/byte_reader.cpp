/*
 * Serves sequential reads of a DOS file from a 512-byte buffer: read copies out what is buffered
 * and calls refill when that runs dry, while skip moves within the buffer or seeks the handle. The
 * opener hands out a reader only when the file opened, and the reader then owns the handle and
 * closes it on destruction. The file system is held by reference and must outlive the readers.
 */
#include "downloader/byte_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/file_system.h"

namespace downloader {

namespace {

class dos_file_reader : public byte_reader {
  public:
    dos_file_reader(platform::file_system& files, uint16_t handle)
        : files_(files), handle_(handle) {}
    ~dos_file_reader() override { files_.close(handle_); }

    size_t read(std::span<uint8_t> into) override {
        size_t copied = 0;
        while (copied < into.size()) {
            if (next_ == filled_ && !refill()) break;
            size_t n = std::min(into.size() - copied, filled_ - next_);
            std::memcpy(into.data() + copied, buffer_.data() + next_, n);
            next_ += n;
            copied += n;
        }
        return copied;
    }

    bool skip(uint32_t count) override {
        size_t buffered = filled_ - next_;
        if (count <= buffered) {
            next_ += count;
            return true;
        }
        // Seek from where DOS stands, which is past the buffered bytes.
        uint32_t beyond = count - uint32_t(buffered);
        // The buffer is emptied because its bytes lie before the new position. With 100 bytes
        // buffered, skip(300) seeks 200 forward.
        next_ = filled_ = 0;
        if (beyond > uint32_t(INT32_MAX)) return false;
        return files_.seek(handle_, int32_t(beyond), platform::seek_origin::current).ok();
    }

  private:
    bool refill() {
        auto got = files_.read(handle_, buffer_);
        next_ = 0;
        // A failed read counts as the end of the data, so read returns what it has copied so far.
        filled_ = got.ok() ? got.value : 0;
        return filled_ > 0;
    }

    platform::file_system& files_;
    uint16_t handle_;
    std::array<uint8_t, 512> buffer_{};
    size_t next_ = 0, filled_ = 0;
};

}  // namespace

std::unique_ptr<byte_reader> dos_file_opener::open_for_reading(std::string_view dos_path) {
    auto opened = files_.open(dos_path, platform::open_access::read);
    if (!opened.ok()) return nullptr;
    return std::make_unique<dos_file_reader>(files_, opened.value);
}

}  // namespace downloader
