/*
 * Finds the resource blocks behind an executable by walking from the end of the file towards its
 * start, and judges from them whether a file can serve as the shell. Each trailer gives the length
 * of the data in front of it, and where that data starts the next trailer must end. The walk stops
 * at the first place that holds no valid trailer.
 */
#include "shell/messages/resource_blocks.h"

#include <array>
#include <cstring>

#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr size_t trailer_size = 16;
constexpr char cookie[] = "BRANNIX ";

uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

}  // namespace

// Blocks are met last one first. The handle belongs to this function, but a callback may move its
// position, since each step seeks anew.
int enumerate_resource_blocks(shell_state& sh, std::optional<std::string_view> path,
                              uint16_t wanted_type, const resource_callback& callback) {
    if (!path) return -1;
    platform::file_system& fs = sh.files();
    auto opened = fs.open(*path, platform::open_access::read);
    if (!opened.ok()) return -1;
    uint16_t h = opened.value;
    int result = 0;
    auto end = fs.seek(h, 0, platform::seek_origin::end);
    uint32_t pos = end.ok() ? end.value : 0;
    while (pos > trailer_size) {
        pos -= trailer_size;
        std::array<uint8_t, trailer_size> trailer{};
        if (!fs.seek(h, int32_t(pos), platform::seek_origin::start).ok()) break;
        auto got = fs.read(h, trailer);
        if (!got.ok() || got.value < trailer_size) break;
        if (std::memcmp(trailer.data() + 8, cookie, 8) != 0) break;
        uint32_t length = le32(trailer.data());
        // A length reaching past the start of the file would make the subtraction below wrap
        // round.
        if (length > pos) break;
        // In a 1000-byte file the last trailer is at 984; a length of 200 puts its data at 784,
        // and the next trailer is looked for at 768.
        pos -= length;
        if (!fs.seek(h, int32_t(pos), platform::seek_origin::start).ok()) break;
        uint16_t type = le16(trailer.data() + 4);
        if (wanted_type == resource_any_type || type == wanted_type) {
            result = callback(type, le16(trailer.data() + 6), length, h);
            if (result != 0) break;
        }
    }
    fs.close(h);
    return result;
}

int check_shell_file(shell_state& sh, std::string_view path) {
    platform::file_system& fs = sh.files();
    auto opened = fs.open(path, platform::open_access::read);
    if (!opened.ok()) return 1;
    auto info = fs.device_information(opened.value);
    fs.close(opened.value);
    if (info.ok() && (info.value & platform::device_info::character_device)) return 2;
    // Both callback values are non-zero, so the catalogue block nearest the end of the file
    // decides alone.
    int answer = enumerate_resource_blocks(
        sh, path, resource_catalogue,
        [](uint16_t, uint16_t version, uint32_t, uint16_t) { return version == 3 ? 1 : 2; });
    return answer == 1 ? 0 : 3;
}

}  // namespace shell
