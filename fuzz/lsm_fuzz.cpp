// LSM package descriptions of arbitrary bytes: the field-line reader keeps
// to its buffer and the version found fits its place.
#include <array>
#include <string>

#include "downloader/lsm_reader.h"
#include "fuzz_check.h"
#include "tests/downloader/memory_files.h"

// Takes the same bytes through two layers. The line reader runs first with its buffer in view, so
// the key and value can be checked as views into it; then the version look-up reads the bytes as a
// file held in memory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    downloader::testing::memory_reader reader(bytes);
    std::array<char, downloader::lsm_line_capacity> buffer{};
    while (auto line = downloader::read_field_line(reader, buffer, ':')) {
        const char* end = buffer.data() + buffer.size() - 1;  // the NUL's place
        FUZZ_CHECK(line->key.data() >= buffer.data() && line->key.data() + line->key.size() <= end);
        if (line->value) {
            FUZZ_CHECK(line->value->data() >= buffer.data());
            FUZZ_CHECK(line->value->data() + line->value->size() <= end);
            // Each view could fit alone while the two overlapped, so their sum is bounded as well.
            FUZZ_CHECK(line->key.size() + line->value->size() < buffer.size());
        }
    }

    downloader::testing::memory_files files;
    files.files["C:\\APPINFO\\PKG.LSM"] = bytes;
    std::string version;
    // Zero is expected whatever the bytes hold, even with no version in them.
    FUZZ_CHECK(downloader::lsm_get_version(files, "C:\\APPINFO\\PKG.LSM", version) == 0);
    FUZZ_CHECK(version.size() < downloader::version_capacity);
    return 0;
}
