// The file control block calls of INT 21h (0Fh-17h, 21h-24h), for the old
// programs that still use them: each FCB opened is a DOS handle of the
// program, kept in the FCB's reserved bytes, and every call goes through
// the handle services the rest of DOS uses. Records are of the FCB's
// record size (128 after an open), read into and written from the disk
// transfer area.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_registers.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

namespace platform {

namespace {

namespace fcb {
inline constexpr uint16_t drive = 0x00;
inline constexpr uint16_t name = 0x01;  // 8 + 3 bytes, blank-padded
inline constexpr uint16_t new_name = 0x11;  // AH=17h: the name to rename to
inline constexpr uint16_t current_block = 0x0C;
inline constexpr uint16_t record_size = 0x0E;
inline constexpr uint16_t file_size = 0x10;
inline constexpr uint16_t date = 0x14;
inline constexpr uint16_t time = 0x16;
inline constexpr uint16_t handle = 0x18;  // reserved for DOS: the handle
inline constexpr uint16_t search = 0x0C;  // reserved while a search runs
inline constexpr uint16_t current_record = 0x20;
inline constexpr uint16_t random_record = 0x21;
inline constexpr uint16_t default_record_size = 0x80;
inline constexpr uint8_t extended = 0xFF;  // an extended FCB's first byte
inline constexpr uint16_t extension_bytes = 7;
}  // namespace fcb

constexpr uint8_t fcb_done = 0x00, fcb_failed = 0xFF;
constexpr uint8_t end_of_file = 0x01, partial_record = 0x03, disk_full = 0x01;

// The FCB proper: behind the 7-byte head of an extended one.
uint16_t fcb_at(const memory& mem, uint16_t segment, uint16_t offset) {
    return mem.read8(segment, offset) == fcb::extended ? uint16_t(offset + fcb::extension_bytes)
                                                       : offset;
}

// The 11 bytes of a name field as they stand, blanks and all.
std::string fcb_field(const memory& mem, uint16_t segment, uint16_t from) {
    std::string field;
    for (uint16_t i = 0; i < 11; ++i) field += char(mem.read8(segment, uint16_t(from + i)));
    return field;
}

// "NAME.EXT" of an 11-byte name field.
std::string field_name(const std::string& field) {
    auto part = [&](size_t from, size_t length) {
        const std::string text = field.substr(from, length);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    const std::string extension = part(8, 3);
    return part(0, 8) + (extension.empty() ? "" : "." + extension);
}

// The 11-byte name field of "NAME.EXT".
std::string name_field(const std::string& name) {
    std::string field(11, ' ');
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    std::copy_n(base.begin(), std::min<size_t>(base.size(), 8), field.begin());
    if (dot != std::string::npos) {
        const std::string ext = name.substr(dot + 1);
        std::copy_n(ext.begin(), std::min<size_t>(ext.size(), 3), field.begin() + 8);
    }
    return field;
}

// "C:NAME.EXT" of the FCB's drive and name fields.
std::string fcb_path(const memory& mem, uint16_t segment, uint16_t at, uint8_t current_drive) {
    const uint8_t drive = mem.read8(segment, uint16_t(at + fcb::drive));
    return std::string{char('A' + (drive ? drive - 1 : current_drive)), ':'} +
           field_name(fcb_field(mem, segment, uint16_t(at + fcb::name)));
}

}  // namespace

bool dos_services::fcb_call(cpu_registers& r) {
    const uint8_t function = r.ah();
    if (!((function >= 0x0F && function <= 0x17) || (function >= 0x21 && function <= 0x24))) {
        return false;
    }
    file_system& files = m_.files();
    memory& mem = m_.mem();
    const uint16_t seg = r.ds, at = fcb_at(mem, r.ds, r.dx);
    const std::string path = fcb_path(mem, seg, at, files.current_drive());
    const uint16_t handle = mem.read16(seg, uint16_t(at + fcb::handle));
    auto record_size = [&] {
        const uint16_t size = mem.read16(seg, uint16_t(at + fcb::record_size));
        return size ? size : fcb::default_record_size;
    };
    // An opened or created file: its handle and what the FCB shows of it.
    auto opened = [&](dos_result<uint16_t> h) {
        if (!h.ok()) return r.set_al(fcb_failed);
        const auto size = files.seek(h.value, 0, seek_origin::end);
        const auto when = files.get_file_time(h.value);
        mem.write16(seg, uint16_t(at + fcb::handle), h.value);
        mem.write16(seg, uint16_t(at + fcb::current_block), 0);
        mem.write16(seg, uint16_t(at + fcb::record_size), fcb::default_record_size);
        mem.write32(seg, uint16_t(at + fcb::file_size), size.ok() ? size.value : 0);
        mem.write16(seg, uint16_t(at + fcb::date), when.ok() ? when.value.date : 0);
        mem.write16(seg, uint16_t(at + fcb::time), when.ok() ? when.value.time : 0);
        mem.write8(seg, uint16_t(at + fcb::current_record), 0);
        r.set_al(fcb_done);
    };
    auto sequential = [&] {
        return uint32_t(mem.read16(seg, uint16_t(at + fcb::current_block))) * 128 +
               mem.read8(seg, uint16_t(at + fcb::current_record));
    };
    auto set_sequential = [&](uint32_t record) {
        mem.write16(seg, uint16_t(at + fcb::current_block), uint16_t(record / 128));
        mem.write8(seg, uint16_t(at + fcb::current_record), uint8_t(record % 128));
    };
    // One record between the file and the transfer area; AL as DOS sets it.
    auto transfer = [&](uint32_t record, bool write) {
        const uint16_t size = record_size();
        const auto moved = files.seek(handle, int32_t(record * size), seek_origin::start);
        if (!moved.ok()) return r.set_al(write ? disk_full : end_of_file);
        std::vector<uint8_t> data(size, 0);
        if (write) {
            mem.copy_out(dta_segment_, dta_offset_, data);
            const auto put = files.write(handle, data);
            r.set_al(put.ok() && put.value == size ? fcb_done : disk_full);
            const auto end = files.seek(handle, 0, seek_origin::end);
            if (end.ok()) mem.write32(seg, uint16_t(at + fcb::file_size), end.value);
            return;
        }
        const auto got = files.read(handle, data);
        if (!got.ok() || got.value == 0) return r.set_al(end_of_file);
        mem.copy_in(dta_segment_, dta_offset_, data);  // the rest of a short record is zeros
        r.set_al(got.value == size ? fcb_done : partial_record);
    };
    switch (function) {
        case 0x0F: {
            auto h = files.open(path, open_access::read_write);
            if (!h.ok()) h = files.open(path, open_access::read);
            opened(h);
            return true;
        }
        case 0x16:
            opened(files.create(path, 0));
            return true;
        case 0x10:
            r.set_al(files.close(handle) == dos_error::none ? fcb_done : fcb_failed);
            return true;
        case 0x13: {
            // Every file the name matches, wildcards and all.
            std::vector<std::string> names;
            dos_find_data found;
            for (uint16_t e = files.find_first(path, 0, found); e == dos_error::none;
                 e = files.find_next(found)) {
                names.push_back(path.substr(0, 2) + found.name);
            }
            bool any = false;
            for (const auto& name : names) any = files.remove(name) == dos_error::none || any;
            r.set_al(any ? fcb_done : fcb_failed);
            return true;
        }
        case 0x11:
        case 0x12: {
            // The search's state lives in the search FCB; the entry found
            // goes to the transfer area as an unopened FCB.
            dos_find_data found;
            uint16_t error;
            if (function == 0x11) {
                error = files.find_first(path, 0, found);
            } else {
                found.search = mem.read32(seg, uint16_t(at + fcb::search));
                error = files.find_next(found);
            }
            if (error != dos_error::none) return r.set_al(fcb_failed), true;
            mem.write32(seg, uint16_t(at + fcb::search), found.search);
            const std::string name = name_field(found.name);
            std::vector<uint8_t> entry(32, 0);
            entry[0] = mem.read8(seg, uint16_t(at + fcb::drive));
            if (!entry[0]) entry[0] = uint8_t(files.current_drive() + 1);
            std::copy(name.begin(), name.end(), entry.begin() + 1);
            entry[0x0C] = found.attribute;
            mem.copy_in(dta_segment_, dta_offset_, entry);
            r.set_al(fcb_done);
            return true;
        }
        case 0x14:
        case 0x15: {
            const uint32_t record = sequential();
            transfer(record, function == 0x15);
            if (r.al() == fcb_done || r.al() == partial_record) set_sequential(record + 1);
            return true;
        }
        case 0x21:
        case 0x22: {
            const uint32_t record = mem.read32(seg, uint16_t(at + fcb::random_record));
            set_sequential(record);
            transfer(record, function == 0x22);
            return true;
        }
        case 0x23: {
            // The size in records, rounded up, into the random record field.
            const auto h = files.open(path, open_access::read);
            if (!h.ok()) return r.set_al(fcb_failed), true;
            const auto size = files.seek(h.value, 0, seek_origin::end);
            files.close(h.value);
            const uint16_t record = record_size();
            const uint32_t records = size.ok() ? (size.value + record - 1) / record : 0;
            mem.write32(seg, uint16_t(at + fcb::random_record), records);
            r.set_al(fcb_done);
            return true;
        }
        case 0x24:
            mem.write32(seg, uint16_t(at + fcb::random_record), sequential());
            return true;
        case 0x17: {
            // Every file the old name matches takes the new one at 11h; a
            // "?" there keeps the file's own character.
            const std::string to = fcb_field(mem, seg, uint16_t(at + fcb::new_name));
            std::vector<std::pair<std::string, std::string>> renames;
            dos_find_data found;
            for (uint16_t e = files.find_first(path, 0, found); e == dos_error::none;
                 e = files.find_next(found)) {
                std::string name = name_field(found.name);
                for (size_t i = 0; i < name.size(); ++i) {
                    if (to[i] != '?') name[i] = to[i];
                }
                renames.emplace_back(path.substr(0, 2) + found.name,
                                     path.substr(0, 2) + field_name(name));
            }
            bool any = false;
            for (const auto& [from, into] : renames) {
                any = files.rename(from, into) == dos_error::none || any;
            }
            r.set_al(any ? fcb_done : fcb_failed);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace platform
