// The server's response header: its end found in arbitrary bytes, and the
// status and body framing read from it.
#include <span>

#include "downloader/response.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> received(data, size);
    const size_t end = downloader::find_header_end(received);
    FUZZ_CHECK(end <= size);
    if (end == 0) return 0;
    FUZZ_CHECK(data[end - 1] == '\n');
    if (auto header = downloader::parse_response_header(received.first(end))) {
        // The status is read as the C conversion reads a decimal, sign and all.
        FUZZ_CHECK(header->status >= -99999 && header->status <= 99999);
        FUZZ_CHECK(!(header->chunked && header->content_length));
    }
    return 0;
}
