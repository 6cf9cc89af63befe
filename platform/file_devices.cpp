#include "platform/file_devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/file_system_state.h"
#include "platform/interrupt_signal.h"
#include "platform/interrupt_vectors.h"
#include "platform/memory.h"

namespace platform {

namespace {

// New devices get a row here and, when they carry data, a case in
// device_read and device_write below. Each has its driver
// header in DOS memory; the disk driver's comes first.
constexpr uint16_t header_at(int n) {
    return uint16_t(device_header::disk_offset + device_header::size * (n + 1));
}
constexpr uint16_t char_device = device_info::character_device;
constexpr std::array<device_type, 12> devices{{
    {"NUL", device_kind::null, char_device | device_info::null_device, nullptr, header_at(0)},
    {"CON", device_kind::console,
     char_device | device_info::console_input | device_info::console_output, nullptr, header_at(1)},
    {"AUX", device_kind::serial, char_device, "COM1", header_at(2)},
    {"PRN", device_kind::printer, char_device, "LPT1", header_at(3)},
    {"CLOCK$", device_kind::clock, char_device | device_info::clock_device, nullptr, header_at(4)},
    {"COM1", device_kind::serial, char_device, "COM1", header_at(5)},
    {"COM2", device_kind::serial, char_device, "COM2", header_at(6)},
    {"COM3", device_kind::serial, char_device, "COM3", header_at(7)},
    {"COM4", device_kind::serial, char_device, "COM4", header_at(8)},
    {"LPT1", device_kind::printer, char_device, "LPT1", header_at(9)},
    {"LPT2", device_kind::printer, char_device, "LPT2", header_at(10)},
    {"LPT3", device_kind::printer, char_device, "LPT3", header_at(11)},
}};

// The headers end where DOS's other data begins.
static_assert(header_at(int(devices.size())) <= dos_data::critical_error_flag &&
              device_header::segment == dos_data::segment);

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
    // Every device name has three to six characters.
    if (component.size() < 3 || component.size() > 6) return nullptr;
    // Asked of the last component of every path the platform resolves:
    // compared a character at a time, stopping at the first that differs.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    const char first = upper(component[0]);
    for (const auto& d : devices) {
        if (d.name[0] != first) continue;
        size_t i = 0;
        while (i < component.size() && d.name[i] != '\0' && d.name[i] == upper(component[i])) ++i;
        if (i == component.size() && d.name[i] == '\0') return &d;
    }
    return nullptr;
}

void write_device_headers(memory& mem) {
    constexpr uint16_t seg = device_header::segment;
    constexpr uint16_t end_of_chain = 0xFFFF;
    // The disk driver: a block device (attribute bit 15 clear) with one
    // unit per drive; its name field holds the unit count.
    mem.write32(seg, device_header::disk_offset, uint32_t(seg) << 16 | devices[0].header_offset);
    mem.write16(seg, device_header::disk_offset + device_header::attribute, 0x0800);
    mem.write8(seg, device_header::disk_offset + device_header::name, 26);
    for (size_t i = 0; i < devices.size(); ++i) {
        const device_type& d = devices[i];
        const uint16_t at = d.header_offset;
        const uint32_t next = i + 1 < devices.size()
                                  ? uint32_t(seg) << 16 | devices[i + 1].header_offset
                                  : uint32_t(end_of_chain) << 16 | end_of_chain;
        mem.write32(seg, at, next);
        uint16_t attribute = device_header::character_device;
        if (d.kind == device_kind::console) attribute |= 0x0003;  // standard input and output
        if (d.kind == device_kind::null) attribute |= 0x0004;
        if (d.kind == device_kind::clock) attribute |= 0x0008;
        mem.write16(seg, uint16_t(at + device_header::attribute), attribute);
        std::array<uint8_t, 8> name;
        name.fill(' ');
        std::memcpy(name.data(), d.name, std::min<size_t>(std::strlen(d.name), 8));
        mem.copy_in(seg, uint16_t(at + device_header::name), name);
    }
}

namespace {

constexpr int days_before_1980 = 3652;  // days from 1 January 1970

// Days since 1 January 1970 of a civil date (proleptic Gregorian).
int days_from_civil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int(doe) - 719468;
}

void civil_from_days(int z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yoe) + era * 400 + (m <= 2);
}

}  // namespace

std::array<uint8_t, 6> clock_record(const clock& c) {
    const dos_date date = c.get_date();
    const dos_time time = c.get_time();
    const int days = days_from_civil(date.year, date.month, date.day) - days_before_1980;
    return {uint8_t(days), uint8_t(days >> 8), time.minute,
            time.hour,     time.hundredths,    time.second};
}

bool set_clock_from_record(clock& c, std::span<const uint8_t, 6> r) {
    const int days = r[0] | r[1] << 8;
    int year;
    unsigned month, day;
    civil_from_days(days + days_before_1980, year, month, day);
    if (r[3] > 23 || r[2] > 59 || r[5] > 59 || r[4] > 99) return false;
    if (!c.set_date(uint16_t(year), uint8_t(month), uint8_t(day))) return false;
    return c.set_time(r[3], r[2], r[5], r[4]);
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
            // The line is abandoned; the read gives nothing, and the caller
            // raises INT 23h.
            con.write("^C\r\n");
            line.clear();
            break_seen_ = true;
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

// --- reading and writing devices ---------------------------------------------

void file_system::impl::open_device_target(open_file& f) {
    if (!f.device || !f.device->target || f.fd >= 0) return;
    auto target = device_targets.find(f.device->target);
    if (target == device_targets.end()) return;
    // A file behind a printer or port grows at the end. A serial port may
    // also be read: behind it a terminal or a FIFO gives data back.
    constexpr int take_flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
    int fd = -1;
    if (f.device->kind == device_kind::serial)
        fd = ::open(target->second.c_str(), O_RDWR | take_flags, 0666);
    if (fd < 0) fd = ::open(target->second.c_str(), O_WRONLY | take_flags, 0666);
    if (fd < 0) return;
    f.fd = fd;
    f.owns_fd = true;
    struct stat st {};
    const int mode = fcntl(fd, F_GETFL);
    f.target_readable = fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && (mode & O_ACCMODE) == O_RDWR;
    // A terminal on a serial line takes and gives bytes as they come: no
    // line editing or echo of its own, and its mode back when we let go.
    if (f.target_readable && isatty(fd)) {
        f.target_line = std::make_unique<terminal_mode>(fd, -1);
        // A serial line carries the bytes as they are: no CR added to an LF.
        termios line{};
        if (tcgetattr(fd, &line) == 0) {
            line.c_oflag &= ~tcflag_t(OPOST);
            tcsetattr(fd, TCSANOW, &line);
        }
    }
}

namespace {

// What a serial port's target has; 0 bytes when it has nothing more, ever.
uint16_t read_target(int fd, std::span<uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) return uint16_t(n);
        if (errno != EINTR) return 0;  // a terminal whose other end went away
    }
}

}  // namespace

dos_result<uint16_t> file_system::impl::device_read(open_file& f, std::span<uint8_t> buffer) {
    switch (f.device->kind) {
        case device_kind::console: {
            const bool raw = f.device_flags & device_info::raw_mode;
            const uint16_t n = keyboard.read(con, buffer, raw);
            // Ctrl-C ended the line: DOS asks the program's Ctrl-Break
            // handler, which may end the program.
            if (keyboard.take_break() && vectors && vectors->raise_ctrl_break()) {
                vectors->terminate_program(0, termination::ctrl_c);
            }
            return {n};
        }
        case device_kind::clock: {
            if (buffer.size() < 6 || !dos_clock) return {0};
            const auto record = clock_record(*dos_clock);
            std::copy(record.begin(), record.end(), buffer.begin());
            return {6};
        }
        case device_kind::serial:
            open_device_target(f);
            if (f.fd >= 0 && f.target_readable) return {read_target(f.fd, buffer)};
            return {0};
        default:
            // NUL, printers, and ports with nothing behind them to give.
            return {0};
    }
}

bool file_system::impl::check_ctrl_break() {
    // The typed-ahead keys are looked at even after a signal, so a Ctrl-C
    // that came both ways counts once.
    const bool typed = con.take_typed_break();
    if (!typed && !take_interrupt_signal()) return false;
    con.write("^C\r\n");
    if (vectors && vectors->raise_ctrl_break()) {
        vectors->terminate_program(0, termination::ctrl_c);
    }
    return true;
}

dos_result<uint16_t> file_system::impl::device_write(open_file& f, std::span<const uint8_t> data) {
    using result = dos_result<uint16_t>;
    switch (f.device->kind) {
        case device_kind::console:
            con.write(data, f.stream);
            // A Ctrl-C typed while the console is written to is seen here,
            // as DOS sees it, so that long output can be broken off.
            check_ctrl_break();
            return {uint16_t(data.size())};
        case device_kind::clock:
            if (data.size() >= 6 && dos_clock) {
                set_clock_from_record(*dos_clock, data.first<6>());
            }
            return {uint16_t(data.size())};
        case device_kind::printer:
        case device_kind::serial:
            break;
        default:
            return {uint16_t(data.size())};
    }
    const bool has_target = f.device->target && device_targets.count(f.device->target);
    if (!has_target) return {uint16_t(data.size())};  // no target set: the data goes nowhere
    for (;;) {
        open_device_target(f);
        size_t done = 0;
        while (f.fd >= 0 && done < data.size()) {
            const ssize_t n = ::write(f.fd, data.data() + done, data.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        if (done == data.size()) return {uint16_t(done)};
        // The target cannot take the data: the device's critical error.
        if (!vectors) return result::failure(dos_error::write_fault);
        critical_error e;
        e.write = true;
        e.code = critical_code::write_fault;
        e.device = true;
        e.header_segment = device_header::segment;
        e.header_offset = f.device->header_offset;
        switch (vectors->raise_critical_error(e)) {
            case critical_action::retry:
                if (f.owns_fd && f.fd >= 0) ::close(f.fd);
                f.fd = -1;
                f.owns_fd = false;
                continue;
            case critical_action::ignore:
                return {uint16_t(data.size())};
            default:
                return result::failure(dos_error::fail_on_int24);
        }
    }
}

}  // namespace platform
