// The catalogue block as the shell reads it behind its executable: the
// messages converted to the code page of a language build, the block built
// from them, and the chain of resource blocks it is appended to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "shell/messages/catalogues/catalogue_source.h"

namespace catalogue {

// A message as stored: its bytes without the terminating NUL, or nothing
// when it is absent (an entry of length 0).
using stored_message = std::optional<std::string>;

// Converts every entry to the code page; a character the page lacks is a
// catalogue_error naming the file, the line and the message.
std::vector<stored_message> encode_entries(const std::vector<source_entry>& entries,
                                           const platform::code_page& page,
                                           std::string_view file_name);

// The way back, for dumping a block. The prompt messages are told apart by
// number, since the block does not mark them: those listed here whose bytes
// form a key table come back as prompts.
inline constexpr uint16_t first_prompt_message = 114;
inline constexpr uint16_t last_prompt_message = 119;
std::vector<source_entry> decode_messages(const std::vector<stored_message>& messages,
                                          const platform::code_page& page);

// Block layout: marker, 0Dh 0Ah 1Ah 00h, count, text size, the entry table
// (offset in the text area, length with the NUL), then the texts.
inline constexpr std::string_view block_marker = "Malvora STRINGS v3";
inline constexpr std::string_view block_marker_end{"\r\n\x1A\0", 4};
inline constexpr size_t block_header_size = 26;
// The shell refuses a catalogue block of 64 KiB or more.
inline constexpr size_t max_block_size = 0xFFFF;

std::string build_block(const std::vector<stored_message>& messages);
// Checks the block as thoroughly as the shell relies on it.
std::vector<stored_message> read_block(std::string_view block);

// Resource blocks: each one's data followed by a 16-byte trailer (length,
// type, version, cookie), the last trailer at the end of the file.
inline constexpr std::string_view trailer_cookie = "BRANNIX ";
inline constexpr size_t trailer_size = 16;
inline constexpr uint16_t catalogue_block_type = 0;
inline constexpr uint16_t catalogue_block_version = 3;

struct resource_block {
    size_t offset;  // where its data starts in the file
    size_t length;
    uint16_t type;
    uint16_t version;
};

std::string make_trailer(uint32_t length, uint16_t type, uint16_t version);
// The blocks of a file image, the last one first, walked as the shell walks
// them: the chain ends at the first trailer that is missing or damaged.
std::vector<resource_block> resource_blocks(std::string_view file);
// The size of the file once the catalogue blocks at its end are taken off,
// so that appending a new catalogue replaces the old one and the other
// blocks are kept.
size_t size_without_catalogues(std::string_view file);
// The catalogue block of a shell executable (the last one in its chain), or
// a bare block as build_block writes it.
std::string_view find_catalogue(std::string_view file);

}  // namespace catalogue
