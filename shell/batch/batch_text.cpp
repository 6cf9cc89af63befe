#include "shell/batch/batch_text.h"

#include <array>
#include <span>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

batch_encoding detect_batch_encoding(shell_state& sh, uint16_t handle) {
    if (!sh.machine.settings().batch_utf8) return batch_encoding::code_page;
    platform::file_system& fs = sh.files();
    // A device named as a batch file is read as it comes; looking ahead
    // would wait for input that belongs to its lines.
    auto info = fs.device_information(handle);
    if (!info.ok() || (info.value & platform::device_info::character_device)) {
        return batch_encoding::code_page;
    }
    if (!fs.seek(handle, 0, platform::seek_origin::start).ok()) return batch_encoding::code_page;

    std::array<uint8_t, 4096> chunk{};
    std::string pending;  // a sequence cut by the end of a read
    bool beyond_ascii = false;
    bool first_read = true;
    for (;;) {
        auto got = fs.read(handle, std::span(chunk));
        if (!got.ok()) return batch_encoding::code_page;
        if (got.value == 0) break;
        pending.append(reinterpret_cast<const char*>(chunk.data()), got.value);
        if (first_read && pending.starts_with(byte_order_mark)) return batch_encoding::utf8;
        first_read = false;
        std::string_view rest(pending);
        while (!rest.empty()) {
            const platform::utf8_sequence seq = platform::decode_utf8(rest);
            if (seq.length == 0) break;  // the rest comes with the next read
            if (!seq.scalar) return batch_encoding::code_page;
            beyond_ascii = beyond_ascii || seq.length > 1;
            rest.remove_prefix(seq.length);
        }
        pending.erase(0, pending.size() - rest.size());
    }
    // A file that ends inside a sequence is no UTF-8 text.
    return beyond_ascii && pending.empty() ? batch_encoding::utf8 : batch_encoding::code_page;
}

std::string code_page_line(shell_state& sh, std::string_view utf8, bool first_line) {
    if (first_line && utf8.starts_with(byte_order_mark)) utf8.remove_prefix(byte_order_mark.size());
    return sh.machine.con().active_code_page().from_utf8(utf8, platform::missing_character);
}

}  // namespace shell
