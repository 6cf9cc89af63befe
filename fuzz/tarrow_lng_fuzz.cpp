// TARROW.LNG of arbitrary bytes: whatever the file holds, the table in use
// afterwards is a complete one and every text lies inside it.
#include <string>

#include "downloader/lang_catalogue.h"
#include "fuzz_check.h"
#include "tests/downloader/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    downloader::testing::memory_files files;
    files.files["C:\\NLS\\TARROW.LNG"] = std::string(reinterpret_cast<const char*>(data), size);
    downloader::lang_catalogue catalogue;
    catalogue.load("TARROW", std::string_view("pl_PL"), std::string_view("C:\\NLS"), files);
    const auto table = catalogue.bytes();
    FUZZ_CHECK(downloader::lang_catalogue::holds_complete_table(table));
    const auto* begin = reinterpret_cast<const char*>(table.data());
    for (unsigned id = 0; id < 0x400; ++id) {
        const std::string_view text = catalogue.text(uint16_t(id));
        if (!text.empty())
            FUZZ_CHECK(text.data() >= begin && text.data() + text.size() <= begin + table.size());
    }
    return 0;
}
