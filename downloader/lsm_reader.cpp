/*
 * Splits lines into key and value inside a buffer the caller supplies, and finds a package's
 * version that way. read_field_line takes its bytes one by one from the reader and returns views
 * into the buffer, which hold only until the next line is read into it; lsm_get_version therefore
 * copies the value out before it goes on.
 */
#include "downloader/lsm_reader.h"

#include <array>

namespace downloader {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    return text;
}

std::optional<field_line> read_field_line(byte_reader& in, std::span<char> buffer, char delimiter) {
    if (buffer.empty()) return std::nullopt;
    // One place is held back so that the closing NUL fits however long the line is.
    const size_t keep = buffer.size() - 1;
    size_t count = 0;
    size_t key_end = 0;
    std::optional<size_t> value_start;
    bool read_any = false;
    for (;;) {
        int c = in.get();
        if (c < 0) {
            // A last line without a line feed is still returned. An empty line is no end either:
            // it gives an empty key and no value.
            if (!read_any) return std::nullopt;
            break;
        }
        read_any = true;
        if (c == '\r') continue;
        if (c == '\n') break;
        // get returns 0 to 255, so the delimiter is compared as unsigned too. Later delimiters
        // belong to the value: "Version: 1:2" gives "1:2".
        if (c == uint8_t(delimiter) && !value_start) {
            // The delimiter takes a place of the buffer, as the NUL ending
            // the key; with the buffer full the value is simply empty.
            key_end = count;
            if (count < keep) buffer[count++] = '\0';
            value_start = count;
            continue;
        }
        if (count < keep) buffer[count++] = char(c);
    }
    buffer[count] = '\0';
    field_line line;
    if (!value_start) key_end = count;
    line.key = trim_blanks(std::string_view(buffer.data(), key_end));
    if (value_start)
        line.value =
            trim_blanks(std::string_view(buffer.data() + *value_start, count - *value_start));
    return line;
}

int lsm_get_version(file_opener& files, std::string_view path, std::string& version) {
    // Cleared first, so that a failed open does not leave an earlier package's version behind.
    version.clear();
    auto in = files.open_for_reading(path);
    if (!in) return -1;
    std::array<char, lsm_line_capacity> line{};
    while (auto field = read_field_line(*in, line, ':')) {
        if (field->value && equals_ignoring_ascii_case(field->key, "version"))
            version = std::string(field->value->substr(0, version_capacity - 1));
    }
    return 0;
}

}  // namespace downloader
