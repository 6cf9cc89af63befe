#include "platform/dos_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/file_system_confined.h"

namespace platform {

namespace {

constexpr uint8_t stored_bits = attribute::hidden | attribute::system | attribute::archive;

// The stored byte from the text read (`n` bytes, or -1), or -1 when the
// entry has none (or the file system keeps no extended attributes).
int parse_stored(const char* text, ssize_t n) {
    if (n < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return -1;
    char* end = nullptr;
    unsigned long value = std::strtoul(text + 2, &end, 16);
    if (end == text + 2) return -1;
    return int(value & 0xFF);
}

int stored_attributes(int fd) {
    char text[16] = {};
    return parse_stored(text, get_attribute(fd, dos_attribute_xattr, text, sizeof text - 1));
}

uint8_t default_attributes(std::string_view host_name, const struct stat& st) {
    uint8_t a = 0;
    if (host_name.starts_with('.')) a |= attribute::hidden;
    if (S_ISREG(st.st_mode)) a |= attribute::archive;
    return a;
}

void store(int fd, uint8_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    const char text[] = {'0', 'x', digits[value >> 4], digits[value & 15]};
    // Where the file system refuses (no extended attributes, no permission)
    // the bits fall back to the default rule; the call itself still works.
    (void)set_attribute(fd, dos_attribute_xattr, text, sizeof text);
}

uint8_t combine(std::string_view host_name, const struct stat& st, int stored) {
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= attribute::directory;
    if (!(st.st_mode & S_IWUSR)) a |= attribute::read_only;
    a |= stored < 0 ? default_attributes(host_name, st) : uint8_t(stored & stored_bits);
    return a;
}

}  // namespace

uint8_t read_dos_attributes(int fd, std::string_view host_name, const struct stat& st) {
    return combine(host_name, st, stored_attributes(fd));
}

uint8_t read_dos_attributes_at(int folder_fd, std::string_view host_name, const struct stat& st) {
    // The entry by name below the folder's own descriptor; the name is not
    // followed should it have become a link meanwhile.
    const std::string entry(host_name);
    char text[16] = {};
    ssize_t n =
        get_attribute_at(folder_fd, entry.c_str(), dos_attribute_xattr, text, sizeof text - 1);
    return combine(host_name, st, parse_stored(text, n));
}

uint16_t write_dos_attributes(int fd, std::string_view host_name, const struct stat& st,
                              uint8_t attributes, bool none_stored) {
    // A read-only directory still takes new files under DOS; on the host it
    // would not, so the bit is left alone on directories.
    if (!S_ISDIR(st.st_mode)) {
        mode_t mode = st.st_mode & 07777;
        mode_t wanted = (attributes & attribute::read_only) ? mode & ~mode_t(0222) : mode | S_IWUSR;
        if (wanted != mode && change_mode(fd, wanted) != 0) return dos_error::access_denied;
    }

    uint8_t bits = attributes & stored_bits;
    int stored = none_stored ? -1 : stored_attributes(fd);
    if (stored >= 0 || bits != default_attributes(host_name, st)) {
        store(fd, uint8_t(bits | (S_ISDIR(st.st_mode) ? attribute::directory : 0)));
    }
    return dos_error::none;
}

void mark_archive(int fd) {
    int stored = stored_attributes(fd);
    if (stored >= 0 && !(stored & attribute::archive))
        store(fd, uint8_t(stored | attribute::archive));
}

file_time dos_time_of(time_t when) {
    struct tm t {};
    if (!localtime_r(&when, &t) || t.tm_year < 80) return {0, (0 << 9) | (1 << 5) | 1};
    if (t.tm_year > 207)
        return {uint16_t((23 << 11) | (59 << 5) | 29), uint16_t((127 << 9) | (12 << 5) | 31)};
    file_time out;
    out.time = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    out.date = uint16_t(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    return out;
}

time_t host_time_of(file_time when) {
    struct tm t {};
    t.tm_year = 80 + (when.date >> 9);
    t.tm_mon = ((when.date >> 5) & 15) - 1;
    t.tm_mday = when.date & 31;
    t.tm_hour = when.time >> 11;
    t.tm_min = (when.time >> 5) & 63;
    t.tm_sec = (when.time & 31) * 2;
    t.tm_isdst = -1;
    return mktime(&t);
}

}  // namespace platform
