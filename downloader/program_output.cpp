#include "downloader/program_output.h"

#include "platform/file_system.h"

namespace downloader {

namespace {
constexpr uint16_t standard_output = 1;
}

void program_output::write(std::string_view bytes) {
    auto data = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // DOS writes at most 64 KiB less one byte per call.
    while (!data.empty()) {
        auto piece = data.first(std::min<size_t>(data.size(), 0xFFFF));
        auto written = files_.write(standard_output, piece);
        if (!written.ok() || written.value == 0) return;
        data = data.subspan(written.value);
    }
}

void program_output::line(std::string_view text) {
    write(text);
    write("\r\n");
}

}  // namespace downloader
