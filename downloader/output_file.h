// The file a download is stored in, written the way the C run-time writes
// a binary stream: through a buffer, so that the disk sees few, large,
// aligned writes rather than one per received block.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {
class file_system;
}

namespace downloader {

class output_file {
public:
    static constexpr size_t buffer_size = 32768;

    output_file(platform::file_system& files, uint16_t handle);
    ~output_file();  // closes the handle, after a last flush
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // False when DOS took fewer bytes than it was given.
    bool write(std::span<const uint8_t> bytes);
    bool flush();
    // Bytes DOS has taken so far.
    int64_t stored() const { return stored_; }

private:
    platform::file_system& files_;
    uint16_t handle_;
    std::vector<uint8_t> buffer_;
    size_t filled_ = 0;
    int64_t stored_ = 0;
    bool failed_ = false;
};

}  // namespace downloader
