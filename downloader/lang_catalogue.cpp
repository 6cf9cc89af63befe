/*
 * Keeps the message texts in one fixed buffer of records, which the constructor fills with English
 * and text() walks from the start at each lookup. load takes the language from LANG and hands over
 * to load_file, which opens the first language file along the path, checks its signature, skips
 * blocks of other languages and copies the wanted one over the table. With a result other than
 * loaded the table stays as it was.
 */
#include "downloader/lang_catalogue.h"

#include <algorithm>
#include <string>

#include "downloader/messages.h"

namespace downloader {

namespace {

// The caller makes sure that offset + 1 is inside bytes; the table walks do so by testing at + 4
// first.
uint16_t word_at(std::span<const uint8_t> bytes, size_t offset) {
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

bool read_word(byte_reader& in, uint16_t& value) {
    std::array<uint8_t, 2> w{};
    if (in.read(w) != 2) return false;
    value = uint16_t(w[0] | (w[1] << 8));
    return true;
}

}  // namespace

lang_catalogue::lang_catalogue() {
    size_t at = 0;
    // All the records and the 4-byte end record must together fit capacity, which matters when a
    // built-in text is added or lengthened.
    for (const auto& entry : msg::english_texts()) {
        // The length counts the NUL: "actions:" has 8 characters, so its length is 9 and the
        // record takes 13 bytes.
        uint16_t length = uint16_t(entry.text.size() + 1);
        table_[at] = uint8_t(entry.id);
        table_[at + 1] = uint8_t(entry.id >> 8);
        table_[at + 2] = uint8_t(length);
        table_[at + 3] = uint8_t(length >> 8);
        std::copy(entry.text.begin(), entry.text.end(), table_.begin() + at + 4);
        at += 4 + length;  // the NUL is already there
    }
    // The end record (id 0, length 0) and the rest are the zeros in place.
}

std::string_view lang_catalogue::text(uint16_t id) const {
    size_t at = 0;
    while (at + 4 <= capacity) {
        uint16_t length = word_at(table_, at + 2);
        if (length == 0) break;
        if (at + 4 + length > capacity) break;
        if (word_at(table_, at) == id) {
            auto text = reinterpret_cast<const char*>(table_.data() + at + 4);
            // The search for the NUL is bounded by the record's length, so a text without one ends
            // with its record.
            return std::string_view(text, std::find(text, text + length, '\0') - text);
        }
        at += 4 + length;
    }
    return {};
}

bool lang_catalogue::holds_complete_table(std::span<const uint8_t> table) {
    size_t at = 0;
    while (at + 4 <= table.size()) {
        uint16_t length = word_at(table, at + 2);
        if (length == 0) return true;
        // This may step past the end, which the loop condition turns into false: a 4-byte table
        // whose only record claims length 9 moves at to 13.
        at += 4 + size_t(length);
    }
    return false;
}

uint16_t lang_catalogue::language_code(std::string_view letters) {
    uint8_t first = letters.size() > 0 ? uint8_t(letters[0]) : 0;
    uint8_t second = letters.size() > 1 ? uint8_t(letters[1]) : 0;
    // "pl" is 0x70 and 0x6C, giving 0x6C70 and, after the mask, 0x4C50, the same as for "PL".
    return uint16_t((first | (second << 8)) & 0xDFDF);
}

int lang_catalogue::load(std::string_view tag, std::optional<std::string_view> lang,
                         std::optional<std::string_view> nlspath, file_opener& files) {
    if (!lang || lang->empty()) return lang_result::no_language;
    return load_file(tag, lang->substr(0, 2), nlspath, files);
}

int lang_catalogue::load_file(std::string_view tag, std::string_view letters,
                              std::optional<std::string_view> search_path, file_opener& files) {
    if (letters.empty()) return lang_result::no_language;
    std::string_view list = search_path.value_or(std::string_view{});
    uint16_t wanted = language_code(letters);

    std::unique_ptr<byte_reader> in;
    size_t pos = 0;
    for (;;) {
        while (pos < list.size() && list[pos] == ';') ++pos;
        size_t end = std::min(list.find(';', pos), list.size());
        std::string_view entry = list.substr(pos, end - pos);
        pos = end;

        std::string name(entry);
        if (!name.empty() && name.back() != '\\') name += '\\';
        name += tag;
        name += ".lng";
        // A name that would not fit the file-name buffer is an entry that
        // cannot be opened, not one to cut into some other file's name.
        if (name.size() < file_name_capacity) in = files.open_for_reading(name);
        if (in) break;
        if (pos >= list.size()) return lang_result::no_file;
    }

    std::array<uint8_t, 4> head{};
    if (in->read(head) != head.size() || head != signature) return lang_result::not_a_language_file;

    for (;;) {
        uint16_t language = 0, length = 0;
        if (!read_word(*in, language) || !read_word(*in, length))
            return lang_result::language_missing_or_cut_short;
        if (language != wanted) {
            if (!in->skip(length)) return lang_result::language_missing_or_cut_short;
            continue;
        }
        if (length >= capacity) return lang_result::block_too_large;
        // The block is read aside and installed only whole and well formed,
        // so a short or broken file leaves the table as it was.
        std::array<uint8_t, capacity> block{};
        if (in->read(std::span(block).first(length)) != length ||
            !holds_complete_table(std::span(block).first(length)))
            return lang_result::language_missing_or_cut_short;
        // Old bytes beyond length may remain, but the end record inside the block stops a walk
        // before it gets to them.
        std::copy_n(block.begin(), length, table_.begin());
        return lang_result::loaded;
    }
}

}  // namespace downloader
