#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloader/response.h"

namespace downloader {
namespace {

// Feeds `body` to a fresh decoder in pieces cut at `cuts` and returns the
// payload, or "<broken>" when the decoder refuses a piece.
std::string decode_in_pieces(const std::string& body, const std::vector<size_t>& cuts,
                             bool* complete = nullptr) {
    chunk_decoder decoder;
    std::string payload;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(body.size());
    for (size_t end : ends) {
        std::string piece = body.substr(from, end - from);
        from = end;
        std::vector<uint8_t> block(piece.begin(), piece.end());
        int32_t n = decoder.decode(block);
        if (n < 0) return "<broken>";
        payload.append(block.begin(), block.begin() + n);
    }
    if (complete) *complete = decoder.complete();
    return payload;
}

const std::string well_formed =
    "5\r\nhello\r\n1A;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: a\r\n\r\n";
const std::string well_formed_payload = "helloabcdefghijklmnopqrstuvwxyz";

TEST(ChunkDecoder, JoinsTheBodyWhereverTheBlocksAreCut) {
    for (size_t cut = 0; cut <= well_formed.size(); ++cut) {
        bool complete = false;
        EXPECT_EQ(decode_in_pieces(well_formed, {cut}, &complete), well_formed_payload)
            << "cut at " << cut;
        EXPECT_TRUE(complete);
    }
    std::vector<size_t> every_byte;
    for (size_t i = 1; i < well_formed.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(decode_in_pieces(well_formed, every_byte), well_formed_payload);
}

TEST(ChunkDecoder, ReadsTheForms) {
    struct row {
        const char* body;
        const char* payload;
        bool complete;
    };
    const row rows[] = {
        {"3\r\nabc\r\n0\r\n\r\n", "abc", true},
        {"3\nabc\n0\n\n", "abc", true},                        // bare LF line ends
        {"a\r\n0123456789\r\n0\r\n\r\n", "0123456789", true},  // lower-case hex
        {"3 \r\nabc\r\n0\r\n\r\n", "abc", true},               // blank after the size
        {"\r\n3\r\nabc\r\n0\r\n", "abc", true},  // no final blank line after the last chunk
        {"3\r\nabc\r\n", "abc", false},          // cut before the last chunk
        {"3\r\nab", "ab", false},                // cut inside a chunk
        {"00000000000003\r\nabc\r\n0\r\n\r\n", "abc", true},  // 15 characters with the CR
    };
    for (const auto& r : rows) {
        bool complete = false;
        EXPECT_EQ(decode_in_pieces(r.body, {}, &complete), r.payload) << r.body;
        EXPECT_EQ(complete, r.complete) << r.body;
    }
}

TEST(ChunkDecoder, RefusesBrokenCoding) {
    const char* broken[] = {
        "000000000000003\r\nabc\r\n0\r\n\r\n",  // size line of 16 characters
        "0000000000000000000000003\r\n",        // far too long, even split below
        "-5\r\nabcde\r\n0\r\n\r\n",             // negative size
        "zz\r\nabc\r\n",                        // no hexadecimal digits
        "3x\r\nabc\r\n",                        // garbage after the size
        "3\r\nabcdef\r\n0\r\n\r\n",             // chunk longer than its size
        "3\r\nabc\r\n0\r\n\r\nmore",            // bytes after the body's end
    };
    for (const char* body : broken) {
        EXPECT_EQ(decode_in_pieces(body, {}), "<broken>") << body;
        std::string b = body;
        std::vector<size_t> every_byte;
        for (size_t i = 1; i < b.size(); ++i) every_byte.push_back(i);
        EXPECT_EQ(decode_in_pieces(b, every_byte), "<broken>") << "byte by byte: " << body;
    }
}

TEST(ChunkDecoder, HugeSizeIsNotMistakenForAnEnd) {
    // Fifteen hex digits announce more than the connection will carry; the
    // body is then incomplete, never a silently short success.
    bool complete = true;
    EXPECT_EQ(decode_in_pieces("FFFFFFFFFFFFF\r\nabc", {}, &complete), "abc");
    EXPECT_FALSE(complete);
}

TEST(ChunkDecoder, StaysBrokenOnceBroken) {
    chunk_decoder decoder;
    std::vector<uint8_t> bad{'q', '\r', '\n'};
    EXPECT_EQ(decoder.decode(bad), -1);
    std::vector<uint8_t> good{'1', '\r', '\n', 'a', '\r', '\n'};
    EXPECT_EQ(decoder.decode(good), -1);
}

}  // namespace
}  // namespace downloader
