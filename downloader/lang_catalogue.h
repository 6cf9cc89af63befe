// The downloader's texts by message id: the English table compiled in, and
// the loader that replaces it with a block of the user's language from
// TARROW.LNG found through NLSPATH.
//
// The table is a run of records (id, length, NUL-terminated text, the
// numbers 16-bit little-endian) closed by a record of length 0, in a buffer
// of fixed size. A language file is the signature "KeQ" ESC followed by
// blocks of (language code, length, table bytes).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "downloader/byte_reader.h"

namespace downloader {

// Results of the loader.
namespace lang_result {
inline constexpr int loaded = 0;
inline constexpr int no_language = -1;
inline constexpr int no_file = -2;
inline constexpr int not_a_language_file = -3;
inline constexpr int block_too_large = -4;
inline constexpr int language_missing_or_cut_short = -5;
}  // namespace lang_result

class lang_catalogue {
  public:
    static constexpr size_t capacity = 2160;
    // Longest file name built from a search-path entry, NUL included.
    static constexpr size_t file_name_capacity = 128;
    static constexpr std::array<uint8_t, 4> signature{'K', 'e', 'Q', 0x1B};

    // Starts out with the built-in English texts.
    lang_catalogue();

    // The text of `id`; empty for an id the table lacks. Never reads past
    // the table's buffer.
    std::string_view text(uint16_t id) const;

    // `lang` and `nlspath` are the values of LANG and NLSPATH (nullopt when
    // unset). The language is the first two letters of LANG.
    int load(std::string_view tag, std::optional<std::string_view> lang,
             std::optional<std::string_view> nlspath, file_opener& files);
    // Loads the block of `letters` from the first `tag`.lng that opens along
    // the ";"-separated `search_path` (nullopt: the current directory only).
    int load_file(std::string_view tag, std::string_view letters,
                  std::optional<std::string_view> search_path, file_opener& files);

    std::span<const uint8_t, capacity> bytes() const { return table_; }

    // True when `table` is a run of well-formed records ending with the end
    // record inside it: a text never reaches past the end.
    static bool holds_complete_table(std::span<const uint8_t> table);
    // The two-letter code as the file stores it: first letter in the low
    // byte, ASCII upper-cased by clearing bit 5 of both bytes.
    static uint16_t language_code(std::string_view letters);

  private:
    std::array<uint8_t, capacity> table_{};
};

}  // namespace downloader
