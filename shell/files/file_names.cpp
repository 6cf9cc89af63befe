#include "shell/files/file_names.h"

#include <vector>

#include "shell/files/file_name_parts.h"
#include "shell/messages/catalogue.h"
#include "shell/state/country_info.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id file_not_found = 13;

// INT 21h AX=7160h: CL=0 the full path, CL=1 the short path, CL=2 the long path (CH=80h, keep
// substituted drive letters, is what the platform always does).
constexpr uint8_t full_path_form = 0;
constexpr uint8_t short_path_form = 1;
constexpr uint8_t long_path_form = 2;
// AX=716Ch DX=10h: create the file only when it does not exist.
constexpr uint16_t create_if_missing = 0x10;

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool dots_only(std::string_view component) {
    return !component.empty() && component.find_first_not_of('.') == std::string_view::npos;
}

// "/" as "\", no doubled backslash, no "\.\", every character upper-cased
// for file names.
std::string tidy_name(shell_state& sh, std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '/') c = '\\';
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out += char(nls_filename_upcase(sh, uint8_t(c)));
    }
    for (size_t at; (at = out.find("\\.\\")) != std::string::npos;) out.erase(at, 2);
    return out;
}

// Applies the dot components of an absolute "X:\..." path: ".." goes up
// one level, "..." two, and so on, never above the root. A path that ends
// in one of them, or in a backslash, keeps its closing backslash.
std::string apply_dot_components(std::string_view path) {
    const std::string_view rest = path.substr(3);
    std::vector<std::string_view> kept;
    bool closing_backslash = false;
    for (size_t pos = 0;;) {
        size_t end = rest.find('\\', pos);
        const bool last = end == std::string_view::npos;
        std::string_view component = rest.substr(pos, last ? std::string_view::npos : end - pos);
        closing_backslash = false;
        if (dots_only(component)) {
            for (size_t up = component.size() - 1; up > 0 && !kept.empty(); --up) kept.pop_back();
            closing_backslash = last;
        } else if (!component.empty()) {
            kept.push_back(component);
        } else {
            closing_backslash = last;  // the name ended with a backslash
        }
        if (last) break;
        pos = end + 1;
    }
    std::string out(path.substr(0, 3));
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '\\';
        out += kept[i];
    }
    if (closing_backslash && !kept.empty()) out += '\\';
    return out;
}

void copy_long_search_entry(find_record& record, const platform::lfn_find_data& found) {
    record.attribute = uint8_t(found.attributes);
    record.time = found.write_time;
    record.date = found.write_date;
    record.size = uint32_t(found.size);
    record.name = found.long_name;
}

void copy_dos_search_entry(find_record& record) {
    record.attribute = record.dos.attribute;
    record.time = record.dos.time;
    record.date = record.dos.date;
    record.size = record.dos.size;
    record.name = record.dos.name;
}

bool is_bare_drive(std::string_view name) {
    return (name.size() == 2 || (name.size() == 3 && name[2] == '\\')) && name[1] == ':' &&
           is_drive_letter(name[0]);
}

}  // namespace

std::optional<std::string> full_path(shell_state& sh, std::string_view name) {
    std::string path = tidy_name(sh, name);
    bool absolute =
        path.size() >= 3 && is_drive_letter(path[0]) && path[1] == ':' && path[2] == '\\';
    if (!absolute) {
        auto parts = split_name(path);
        platform::file_system& fs = sh.files();
        char drive =
            parts && !parts->drive.empty() ? parts->drive[0] : char('A' + fs.current_drive());
        if (!parts || !is_drive_letter(drive)) {
            print_error(sh, file_not_found, {name});
            return std::nullopt;
        }
        std::string directory = parts->directory;
        if (!directory.starts_with('\\')) {
            auto current = fs.current_directory(uint8_t(drive - 'A' + 1));
            if (!current.ok()) {
                print_error(sh, file_not_found, {name});
                return std::nullopt;
            }
            std::string behind = directory;
            directory = "\\" + current.value;
            if (!behind.empty()) {
                if (!current.value.empty()) directory += '\\';
                directory += behind;
            }
        }
        std::optional<std::string_view> base, extension;
        if (!parts->base.empty() || !parts->extension.empty()) base = parts->base;
        if (!parts->extension.empty()) extension = std::string_view(parts->extension).substr(1);
        path = merge_path(drive, directory, base, extension);
    }
    return apply_dot_components(path);
}

namespace {

// The true name, and with `new_long_names` also the full path as written
// of a long name that does not exist yet: it has no short form for AH=60h
// to give, and COPY must still tell whether it names its source. `missing`
// tells that the long-name service found nothing of that name.
std::optional<std::string> canonical_name(shell_state& sh, std::string_view name,
                                          bool new_long_names, bool* missing = nullptr) {
    platform::file_system& fs = sh.files();
    // The long form is asked for whatever `lfn_enabled` says. A name the
    // long-name service finds gives the same long form as its short form
    // would; one it does not find, or a service that is not there, has a
    // short form that is the name itself.
    auto result = fs.lfn_true_name(name, long_path_form);
    const bool not_found = result.error == platform::dos_error::file_not_found ||
                           result.error == platform::dos_error::path_not_found;
    std::string dos_name(name);
    if (!result.ok() && !not_found && result.error != platform::dos_error::lfn_not_supported) {
        dos_name = short_name(sh, name);
        if (dos_name != name) result = fs.lfn_true_name(dos_name, long_path_form);
    }
    if (missing) {
        *missing = result.error == platform::dos_error::file_not_found ||
                   result.error == platform::dos_error::path_not_found;
    }
    if (!result.ok()) result = fs.true_name(dos_name);
    if (!result.ok() && new_long_names) result = fs.lfn_true_name(dos_name, full_path_form);
    if (!result.ok()) {
        print_error(sh, file_not_found, {name});
        return std::nullopt;
    }
    return result.value;
}

}  // namespace

std::optional<std::string> true_name(shell_state& sh, std::string_view name) {
    return canonical_name(sh, name, false);
}

int same_true_name(shell_state& sh, std::string_view a, std::string_view b) {
    bool a_missing = false, b_missing = false;
    auto first = canonical_name(sh, a, true, &a_missing);
    if (!first) return -1;
    auto second = canonical_name(sh, b, true, &b_missing);
    if (!second) return -1;
    if (*first == *second) return 1;
    // Different names may still lead to one host file: two drives mapped
    // to one folder, or a link inside the drive. Writing to one of them
    // while reading the other would destroy it, so they count as the same.
    // A name that leads nowhere is no other name of anything.
    if (a_missing || b_missing) return 0;
    platform::file_system& fs = sh.files();
    auto one = fs.identity(a);
    if (!one.ok()) return 0;
    auto other = fs.identity(b);
    return other.ok() && one.value == other.value ? 1 : 0;
}

std::string short_name(shell_state& sh, std::string_view name) {
    platform::file_system& fs = sh.files();
    auto opened = fs.open(name, platform::open_access::read);
    if (opened.ok()) {
        fs.close(opened.value);
        return std::string(name);
    }
    if (!sh.lfn_enabled) return std::string(name);
    auto path = fs.lfn_true_name(name, short_path_form);
    return path.ok() ? path.value : std::string(name);
}

uint16_t attribute_query(shell_state& sh, std::string_view name) {
    platform::file_system& fs = sh.files();
    if (is_bare_drive(name)) {
        uint8_t drive = uint8_t((name[0] & ~0x20) - 'A' + 1);
        return fs.drive_is_remote(drive).ok() ? attribute_query_bits::directory : 0;
    }
    auto got = fs.get_attributes(name);
    if (!got.ok()) return 0;
    const uint16_t attributes = got.value;
    if ((attributes & 0x0F) == 0x0F) return attribute_query_bits::long_name_entry;
    uint16_t result = attributes ^ attribute_query_bits::writable;
    if (!(attributes & (platform::attribute::volume | platform::attribute::directory))) {
        result |= attribute_query_bits::ordinary;
    }
    return result;
}

int find_first(shell_state& sh, std::string_view pattern, find_record& record, uint8_t mask) {
    platform::file_system& fs = sh.files();
    record.long_search = false;
    record.search_handle = 0;
    if (sh.lfn_enabled) {
        platform::lfn_find_data found;
        auto search = fs.lfn_find_first(pattern, mask, 0, found);
        if (search.ok()) {
            record.search_handle = search.value;
            record.long_search = true;
            copy_long_search_entry(record, found);
            return 0;
        }
    }
    if (uint16_t err = fs.find_first(pattern, mask, record.dos)) return err;
    copy_dos_search_entry(record);
    return 0;
}

int find_next(shell_state& sh, find_record& record) {
    platform::file_system& fs = sh.files();
    if (record.long_search && sh.lfn_enabled) {
        platform::lfn_find_data found;
        if (uint16_t err = fs.lfn_find_next(record.search_handle, found)) return err;
        copy_long_search_entry(record, found);
        return 0;
    }
    if (uint16_t err = fs.find_next(record.dos)) return err;
    copy_dos_search_entry(record);
    return 0;
}

int find_close(shell_state& sh, find_record& record) {
    // A long-name search holds a DOS search handle until it is closed,
    // also when long names were switched off while it ran.
    if (record.long_search) sh.files().lfn_find_close(record.search_handle);
    record.long_search = false;
    record.search_handle = 0;
    return 0;
}

int open_file(shell_state& sh, std::string_view name, uint8_t access, bool create, bool append) {
    platform::file_system& fs = sh.files();
    std::string path(name);
    if (path.size() > 2 && path.back() == ':') {
        std::string bare = path.substr(0, path.size() - 1);
        auto device = fs.open(bare, platform::open_access::read);
        if (device.ok()) {
            auto info = fs.device_information(device.value);
            fs.close(device.value);
            if (info.ok() && (info.value & platform::device_info::character_device)) path = bare;
        }
    }
    // A name that opens as it is needs no short form (short_name would give
    // it back unchanged): one look-up instead of three.
    auto opened = fs.open(path, access);
    if (!opened.ok()) opened = fs.open(short_name(sh, path), access);
    if (!opened.ok() && create) {
        create_file(sh, path, 0);
        // A file just made is opened to be written; a caller that asked to
        // read it as well keeps that.
        uint8_t made_access = access == platform::open_access::read_write
                                  ? platform::open_access::read_write
                                  : platform::open_access::write;
        opened = fs.open(short_name(sh, path), made_access);
    }
    if (!opened.ok()) return -1;
    if (append) fs.seek(opened.value, 0, platform::seek_origin::end);
    return opened.value;
}

int create_file(shell_state& sh, std::string_view name, uint8_t attributes) {
    platform::file_system& fs = sh.files();
    if (sh.lfn_enabled) {
        auto made = fs.lfn_open(name, platform::open_access::write, attributes, create_if_missing);
        if (made.ok()) {
            fs.close(made.value);
            return 0;
        }
        if (attribute_query(sh, short_name(sh, name)) != 0) return -1;
    }
    auto made = fs.create_new(name, attributes);
    if (!made.ok()) return -1;
    fs.close(made.value);
    return 0;
}

int rename_file(shell_state& sh, std::string_view old_name, std::string_view new_name,
                uint16_t* dos_error) {
    auto fail = [&](uint16_t error) {
        if (dos_error) *dos_error = error;
        return -1;
    };
    if (attribute_query(sh, new_name) != 0) return fail(platform::dos_error::access_denied);
    platform::file_system& fs = sh.files();
    // The long-name rename keeps a new long name as written; it is tried
    // whatever `lfn_enabled` says.
    uint16_t error = fs.lfn_rename(old_name, new_name);
    if (error) error = fs.rename(old_name, new_name);
    if (error) return fail(error);
    if (dos_error) *dos_error = 0;
    return 0;
}

int make_directory(shell_state& sh, std::string_view name) {
    platform::file_system& fs = sh.files();
    std::string path = short_name(sh, name);
    if (sh.lfn_enabled && fs.lfn_make_directory(path) == 0) return 0;
    return fs.make_directory(path) == 0 ? 0 : -1;
}

int remove_directory(shell_state& sh, std::string_view name) {
    return sh.files().remove_directory(short_name(sh, name)) == 0 ? 0 : -1;
}

int change_directory(shell_state& sh, std::string_view name) {
    return sh.files().change_directory(short_name(sh, name)) == 0 ? 0 : -1;
}

uint16_t delete_file(shell_state& sh, std::string_view name) {
    return sh.files().remove(short_name(sh, name));
}

}  // namespace shell
