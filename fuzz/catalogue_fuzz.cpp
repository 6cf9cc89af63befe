// The tail of a shell executable of arbitrary bytes: the resource-block
// walk from the end of the file, and the catalogue loader. A catalogue
// that loads keeps every text inside its own memory block.
#include <string>

#include "fuzz_shell.h"
#include "platform/memory.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/resource_blocks.h"
#include "shell/state/shell_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzz_machine m;
    const std::string tail(reinterpret_cast<const char*>(data), size);
    const std::string image(64, '\x90');
    m->put_file("SHELL.COM", image + tail);
    shell::shell_state& sh = m.loaded();
    const uint32_t file_size = uint32_t(image.size() + tail.size());

    shell::enumerate_resource_blocks(sh, std::string_view("C:\\SHELL.COM"),
                                     shell::resource_any_type,
                                     [&](uint16_t, uint16_t, uint32_t length, uint16_t) {
                                         FUZZ_CHECK(length + 16 <= file_size);
                                         return 0;
                                     });
    shell::check_shell_file(sh, "C:\\SHELL.COM");

    sh.shell_location = "C:\\SHELL.COM";
    sh.startup_phase = 2;  // no location question
    const uint16_t seg = shell::load_catalogue(sh);
    if (!seg) return 0;
    platform::memory& mem = sh.mem();
    const uint32_t block = uint32_t(mem.read16(uint16_t(seg - 1), platform::mcb_offset::size)) * 16;
    FUZZ_CHECK(uint32_t(sh.catalogue_count) * 4 <= block);
    for (uint16_t id = 0; id < sh.catalogue_count; ++id) {
        const uint32_t offset = mem.read16(seg, uint16_t(id * 4));
        const uint32_t length = mem.read16(seg, uint16_t(id * 4 + 2));
        if (length) FUZZ_CHECK(offset + length <= block);
    }
    shell::message_text(sh, 0);
    shell::message_text(sh, uint16_t(sh.catalogue_count - 1));
    shell::unload_catalogue(sh);
    return 0;
}
