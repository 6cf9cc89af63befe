#include "downloader/response.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace downloader {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

// The value of the first header field of that name at or after `from`,
// found by "\nname:" in the lower-cased header, up to the next CR, LF or
// NUL; `from` moves past it.
std::optional<std::string_view> field_value(std::string_view lowered, std::string_view name,
                                            size_t& from) {
    std::string key = "\n" + std::string(name) + ":";
    size_t at = lowered.find(key, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + key.size();
    std::string_view value = lowered.substr(from);
    return value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
}

std::optional<std::string_view> field_value(std::string_view lowered, std::string_view name) {
    size_t from = 0;
    return field_value(lowered, name, from);
}

// A decimal length between blanks; nullopt for anything else, also for a
// value past the largest signed 64-bit number.
std::optional<uint64_t> decimal_length(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    constexpr uint64_t largest = uint64_t(INT64_MAX);
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = uint64_t(c - '0');
        if (value > (largest - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Every Content-Length field must give the same valid length.
void read_content_length(std::string_view lowered, response_header& parsed) {
    size_t from = 0;
    while (auto field = field_value(lowered, "content-length", from)) {
        std::optional<uint64_t> length = decimal_length(*field);
        if (!length || (parsed.content_length && *parsed.content_length != *length)) {
            parsed.content_length.reset();
            parsed.invalid_length = true;
            return;
        }
        parsed.content_length = length;
    }
}

}  // namespace

size_t find_header_end(std::span<const uint8_t> received) {
    bool after_line_feed = false;
    for (size_t i = 0; i < received.size(); ++i) {
        uint8_t c = received[i];
        if (c == '\r') continue;
        if (c == '\n') {
            if (after_line_feed) return i + 1;
            after_line_feed = true;
        } else {
            after_line_feed = false;
        }
    }
    return 0;
}

std::optional<response_header> parse_response_header(std::span<const uint8_t> header) {
    std::string text(header.begin(), header.end());
    size_t space = text.substr(0, 16).find(' ');
    if (space == std::string::npos) return std::nullopt;

    response_header parsed;
    // The status as the C conversion reads a decimal: blanks, a sign, digits.
    size_t i = space + 1;
    while (i < text.size() && (is_space(text[i]) || text[i] == '\r' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long status = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        status = std::min(status * 10 + (text[i] - '0'), 99999L);
    parsed.status = int(negative ? -status : status);

    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (auto coding = field_value(text, "transfer-encoding"))
        parsed.chunked = coding->find("chunked") != std::string_view::npos;
    if (!parsed.chunked) read_content_length(text, parsed);
    return parsed;
}

bool chunk_decoder::finish_size_line() {
    std::string_view line(pending_line_.data(), pending_length_);
    pending_length_ = 0;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    // A blank line between chunks is tolerated, as before the first one.
    if (line.empty()) return true;
    uint64_t size = 0;
    size_t digits = 0;
    for (; digits < line.size() && hex_value(line[digits]) >= 0; ++digits)
        size = size * 16 + uint64_t(hex_value(line[digits]));
    if (digits == 0) return false;
    // After the digits only blanks and a chunk extension may follow.
    std::string_view rest = line.substr(digits);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (!rest.empty() && rest.front() != ';') return false;
    if (size == 0) {
        phase_ = phase::trailer;
        trailer_line_empty_ = true;
    } else {
        phase_ = phase::data;
        chunk_remaining_ = size;
    }
    return true;
}

int32_t chunk_decoder::decode(std::span<uint8_t> block) {
    size_t in = 0, out = 0;
    while (in < block.size() && phase_ != phase::broken) {
        switch (phase_) {
            case phase::size_line: {
                char c = char(block[in++]);
                if (c == '\n') {
                    if (!finish_size_line()) phase_ = phase::broken;
                } else if (pending_length_ == 0 && c == '\r') {
                    // Part of a blank line, not of a size line.
                } else if (pending_length_ == longest_size_line) {
                    phase_ = phase::broken;
                } else {
                    pending_line_[pending_length_++] = c;
                }
                break;
            }
            case phase::data: {
                size_t n = size_t(std::min<uint64_t>(chunk_remaining_, block.size() - in));
                if (out != in) std::memmove(block.data() + out, block.data() + in, n);
                in += n;
                out += n;
                chunk_remaining_ -= n;
                if (chunk_remaining_ == 0) phase_ = phase::data_end;
                break;
            }
            case phase::data_end: {
                // The chunk's data must end with its CR LF; anything else
                // means the chunk is longer than its size line said.
                char c = char(block[in++]);
                if (c == '\n')
                    phase_ = phase::size_line;
                else if (c != '\r')
                    phase_ = phase::broken;
                break;
            }
            case phase::trailer: {
                char c = char(block[in++]);
                if (c == '\n') {
                    if (trailer_line_empty_) phase_ = phase::done;
                    trailer_line_empty_ = true;
                } else if (c != '\r') {
                    trailer_line_empty_ = false;
                }
                break;
            }
            case phase::done:
                phase_ = phase::broken;
                break;
            case phase::broken:
                break;
        }
    }
    return phase_ == phase::broken ? -1 : int32_t(out);
}

}  // namespace downloader
