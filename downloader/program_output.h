// The downloader's standard output: DOS handle 1, whatever it points at.
// Every message comes from the language catalogue by id.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "downloader/lang_catalogue.h"
#include "downloader/text_format.h"

namespace platform {
class file_system;
}

namespace downloader {

// Text from a server as it may be shown on the screen: every control
// character other than the line ends (CR, LF) and the tab in caret form
// (ESC as "^[", DEL as "^?"), so no escape sequence, backspace or bell of
// a server's page acts on the user's terminal.
std::string shown_escaped(std::string_view text);

class program_output {
  public:
    // Looks once whether standard output is the console.
    program_output(platform::file_system& files, const lang_catalogue& texts);

    void write(std::string_view bytes);
    // `text` followed by a newline.
    void line(std::string_view text = {});
    // Message `id` printed as it stands, as a line.
    void message_line(uint16_t id) { line(texts_.text(id)); }
    // Message `id` with its placeholders filled in, as a line.
    void message(uint16_t id, std::initializer_list<format_argument> args) {
        line(format_text(texts_.text(id), args));
    }
    // Text the server sent: escaped when it goes to the screen, as it came
    // when standard output is a file or a pipe.
    void server_text(std::string_view bytes);
    // What was written goes out now, also when standard output is a pipe.
    void flush();

    bool to_console() const { return to_console_; }

  private:
    platform::file_system& files_;
    const lang_catalogue& texts_;
    bool to_console_ = false;
};

}  // namespace downloader
