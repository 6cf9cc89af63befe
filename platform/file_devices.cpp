#include "platform/file_devices.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/console.h"
#include "platform/file_system.h"

namespace platform {

namespace {

// New devices get a row here and, when they carry data, a case in the
// handle layer's read and write.
constexpr std::array<device_type, 2> devices{{
    {"CON", device_kind::console,
     device_info::character_device | device_info::console_input | device_info::console_output},
    {"NUL", device_kind::null, device_info::character_device | device_info::null_device},
}};

constexpr uint8_t ctrl_c = 0x03;
constexpr uint8_t ctrl_z = 0x1A;
constexpr uint8_t backspace = 0x08;
constexpr uint8_t escape = 0x1B;

bool echoes_as_caret(uint8_t c) {
    return c < 0x20 && c != '\t';
}

}  // namespace

const device_type* find_device(std::string_view component) {
    if (component.ends_with(':')) component.remove_suffix(1);
    component = component.substr(0, component.find('.'));
    while (component.ends_with(' ')) component.remove_suffix(1);
    for (const auto& d : devices) {
        std::string_view name = d.name;
        if (name.size() != component.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i) {
            char c = component[i];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            same = same && c == name[i];
        }
        if (same) return &d;
    }
    return nullptr;
}

uint16_t console_line::read(console& con, std::span<uint8_t> buffer, bool raw) {
    size_t count = 0;
    auto drain = [&] {
        size_t n = std::min(buffer.size() - count, pending_.size());
        std::memcpy(buffer.data() + count, pending_.data(), n);
        pending_.erase(0, n);
        count += n;
    };
    drain();
    if (raw) {
        while (count < buffer.size()) {
            if (extended_pending_) {
                buffer[count++] = scan_code_;
                extended_pending_ = false;
                continue;
            }
            auto k = con.read_key();
            if (!k) break;
            uint8_t c = uint8_t(*k & 0xFF);
            buffer[count++] = c;
            if (c == 0) {
                extended_pending_ = true;
                scan_code_ = uint8_t(*k >> 8);
            }
        }
        return uint16_t(count);
    }
    if (count == 0 && !buffer.empty()) {
        collect_line(con);
        drain();
    }
    return uint16_t(count);
}

void console_line::collect_line(console& con) {
    std::string line;
    for (;;) {
        auto k = con.read_key();
        if (!k) break;  // end of input: what was typed so far, without CR LF
        uint8_t c = uint8_t(*k & 0xFF);
        if (*k == key::ctrl_break || c == ctrl_c) {
            // The line is abandoned; the read gives nothing.
            con.write("^C\r\n");
            line.clear();
            break;
        }
        if (c == 0) continue;  // extended keys do not edit a cooked line
        if (c == '\r') {
            con.write("\r\n");
            line += "\r\n";
            break;
        }
        if (c == ctrl_z) {
            con.write("^Z");
            break;
        }
        if (c == backspace) {
            if (line.empty()) continue;
            con.write(echoes_as_caret(uint8_t(line.back())) ? "\b \b\b \b" : "\b \b");
            line.pop_back();
            continue;
        }
        if (c == escape) {
            con.write("\\\r\n");
            line.clear();
            continue;
        }
        if (line.size() + 2 >= capacity) {
            con.write("\a");  // full: only Enter, editing keys and Ctrl-Z are taken
            continue;
        }
        line += char(c);
        if (echoes_as_caret(c)) {
            const char caret[] = {'^', char(c + '@'), 0};
            con.write(std::string_view(caret, 2));
        } else {
            con.write(std::string_view(reinterpret_cast<const char*>(&c), 1));
        }
    }
    pending_ = std::move(line);
}

}  // namespace platform
