// Files held in memory for the loaders' tests: a map from DOS path to
// bytes, and the list of the paths the code under test tried to open.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "downloader/byte_reader.h"

namespace downloader::testing {

class memory_reader : public byte_reader {
  public:
    explicit memory_reader(std::string bytes) : bytes_(std::move(bytes)) {}
    size_t read(std::span<uint8_t> into) override {
        size_t n = std::min(into.size(), bytes_.size() - at_);
        std::memcpy(into.data(), bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    bool skip(uint32_t count) override {
        at_ = std::min(bytes_.size(), at_ + count);
        return true;
    }

  private:
    std::string bytes_;
    size_t at_ = 0;
};

class memory_files : public file_opener {
  public:
    std::map<std::string, std::string> files;
    std::vector<std::string> tried;

    std::unique_ptr<byte_reader> open_for_reading(std::string_view path) override {
        tried.emplace_back(path);
        auto it = files.find(std::string(path));
        if (it == files.end()) return nullptr;
        return std::make_unique<memory_reader>(it->second);
    }
};

}  // namespace downloader::testing
