/*
 * Checks how a received HTTP header is read: `find_header_end` tells where the header stops and
 * the body starts, and `parse_response_header` takes from it the status and the way the body's end
 * is known. The tables hold raw header text, malformed cases among it, with the result each must
 * give.
 */
#include <gtest/gtest.h>

#include <string>

#include "downloader/response.h"

namespace downloader {
namespace {

// The span points into `s` without copying. A row's `const char*` becomes a temporary string that
// lives until the end of the full expression, long enough for the parse call but no longer.
std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ResponseHeader, EndIsTheFirstBlankLine) {
    struct row {
        std::string received;
        // Offset of the first byte after the blank line, 0 when there is none yet: 17 + 6 + 2 = 25
        // in the first row.
        size_t end;
    };
    const row rows[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", 25},
        {"HTTP/1.1 200 OK\nA: b\n\nbody", 22},
        {"HTTP/1.1 200 OK\r\n\r\r\n", 20},  // CR never separates lines
        {"HTTP/1.1 200 OK\r\nA: b\r\n", 0},
        {"HTTP/1.1 200 OK\r\nA: \rb\r\n", 0},
        {std::string("HTTP/1.1 200 OK\r\nX: \0\r\n\r\n", 25), 25},  // a NUL does not hide the end
        {"", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(find_header_end(bytes(r.received)), r.end) << r.received;
}

TEST(ResponseHeader, StatusFromTheFirstSpace) {
    struct row {
        const char* header;
        std::optional<int> status;
    };
    // The number is read after the first run of spaces; a word that is no number gives 0, and
    // twenty 9s give 99999. Without a space in the first 16 characters there is no result at all.
    const row rows[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 200},
        {"HTTP/1.1 404 Not Found\r\n\r\n", 404},
        {"HTTP/1.0    204\r\n\r\n", 204},
        {"HTTP/1.1 abc\r\n\r\n", 0},
        {"HTTP/1.1 -200\r\n\r\n", -200},
        {"HTTP/1.1 99999999999999999999\r\n\r\n", 99999},
        {"HTTP/1.1\r\n\r\n", std::nullopt},                 // no space at all
        {"HTTP/1.1-0000000000 200\r\n\r\n", std::nullopt},  // space past 16 characters
        {"\r\n\r\n", std::nullopt},
    };
    for (const auto& r : rows) {
        auto parsed = parse_response_header(bytes(r.header));
        // Both sides must agree on having a result first, so `r.status` is dereferenced only when
        // it holds a value.
        ASSERT_EQ(parsed.has_value(), r.status.has_value()) << r.header;
        if (parsed) {
            EXPECT_EQ(parsed->status, *r.status) << r.header;
        }
    }
}

TEST(ResponseHeader, BodyFraming) {
    struct row {
        const char* header;
        bool chunked;
        // Empty with `invalid_length` false means that no length applies; with it true, a length
        // was given but cannot be used.
        std::optional<uint64_t> length;
        bool invalid_length = false;
    };
    // The largest length accepted is 2^63 - 1 = 9223372036854775807, and one more is invalid.
    // Repeated fields are accepted when they agree (3 and 3) and invalid when they differ (300000
    // and 1000).
    const row rows[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, std::nullopt},
        {"HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: Chunked\r\n\r\n", true, std::nullopt},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, chunked\r\n\r\n", true, std::nullopt},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nX: chunked\r\n\r\n", false, std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", false, 1234},
        {"HTTP/1.1 200 OK\r\ncontent-length:  7 \r\n\r\n", false, 7},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0000000000000000000000000042\r\n\r\n", false, 42},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", false,
         9223372036854775807u},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", false, 3},
        // A length that is no length: the body's end cannot be known.
        {"HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", false, std::nullopt, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, std::nullopt, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", false, std::nullopt, true},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", false, std::nullopt, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\n", false, std::nullopt, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", false, std::nullopt,
         true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false, std::nullopt,
         true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 300000\r\nContent-Length: 1000\r\n\r\n", false,
         std::nullopt, true},
        // The chunked coding overrules a length.
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", true,
         std::nullopt},
        {"HTTP/1.1 200 Content-Length: 5\r\n\r\n", false, std::nullopt},  // not a field
    };
    for (const auto& r : rows) {
        auto parsed = parse_response_header(bytes(r.header));
        ASSERT_TRUE(parsed) << r.header;
        EXPECT_EQ(parsed->chunked, r.chunked) << r.header;
        EXPECT_EQ(parsed->content_length, r.length) << r.header;
        EXPECT_EQ(parsed->invalid_length, r.invalid_length) << r.header;
    }
}

}  // namespace
}  // namespace downloader
