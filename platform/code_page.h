// Code pages of the four language builds and the neutral default: the
// mapping of each byte to Unicode, and back, and the DOS case tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// 437 neutral, 667 Mazovia (Polish), 852 Slovene, 857 Turkish, and 819 for
// ISO 8859-1 byte values (Swedish).
inline constexpr uint16_t code_page_us = 437;
inline constexpr uint16_t code_page_mazovia = 667;
inline constexpr uint16_t code_page_latin2 = 852;
inline constexpr uint16_t code_page_turkish = 857;
inline constexpr uint16_t code_page_iso8859_1 = 819;

// What stands in a text for a character the page lacks, or for bytes that
// are no UTF-8: visible, and neither a wildcard, a delimiter nor an
// operator of the shell, and what a host name with such a character shows
// as, so a name typed with it finds the file the listing shows.
inline constexpr uint8_t missing_character = '_';

class code_page {
  public:
    // The table for `number`, or nullptr when it is not one we carry.
    static const code_page* find(uint16_t number);

    uint16_t number() const { return number_; }
    // Unicode scalar of a byte (bytes 00h-1Fh and 7Fh map to themselves; a
    // byte the page leaves undefined gets the private-use scalar F000h plus
    // the byte, so it survives a trip through a host name).
    char32_t to_unicode(uint8_t byte) const { return to_unicode_[byte]; }
    // Byte of a Unicode scalar, or `fallback` when the page lacks it.
    uint8_t from_unicode(char32_t scalar, uint8_t fallback = '?') const;

    // Whole texts. Invalid UTF-8 input bytes become `fallback`.
    std::string to_utf8(std::string_view bytes) const;
    std::string from_utf8(std::string_view utf8, uint8_t fallback = '?') const;

    // The DOS country case tables for bytes 80h-FFh (INT 21h AX=6502h and
    // 6504h); ASCII letters are upper-cased by the callers directly.
    const std::array<uint8_t, 128>& upper_table() const { return upper_; }
    const std::array<uint8_t, 128>& filename_upper_table() const { return filename_upper_; }
    // Upper case of any byte: ASCII letters directly, 80h-FFh by the tables.
    uint8_t upcase(uint8_t byte) const;
    uint8_t filename_upcase(uint8_t byte) const;

    code_page(uint16_t number, const std::array<char32_t, 256>& to_unicode,
              const std::array<uint8_t, 128>& upper,
              const std::array<uint8_t, 128>& filename_upper);

  private:
    uint16_t number_;
    const std::array<char32_t, 256>& to_unicode_;
    const std::array<uint8_t, 128>& upper_;
    const std::array<uint8_t, 128>& filename_upper_;
    // Every byte's scalar, sorted by scalar, for the way back.
    std::array<std::pair<char32_t, uint8_t>, 256> by_scalar_;
};

// Appends the UTF-8 form of one scalar (one that is no scalar, a surrogate or
// beyond 10FFFFh, is written as U+FFFD).
void append_utf8(std::string& out, char32_t scalar);

// The UTF-8 sequence at the start of `text` (which must not be empty): its
// scalar and length; for an invalid first byte or sequence no scalar and
// length 1; length 0 when `text` ends inside a sequence that may still
// become valid.
struct utf8_sequence {
    std::optional<char32_t> scalar;
    size_t length;
};
utf8_sequence decode_utf8(std::string_view text);

}  // namespace platform
