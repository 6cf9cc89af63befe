/*
 * Converts text between single-byte code pages and UTF-8 and upper-cases page bytes. Going out,
 * each byte is looked up as a scalar and encoded by append_utf8; coming back, decode_utf8 yields a
 * scalar that from_unicode finds by binary search in an index the constructor sorts. Input that
 * cannot be converted becomes the caller's fallback byte, so conversion does not stop at bad text.
 */
#include "platform/code_page.h"

#include <algorithm>

#include "platform/code_page_tables.h"

namespace platform {

const code_page* code_page::find(uint16_t number) {
    for (const code_page& page : carried_code_pages()) {
        if (page.number() == number) return &page;
    }
    return nullptr;
}

// The three tables are kept by reference and must outlive the page.
code_page::code_page(uint16_t number, const std::array<char32_t, 256>& to_unicode,
                     const std::array<uint8_t, 128>& upper,
                     const std::array<uint8_t, 128>& filename_upper)
    : number_(number), to_unicode_(to_unicode), upper_(upper), filename_upper_(filename_upper) {
    for (int byte = 0; byte < 256; ++byte) by_scalar_[byte] = {to_unicode_[byte], uint8_t(byte)};
    // Pairs sort by scalar, then by byte, so of several bytes with one scalar the lowest comes
    // first and from_unicode finds that one.
    std::sort(by_scalar_.begin(), by_scalar_.end());
}

uint8_t code_page::from_unicode(char32_t scalar, uint8_t fallback) const {
    // The range test comes first and keeps the index inside the table.
    if (scalar < 0x80 && to_unicode_[scalar] == scalar) return uint8_t(scalar);
    auto it = std::lower_bound(by_scalar_.begin(), by_scalar_.end(),
                               std::pair<char32_t, uint8_t>{scalar, 0});
    if (it != by_scalar_.end() && it->first == scalar) return it->second;
    return fallback;
}

std::string code_page::to_utf8(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) append_utf8(out, to_unicode(uint8_t(c)));
    return out;
}

std::string code_page::from_utf8(std::string_view utf8, uint8_t fallback) const {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        // ASCII the page holds as it is goes across without decoding.
        if (const auto b = uint8_t(utf8.front()); b < 0x80 && to_unicode_[b] == b) {
            out += char(b);
            utf8.remove_prefix(1);
            continue;
        }
        utf8_sequence seq = decode_utf8(utf8);
        if (seq.length == 0) {
            // The text ends inside a sequence: every byte of it is invalid.
            out.append(utf8.size(), char(fallback));
            break;
        }
        // A well-formed character the page lacks costs one fallback, however many bytes it had.
        out += char(seq.scalar ? from_unicode(*seq.scalar, fallback) : fallback);
        utf8.remove_prefix(seq.length);
    }
    return out;
}

uint8_t code_page::upcase(uint8_t byte) const {
    if (byte >= 'a' && byte <= 'z') return uint8_t(byte - ('a' - 'A'));
    return byte >= 0x80 ? upper_[byte - 0x80] : byte;
}

uint8_t code_page::filename_upcase(uint8_t byte) const {
    if (byte >= 'a' && byte <= 'z') return uint8_t(byte - ('a' - 'A'));
    return byte >= 0x80 ? filename_upper_[byte - 0x80] : byte;
}

void append_utf8(std::string& out, char32_t scalar) {
    // Replaced before the length is chosen, so U+FFFD goes out as three bytes.
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = 0xFFFD;
    if (scalar < 0x80) {
        out += char(scalar);
    } else if (scalar < 0x800) {
        out += char(0xC0 | (scalar >> 6));
        out += char(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        // For example, 20ACh is split into 2h, 02h and 2Ch and written as E2 82 AC.
        out += char(0xE0 | (scalar >> 12));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    } else {
        out += char(0xF0 | (scalar >> 18));
        out += char(0x80 | ((scalar >> 12) & 0x3F));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    }
}

utf8_sequence decode_utf8(std::string_view text) {
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};

    // The length of the sequence and the range its second byte must lie in
    // (which rules out overlong forms, surrogates and scalars past 10FFFFh).
    size_t length;
    uint8_t low = 0x80, high = 0xBF;
    char32_t scalar;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        // E0 80 would start an overlong form, ED A0 the surrogate D800h; the four-byte limits
        // below likewise keep the scalar within 10000h-10FFFFh.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, C0h, C1h or anything above F4h cannot start a sequence.
        return {std::nullopt, 1};
    }
    for (size_t i = 1; i < length; ++i) {
        if (i >= text.size()) return {std::nullopt, 0};
        const uint8_t b = byte(i);
        // Length 1 drops just the lead byte, so the byte at fault is read again as a start: E2 41
        // gives one fallback and then 'A'.
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return {std::nullopt, 1};
        scalar = (scalar << 6) | (b & 0x3F);
    }
    return {scalar, length};
}

}  // namespace platform
