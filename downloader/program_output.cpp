/*
 * Writes the program's text to standard output through DOS. The constructor's one look at the
 * handle decides how server_text behaves from then on: bytes go out untouched to a file or pipe,
 * and in caret form to the console. Text of either kind ends in write, which reports no failure to
 * its caller.
 */
#include "downloader/program_output.h"

#include "platform/file_system.h"

namespace downloader {

namespace {

constexpr uint16_t standard_output = 1;
constexpr uint16_t console_output_device =
    platform::device_info::character_device | platform::device_info::console_output;

bool shown_as_it_is(unsigned char c) {
    return (c >= 0x20 && c != 0x7F) || c == '\r' || c == '\n' || c == '\t';
}

}  // namespace

std::string shown_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (shown_as_it_is(c)) {
            out += char(c);
        } else {
            out += '^';
            // Adding 40h turns a control code into its caret letter: ESC, 1Bh, becomes 5Bh, which
            // is '['. DEL would give BFh, so it has its own case.
            out += c == 0x7F ? '?' : char(c + '@');
        }
    }
    return out;
}

program_output::program_output(platform::file_system& files, const lang_catalogue& texts)
    : files_(files), texts_(texts) {
    auto info = files_.device_information(standard_output);
    to_console_ = info.ok() && (info.value & console_output_device) == console_output_device;
}

void program_output::write(std::string_view bytes) {
    auto data = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // DOS writes at most 64 KiB less one byte per call.
    while (!data.empty()) {
        auto piece = data.first(std::min<size_t>(data.size(), 0xFFFF));
        auto written = files_.write(standard_output, piece);
        // A count of zero must stop the loop as well, since data would not shrink and the same
        // piece would be offered again.
        if (!written.ok() || written.value == 0) return;
        data = data.subspan(written.value);
    }
}

void program_output::line(std::string_view text) {
    write(text);
    write("\r\n");
}

void program_output::server_text(std::string_view bytes) {
    if (!to_console_) return write(bytes);
    for (unsigned char c : bytes) {
        if (!shown_as_it_is(c)) return write(shown_escaped(bytes));
    }
    write(bytes);
}

void program_output::flush() {
    files_.commit(standard_output);
}

}  // namespace downloader
