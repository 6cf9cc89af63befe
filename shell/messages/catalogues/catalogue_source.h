// The text form of a message catalogue, as the language files are written
// (the format is described at the top of pl.txt): reading it into entries
// and writing entries back in the same form.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// A fault in a catalogue source, a catalogue block or a file the tool works
// on; the text says what and where, ready to be shown to whoever runs the
// build.
class catalogue_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One character of a text: a Unicode scalar, still to be converted to the
// code page, or a byte written as \xHH, which goes in as it stands.
struct source_char {
    char32_t value;
    bool is_byte;
    bool operator==(const source_char&) const = default;
};
using source_text = std::vector<source_char>;

struct source_entry {
    uint16_t id = 0;
    int line = 0;  // where the entry starts in its file, for error messages
    bool absent = false;
    bool is_prompt = false;
    source_text keys;              // prompts only
    std::vector<uint8_t> answers;  // prompts only: 1 yes, 2 no, 3 all, 4 quit
    source_text text;              // the message, or the question of a prompt
    bool operator==(const source_entry&) const = default;
};

inline constexpr uint8_t lowest_answer = 1;
inline constexpr uint8_t highest_answer = 4;
// The key count of a prompt is stored in one byte.
inline constexpr size_t max_prompt_keys = 255;

// Reads a whole source. The entries come back numbered 0, 1, 2 ... in
// order; anything else is a catalogue_error naming `file_name` and the line.
std::vector<source_entry> parse_source(std::string_view source, std::string_view file_name);

// Writes entries in the form parse_source reads, a multi-line text split
// after each newline.
std::string format_source(const std::vector<source_entry>& entries);

}  // namespace catalogue
