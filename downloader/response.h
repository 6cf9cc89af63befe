// Reading the server's answer: the end of the response header, its status
// and body framing, and the decoder of chunked bodies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace downloader {

struct response_header {
    int status = 0;
    bool chunked = false;
    // Announced body length; nullopt when absent or overruled by the
    // chunked coding.
    std::optional<uint64_t> content_length;
    // A Content-Length that is no length (negative, not a decimal number,
    // too large to count, or fields that disagree): the body's end
    // cannot be known, so the answer is refused.
    bool invalid_length = false;
    bool success() const { return status >= 200 && status <= 299; }
};

// Length of the header up to and including the LF of its blank line (CR
// characters count for nothing in telling lines apart), or 0 while the
// header is not complete.
size_t find_header_end(std::span<const uint8_t> received);

// Parses a complete header; nullopt when there is no status line, that is
// no space among its first 16 characters.
std::optional<response_header> parse_response_header(std::span<const uint8_t> header);

// Undoes the chunked transfer coding block by block, with the state that a
// block ending inside a size line or a chunk needs. A size line holds at
// most `longest_size_line` characters before its LF.
class chunk_decoder {
  public:
    static constexpr size_t longest_size_line = 15;

    // Decodes `block` in place: the payload it carries moves to its start.
    // Returns the payload length, or -1 when the coding is broken (a size
    // line without hexadecimal digits or too long, a chunk followed by more
    // than its size, anything after the last chunk's trailer). Once broken,
    // every further block is refused.
    int32_t decode(std::span<uint8_t> block);

    // True once the last chunk (size 0) has arrived and no trailer line is
    // half read: the body is whole.
    bool complete() const {
        return phase_ == phase::done || (phase_ == phase::trailer && trailer_line_empty_);
    }

  private:
    enum class phase : uint8_t { size_line, data, data_end, trailer, done, broken };
    bool finish_size_line();

    phase phase_ = phase::size_line;
    std::array<char, longest_size_line> pending_line_{};
    uint8_t pending_length_ = 0;
    bool trailer_line_empty_ = true;
    uint64_t chunk_remaining_ = 0;
};

}  // namespace downloader
