// DOS program files of arbitrary bytes: what the loader accepts lies inside
// the file, and every relocation it will patch inside the load image.
#include <span>

#include "fuzz_check.h"
#include "platform/dos_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed = platform::parse_dos_image(std::span(data, size));
    if (!parsed.ok()) return 0;
    const platform::dos_image& image = parsed.value;
    FUZZ_CHECK(uint64_t(image.image_offset) + image.image_size <= size);
    if (!image.exe) FUZZ_CHECK(image.image_size <= platform::com_image_limit);
    for (const auto& r : image.relocations) {
        FUZZ_CHECK(uint64_t(r.segment) * 16 + r.offset + 2 <= image.image_size);
    }
    return 0;
}
