// Sequential byte sources the downloader reads its files through: the
// language file and the LSM descriptions. The loaders are written against
// this small interface so that their rules can be exercised on bytes in
// memory as well as on files of a DOS drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace platform {
class file_system;
}

namespace downloader {

class byte_reader {
  public:
    virtual ~byte_reader() = default;
    // Copies up to `into.size()` bytes; fewer only at the end of the data.
    virtual size_t read(std::span<uint8_t> into) = 0;
    // Moves `count` bytes forward without reading them; false when the
    // source cannot seek.
    virtual bool skip(uint32_t count) = 0;
    // The next byte, or -1 at the end.
    int get() {
        uint8_t byte;
        return read({&byte, 1}) == 1 ? byte : -1;
    }
};

// Opens files by DOS path for binary reading.
class file_opener {
  public:
    virtual ~file_opener() = default;
    // nullptr when the file cannot be opened.
    virtual std::unique_ptr<byte_reader> open_for_reading(std::string_view dos_path) = 0;
};

// Files of the machine's drives, read through DOS handles with a small
// buffer so that line-by-line readers do not cost one DOS call a byte.
class dos_file_opener : public file_opener {
  public:
    explicit dos_file_opener(platform::file_system& files) : files_(files) {}
    std::unique_ptr<byte_reader> open_for_reading(std::string_view dos_path) override;

  private:
    platform::file_system& files_;
};

}  // namespace downloader
