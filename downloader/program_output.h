// The downloader's standard output: DOS handle 1, whatever it points at.
// Every message comes from the language catalogue by id.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "downloader/lang_catalogue.h"
#include "downloader/text_format.h"

namespace platform {
class file_system;
}

namespace downloader {

class program_output {
  public:
    program_output(platform::file_system& files, const lang_catalogue& texts)
        : files_(files), texts_(texts) {}

    void write(std::string_view bytes);
    // `text` followed by a newline.
    void line(std::string_view text = {});
    // Message `id` printed as it stands, as a line.
    void message_line(uint16_t id) { line(texts_.text(id)); }
    // Message `id` with its placeholders filled in, as a line.
    void message(uint16_t id, std::initializer_list<format_argument> args) {
        line(format_text(texts_.text(id), args));
    }

  private:
    platform::file_system& files_;
    const lang_catalogue& texts_;
};

}  // namespace downloader
