#include "shell/commands/copy/copy_destination.h"

#include <algorithm>
#include <cstdio>

#include "shell/files/file_name_parts.h"
#include "shell/files/file_names.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

// The new contents of an existing file are written to a hidden file
// beside it, so that searches of the folder never meet it.
constexpr uint8_t replacement_attributes = platform::attribute::hidden;
constexpr unsigned last_replacement_number = 0xFFF;
// The long-name open's action: create, never open what is there.
constexpr uint16_t create_only = 0x10;

}  // namespace

copy_destination::~copy_destination() {
    if (kind_ != kind::none) abandon();
}

bool copy_destination::open(const std::string& name, copy_action action) {
    platform::file_system& fs = sh_.files();
    name_ = name;
    if (action == copy_action::append) {
        const int opened = open_file(sh_, name, platform::open_access::write, false, true);
        if (opened < 0) return false;
        handle_ = uint16_t(opened);
        auto info = fs.device_information(handle_);
        if (info.ok() && (info.value & platform::device_info::character_device)) {
            kind_ = kind::device;
            return true;
        }
        kind_ = kind::appended;
        auto at = fs.seek(handle_, 0, platform::seek_origin::current);
        old_length_ = at.ok() ? at.value : 0;
        auto when = fs.get_file_time(handle_);
        if (when.ok()) old_time_ = when.value;
        return true;
    }
    const auto made = create_new_file(name);
    if (made.ok()) {
        handle_ = made.value;
        auto info = fs.device_information(handle_);
        kind_ = info.ok() && (info.value & platform::device_info::character_device)
                    ? kind::device
                    : kind::new_file;
        return true;
    }
    if (made.error != platform::dos_error::file_exists) return false;
    // A device has no directory entry, so only files and directories are found here.
    const uint16_t found = attribute_query(sh_, short_name(sh_, name));
    if (found & attribute_query_bits::ordinary) return open_replacement(name, found);
    return false;
}

// A name nothing has yet is made at once, and kept open for writing; a
// name in use fails with file_exists and is looked at then. Created only
// when the name is new, so a file that is there (or appeared meanwhile) is
// never taken for one of ours (and removed on failure); a write-protected
// drive asks its question once.
platform::dos_result<uint16_t> copy_destination::create_new_file(const std::string& name) {
    platform::file_system& fs = sh_.files();
    if (sh_.lfn_enabled) {
        auto made = fs.lfn_open(name, platform::open_access::write, 0, create_only);
        if (made.ok() || made.error != platform::dos_error::lfn_not_supported) return made;
    }
    return fs.create_new(name, 0);
}

bool copy_destination::open_replacement(const std::string& name, uint16_t attributes) {
    // A file that may not be written is refused before anything is made.
    if (!(attributes & attribute_query_bits::writable)) return false;
    platform::file_system& fs = sh_.files();
    const std::string existing = short_name(sh_, name);
    const std::string folder = existing.substr(0, file_name_part(existing));
    for (unsigned n = 0; n <= last_replacement_number; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "CPY%X.$$$", n);
        // Created only when the name is new: no file is ever taken over.
        auto made = fs.create_new(folder + number, replacement_attributes);
        if (made.ok()) {
            handle_ = made.value;
            replacement_ = folder + number;
            sh_.temp_files.push_back(replacement_);
            kind_ = kind::replacement;
            return true;
        }
        if (made.error != platform::dos_error::file_exists) return false;
    }
    return false;
}

bool copy_destination::finish() {
    platform::file_system& fs = sh_.files();
    const kind was = kind_;
    kind_ = kind::none;
    const bool closed = fs.close(handle_) == platform::dos_error::none;
    switch (was) {
        case kind::replacement: {
            const bool replaced =
                closed && fs.replace_file(replacement_, short_name(sh_, name_)) == 0;
            if (!replaced) fs.remove(replacement_);
            std::erase(sh_.temp_files, replacement_);
            return replaced;
        }
        case kind::new_file:
            if (!closed) delete_file(sh_, name_);
            return closed;
        case kind::appended:
            if (!closed) {
                // Reopened to be cut back to what it held.
                kind_ = kind::none;
                const int again = open_file(sh_, name_, platform::open_access::write, false, false);
                if (again >= 0) {
                    handle_ = uint16_t(again);
                    kind_ = kind::appended;
                    abandon();
                }
            }
            return closed;
        default:
            return closed;
    }
}

void copy_destination::abandon() {
    platform::file_system& fs = sh_.files();
    const kind was = kind_;
    kind_ = kind::none;
    switch (was) {
        case kind::none:
            return;
        case kind::appended:
            // What was appended goes; the file keeps its old bytes and time.
            fs.seek(handle_, int32_t(old_length_), platform::seek_origin::start);
            fs.write(handle_, {});
            if (old_time_) fs.set_file_time(handle_, *old_time_);
            fs.close(handle_);
            return;
        case kind::replacement:
            fs.close(handle_);
            fs.remove(replacement_);
            std::erase(sh_.temp_files, replacement_);
            return;
        case kind::new_file:
            fs.close(handle_);
            delete_file(sh_, name_);
            return;
        case kind::device:
            fs.close(handle_);
            return;
    }
}

}  // namespace shell
