// DESCRIPT.ION files of arbitrary bytes: the look-up by name and the
// breaking of a description into pieces for the listing.
#include <string>

#include "fuzz_shell.h"
#include "shell/commands/dir/dir_descriptions.h"
#include "shell/state/shell_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fuzz::fuzz_machine m;
    m->put_file("DESCRIPT.ION", bytes);
    shell::shell_state& sh = m.loaded();
    auto h = sh.files().open("C:\\DESCRIPT.ION", platform::open_access::read);
    if (!h.ok()) return 0;
    for (const char* key : {"A.TXT", "README", "LONG NAME.TEXT", ""}) {
        if (auto text = shell::find_description(sh, h.value, key)) {
            FUZZ_CHECK(text->size() <= 127);
            size_t total = 0;
            for (const std::string& piece : shell::description_pieces(*text)) total += piece.size();
            FUZZ_CHECK(total <= text->size());
        }
    }
    sh.files().close(h.value);
    shell::description_pieces(bytes);
    return 0;
}
