// The chunk decoder fed in arbitrary splits. Two inputs in one: a payload
// that the target encodes itself (sizes and split points from the input),
// whose decoded body must be the payload, however the blocks are cut; and
// the input's bytes as a body of their own, which may be broken anywhere.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "downloader/response.h"
#include "fuzz_check.h"

namespace {

// Cuts `body` into blocks of the sizes `cuts` gives (1 to 256 bytes) and
// decodes them; the payload, or none when the decoder refused a block.
std::optional<std::string> decode_in_pieces(const std::string& body, std::string_view cuts) {
    downloader::chunk_decoder decoder;
    std::string payload;
    size_t at = 0, cut = 0;
    while (at < body.size()) {
        size_t n = cuts.empty() ? body.size() : size_t(uint8_t(cuts[cut++ % cuts.size()])) + 1;
        n = std::min(n, body.size() - at);
        std::vector<uint8_t> block(body.begin() + long(at), body.begin() + long(at + n));
        const int32_t got = decoder.decode(block);
        if (got < 0) return std::nullopt;
        FUZZ_CHECK(size_t(got) <= n);
        payload.append(reinterpret_cast<const char*>(block.data()), size_t(got));
        at += n;
    }
    if (!decoder.complete()) return std::nullopt;
    return payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t half = std::min<size_t>(uint8_t(input[0]), size - 1);
    const std::string_view cuts = input.substr(1, half);
    const std::string_view payload = input.substr(1 + half);

    // Encode: chunk sizes taken from the cut bytes, hexadecimal in either case.
    std::string body;
    size_t at = 0, k = 0;
    while (at < payload.size()) {
        size_t n =
            cuts.empty() ? payload.size() : size_t(uint8_t(cuts[k++ % cuts.size()])) % 97 + 1;
        n = std::min(n, payload.size() - at);
        char line[24];
        std::snprintf(line, sizeof line, (k & 1) ? "%zx\r\n" : "%zX\r\n", n);
        body += line;
        body += payload.substr(at, n);
        body += "\r\n";
        at += n;
    }
    body += "0\r\n\r\n";
    const auto decoded = decode_in_pieces(body, cuts);
    FUZZ_CHECK(decoded && *decoded == payload);

    // The raw bytes as a chunked body: refused or decoded, never past a block.
    decode_in_pieces(std::string(input), cuts);
    return 0;
}
