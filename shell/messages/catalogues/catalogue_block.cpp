/*
 * Converts messages between source form and the bytes of a code page, packs them into a catalogue
 * block or unpacks one, and walks the resource blocks at the end of a file. The two halves meet in
 * a vector of stored messages, where the index is the message id and an empty optional is an
 * absent message. encode_entries fills it for build_block, and read_block fills it for
 * decode_messages. Failures are thrown as catalogue_error.
 */
#include "shell/messages/catalogues/catalogue_block.h"

#include <cstdio>

namespace catalogue {

namespace {

// Low byte first; higher bits are dropped, so the caller must keep the value within 16 bits.
void put_u16(std::string& out, size_t value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void put_u32(std::string& out, size_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, (value >> 16) & 0xFFFF);
}

// The casts keep a byte of 80h or more from being sign-extended into the upper half. The caller
// makes sure that at + 1 lies inside the data.
uint16_t get_u16(std::string_view data, size_t at) {
    return uint16_t(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8);
}

uint32_t get_u32(std::string_view data, size_t at) {
    return uint32_t(get_u16(data, at)) | uint32_t(get_u16(data, at + 2)) << 16;
}

std::string describe_scalar(char32_t scalar) {
    std::string shown;
    platform::append_utf8(shown, scalar);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(scalar));
    return "'" + shown + "' (" + code + ")";
}

std::string encode_text(const source_text& text, const platform::code_page& page,
                        const std::string& where) {
    std::string out;
    out.reserve(text.size());
    for (source_char c : text) {
        if (c.is_byte) {
            out += char(c.value);
            continue;
        }
        // No text holds a NUL, so 0 can only mean the page lacks the scalar.
        uint8_t byte = page.from_unicode(c.value, 0);
        if (byte == 0)
            throw catalogue_error(where + ": the character " + describe_scalar(c.value) +
                                  " is not in code page " + std::to_string(page.number()));
        out += char(byte);
    }
    return out;
}

// A byte comes back as its character when that character converts back to
// the same byte and can stand in a source line; otherwise as \xHH.
source_char decode_byte(uint8_t byte, const platform::code_page& page) {
    char32_t scalar = page.to_unicode(byte);
    // Tab, CR and LF are exempt from the control test, while a byte that maps to U+0003, say,
    // comes back raw.
    bool white = scalar == U'\n' || scalar == U'\r' || scalar == U'\t';
    bool control = scalar < 0x20 || scalar == 0x7F || (scalar >= 0x80 && scalar < 0xA0);
    if ((control && !white) || page.from_unicode(scalar, 0) != byte) return {byte, true};
    return {scalar, false};
}

source_text decode_text(std::string_view bytes, const platform::code_page& page) {
    source_text text;
    text.reserve(bytes.size());
    for (char byte : bytes) text.push_back(decode_byte(uint8_t(byte), page));
    return text;
}

// Keeps plain text from passing as a prompt: one starting with 'A' (65) would need 131 bytes and
// 65 valid answer codes.
bool is_key_table(std::string_view bytes) {
    if (bytes.empty()) return false;
    size_t keys = uint8_t(bytes[0]);
    if (keys == 0 || bytes.size() < 1 + 2 * keys) return false;
    for (char answer : bytes.substr(1 + keys, keys))
        if (uint8_t(answer) < lowest_answer || uint8_t(answer) > highest_answer) return false;
    return true;
}

}  // namespace

std::vector<stored_message> encode_entries(const std::vector<source_entry>& entries,
                                           const platform::code_page& page,
                                           std::string_view file_name) {
    std::vector<stored_message> messages;
    messages.reserve(entries.size());
    for (const source_entry& entry : entries) {
        if (entry.absent) {
            // The empty slot keeps later messages at their ids, since position alone numbers them;
            // entries must come in id order without gaps.
            messages.emplace_back();
            continue;
        }
        std::string where = std::string(file_name) + ":" + std::to_string(entry.line) +
                            ": message " + std::to_string(entry.id);
        std::string bytes;
        if (entry.is_prompt) {
            // Each source character becomes one byte, so the key count is also their size.
            // `answers` must be as long as `keys`, since readers expect the question at 1 + 2 *
            // count.
            bytes += char(entry.keys.size());
            bytes += encode_text(entry.keys, page, where);
            for (uint8_t answer : entry.answers) bytes += char(answer);
        }
        bytes += encode_text(entry.text, page, where);
        messages.emplace_back(std::move(bytes));
    }
    return messages;
}

std::vector<source_entry> decode_messages(const std::vector<stored_message>& messages,
                                          const platform::code_page& page) {
    std::vector<source_entry> entries;
    entries.reserve(messages.size());
    for (size_t id = 0; id < messages.size(); ++id) {
        source_entry entry;
        entry.id = uint16_t(id);
        if (!messages[id]) {
            entry.absent = true;
        } else if (std::string_view bytes = *messages[id];
                   id >= first_prompt_message && id <= last_prompt_message && is_key_table(bytes)) {
            size_t keys = uint8_t(bytes[0]);
            entry.is_prompt = true;
            entry.keys = decode_text(bytes.substr(1, keys), page);
            for (char answer : bytes.substr(1 + keys, keys))
                entry.answers.push_back(uint8_t(answer));
            entry.text = decode_text(bytes.substr(1 + 2 * keys), page);
        } else {
            entry.text = decode_text(bytes, page);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string build_block(const std::vector<stored_message>& messages) {
    // Lengths include the NUL, so "Hi", an absent message and an empty one take 3, 0 and 1 bytes,
    // which keeps empty distinct from absent. Their entries are (0, 3), (3, 0) and (3, 1), and the
    // block takes 26 + 12 + 4 = 42 bytes.
    size_t text_size = 0;
    for (const stored_message& message : messages)
        if (message) text_size += message->size() + 1;
    size_t table_size = 4 * messages.size();
    size_t total = block_header_size + table_size + text_size;
    // This limit also makes the count, the text size and the offsets fit their 16-bit fields.
    if (total > max_block_size)
        throw catalogue_error("the catalogue takes " + std::to_string(total) +
                              " bytes; a catalogue block holds at most " +
                              std::to_string(max_block_size));

    std::string block;
    block.reserve(total);
    block += block_marker;
    block += block_marker_end;
    put_u16(block, messages.size());
    put_u16(block, text_size);
    size_t offset = 0;
    for (const stored_message& message : messages) {
        size_t length = message ? message->size() + 1 : 0;
        put_u16(block, offset);
        put_u16(block, length);
        offset += length;
    }
    // Same order as the table pass, or the offsets would point at the wrong texts.
    for (const stored_message& message : messages) {
        if (!message) continue;
        block += *message;
        block += '\0';
    }
    return block;
}

std::vector<stored_message> read_block(std::string_view block) {
    auto fail = [](const std::string& what) -> void {
        throw catalogue_error("damaged catalogue block: " + what);
    };
    // `fail` throws, so each check can rely on those before it; this one covers the header fields
    // read at 22 and 24.
    if (block.size() < block_header_size) fail("shorter than its header");
    if (block.size() > max_block_size) fail("64 KiB or more");
    if (!block.starts_with(block_marker)) fail("no \"Malvora STRINGS v3\" marker");
    size_t count = get_u16(block, 22);
    size_t text_size = get_u16(block, 24);
    size_t texts_at = block_header_size + 4 * count;
    if (texts_at + text_size > block.size()) fail("shorter than its table and texts");
    std::string_view texts = block.substr(texts_at, text_size);

    std::vector<stored_message> messages;
    messages.reserve(count);
    for (size_t id = 0; id < count; ++id) {
        size_t offset = get_u16(block, block_header_size + 4 * id);
        size_t length = get_u16(block, block_header_size + 4 * id + 2);
        if (length == 0) {
            messages.emplace_back();
            continue;
        }
        std::string label = "message " + std::to_string(id);
        // Must come before the text is cut out and its last byte read. Length 0 is already dealt
        // with, so length - 1 cannot wrap.
        if (offset + length > text_size) fail(label + " lies outside the text area");
        std::string_view text = texts.substr(offset, length - 1);
        if (texts[offset + length - 1] != '\0') fail(label + " does not end with a NUL");
        // The shell cuts a message at its first NUL, so the rest would not be shown.
        if (text.find('\0') != std::string_view::npos) fail(label + " holds a NUL");
        messages.emplace_back(std::string(text));
    }
    return messages;
}

// For length 300, type 0 and version 3 the bytes are 2C 01 00 00, 00 00, 03 00, then the 8-byte
// cookie.
std::string make_trailer(uint32_t length, uint16_t type, uint16_t version) {
    std::string trailer;
    put_u32(trailer, length);
    put_u16(trailer, type);
    put_u16(trailer, version);
    trailer += trailer_cookie;
    return trailer;
}

std::vector<resource_block> resource_blocks(std::string_view file) {
    std::vector<resource_block> blocks;
    size_t pos = file.size();
    // Each round steps back over a trailer and its data. In a file of 1000 bytes whose last
    // trailer gives length 200, the trailer is at 984, the data at 784, and the next trailer would
    // end at 784.
    while (pos > trailer_size) {
        pos -= trailer_size;
        std::string_view trailer = file.substr(pos, trailer_size);
        if (trailer.substr(8) != trailer_cookie) break;
        size_t length = get_u32(trailer, 0);
        // A length greater than what lies before the trailer would wrap `pos`, so the chain ends
        // here.
        if (length > pos) break;
        pos -= length;
        blocks.push_back({pos, length, get_u16(trailer, 4), get_u16(trailer, 6)});
    }
    return blocks;
}

size_t size_without_catalogues(std::string_view file) {
    size_t size = file.size();
    for (const resource_block& block : resource_blocks(file)) {
        // A catalogue in front of another kind of block stays, since cutting there would take that
        // block too.
        if (block.type != catalogue_block_type) break;
        size = block.offset;
    }
    return size;
}

// The result is a view into `file` without the trailer, so the file's bytes must outlive it. The
// chain is tried first, then a bare block, known by the marker at its start.
std::string_view find_catalogue(std::string_view file) {
    for (const resource_block& block : resource_blocks(file))
        if (block.type == catalogue_block_type) return file.substr(block.offset, block.length);
    if (file.starts_with(block_marker)) return file;
    throw catalogue_error("no catalogue block found");
}

}  // namespace catalogue
