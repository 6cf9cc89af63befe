// INT 21h's file half from registers: handles, names and directories,
// searches through the disk transfer area, IOCTL, and the long-name calls,
// each a thin adapter over the file system the shell uses.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_registers.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

namespace platform {

namespace {

// Passed to put_asciiz as the limit for the path written at DS:SI.
constexpr uint16_t directory_field = 64;  // AH=47h's buffer
constexpr uint16_t lfn_directory_field = 260;
// Bounds the search for a free name, so a folder in which a thousand successive names are taken
// ends in file_exists instead of a loop without end.
constexpr uint32_t temporary_name_tries = 1000;  // AH=5Ah
// AX=71A0h's flags: names keep their case (bit 1), the long-name calls are
// there (bit 14).
constexpr uint16_t lfn_volume_flags = 0x4002;

// The disk transfer area of a search (AH=4Eh/4Fh): the platform's search
// number in the reserved bytes, then what DOS shows of the entry.
namespace dta {
// The only field a later AH=4Fh reads back. The other fields are written for the program and never
// looked at again here.
inline constexpr uint16_t search = 0x00;
inline constexpr uint16_t attribute = 0x15;
inline constexpr uint16_t time = 0x16;
inline constexpr uint16_t date = 0x18;
inline constexpr uint16_t size = 0x1A;
inline constexpr uint16_t name = 0x1E;
// Eight characters, a dot, three more and the closing zero. The block therefore ends at 1Eh + 13 =
// 2Bh, 43 bytes in all.
inline constexpr uint16_t name_field = 13;
}  // namespace dta

// Fills the block field by field in guest memory, each offset cut back to 16 bits so that it wraps
// within the segment. Bytes 04h to 14h are not touched.
void put_found(memory& mem, uint16_t segment, uint16_t offset, const dos_find_data& f) {
    mem.write32(segment, uint16_t(offset + dta::search), f.search);
    mem.write8(segment, uint16_t(offset + dta::attribute), f.attribute);
    mem.write16(segment, uint16_t(offset + dta::time), f.time);
    mem.write16(segment, uint16_t(offset + dta::date), f.date);
    mem.write32(segment, uint16_t(offset + dta::size), f.size);
    put_asciiz(mem, segment, uint16_t(offset + dta::name), f.name, dta::name_field);
}

// The long-name find record (AX=714Eh/714Fh) at ES:DI; SI=1 asks for DOS
// date and time words instead of host file times.
void put_lfn_found(memory& mem, uint16_t segment, uint16_t offset, const lfn_find_data& f) {
    // Built whole on the host and copied in one go. The zeros it starts with serve as string
    // terminators and as the upper halves of the time fields, so the code below writes only what
    // is not zero.
    std::array<uint8_t, 0x13E> record{};
    // Stores low byte first, as the guest expects, whatever the host's byte order.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) record[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0x00, f.attributes);
    // Each time is an eight-byte field. The DOS date goes into bits 16 to 31 and the time into
    // bits 0 to 15, and the upper four bytes stay zero: date 5A21h and time 6000h give 5A216000h
    // at 04h.
    put32(0x04, uint32_t(f.creation_date) << 16 | f.creation_time);
    put32(0x0C, uint32_t(f.access_date) << 16 | f.access_time);
    put32(0x14, uint32_t(f.write_date) << 16 | f.write_time);
    // The high half of the 64-bit size comes before the low half, unlike the byte order within
    // each half.
    put32(0x1C, uint32_t(f.size >> 32));
    put32(0x20, uint32_t(f.size));
    // The long name has 260 bytes, 2Ch up to 130h. Copying at most 259 keeps the last one zero, so
    // a name that is cut still ends.
    std::copy_n(f.long_name.begin(), std::min<size_t>(f.long_name.size(), 259),
                record.begin() + 0x2C);
    // The short name has the last 14 bytes, 130h up to 13Eh. At most 13 are copied, again leaving
    // a zero at the end.
    std::copy_n(f.short_name.begin(), std::min<size_t>(f.short_name.size(), 13),
                record.begin() + 0x130);
    mem.copy_in(segment, offset, record);
}

}  // namespace

// Sorts an error code into the three values in the order class, action, locus. It depends on the
// code alone, so the same error gets the same answer whichever call raised it.
extended_error extended_error_of(uint16_t error) {
    // Class, suggested action, locus: 1 out of resource, 3 authorisation,
    // 7 application, 8 not found, 9 bad format, 11 media, 13 unknown;
    // action 1 retry, 4 abort, 5 immediate exit, 7 user; locus 1 unknown,
    // 2 block device, 3 network, 4 serial, 5 memory.
    switch (error) {
        case dos_error::file_not_found:
        case dos_error::path_not_found:
        case dos_error::no_more_files:
            return {8, 3, 2};
        case dos_error::too_many_open_files:
        case dos_error::insufficient_memory:
            // The two errors share class and action and differ in locus: 5 for memory, 1 for
            // handles, which belong to no device.
            return {1, 4, error == dos_error::insufficient_memory ? uint8_t(5) : uint8_t(1)};
        case dos_error::access_denied:
        case dos_error::write_protected:
            return {3, 3, 2};
        case dos_error::arena_trashed:
        case dos_error::invalid_block:
            return {7, 5, 5};
        case dos_error::invalid_format:
        case dos_error::invalid_environment:
            return {9, 3, 1};
        case dos_error::invalid_drive:
        case dos_error::drive_not_ready:
            return {11, 7, 2};
        case dos_error::file_exists:
            return {12, 3, 2};
        case dos_error::invalid_function:
        case dos_error::invalid_handle:
        case dos_error::invalid_access:
        case dos_error::invalid_data:
            return {7, 4, 1};
        // A code without a case of its own still gets a full answer, so a new dos_error value
        // works here before it is given a class.
        default:
            return {13, 4, 1};
    }
}

// Picks the service by AH, takes its arguments from the registers and leaves the result there.
// True means the call has been answered, even if the answer is an error; false means it is not
// handled here, and the registers are then as they came. Most cases report through answer, succeed
// or fail, while the older drive calls signal failure in AL or AX instead.
bool dos_services::file_call(cpu_registers& r) {
    file_system& files = m_.files();
    memory& mem = m_.mem();
    switch (r.ah()) {
        case 0x0D:  // disk reset: every write is the host's already
            return true;
        case 0x0E:
            r.set_al(files.select_drive(r.dl()));
            return true;
        case 0x19:
            r.set_al(files.current_drive());
            return true;
        case 0x36: {
            const auto space = files.free_space(r.dl());
            if (!space.ok()) {
                // This call has no error code: FFFFh in AX, where the sectors per cluster would
                // stand, is the whole failure report. The other registers keep their values.
                r.ax = 0xFFFF;
                return true;
            }
            r.ax = space.value.sectors_per_cluster;
            r.bx = space.value.free_clusters;
            r.cx = space.value.bytes_per_sector;
            r.dx = space.value.total_clusters;
            return true;
        }
        case 0x1B:
        case 0x1C: {
            // Allocation of the default drive (1Bh) or of DL's (1Ch, 0 the
            // default): the sizes 36h gives, all clusters counted, and
            // DS:BX at the drive's media ID byte in DOS's data.
            const uint8_t drive = r.ah() == 0x1B ? 0 : r.dl();
            // Asked before DS and BX are changed, so a drive that fails leaves the program's data
            // segment as it was.
            const auto space = files.free_space(drive);
            if (!space.ok()) {
                r.set_al(0xFF);
                return true;
            }
            // DL counts from 1 and the media ID table from 0: DL=3 gives entry 2, drive C. For 0
            // the current drive, already counted from 0, is used as it is.
            const uint8_t letter = uint8_t(drive ? drive - 1 : files.current_drive());
            r.set_al(uint8_t(space.value.sectors_per_cluster));
            r.cx = space.value.bytes_per_sector;
            r.dx = space.value.total_clusters;
            // The caller's DS is replaced as part of the answer, so nothing after this may use
            // r.ds to reach the program's own data.
            r.ds = dos_data::segment;
            r.bx = uint16_t(dos_data::media_ids + letter);
            return true;
        }
        case 0x39:
            answer(r, files.make_directory(asciiz(mem, r.ds, r.dx)));
            return true;
        case 0x3A:
            answer(r, files.remove_directory(asciiz(mem, r.ds, r.dx)));
            return true;
        case 0x3B:
            answer(r, files.change_directory(asciiz(mem, r.ds, r.dx)));
            return true;
        case 0x3C:
            // Only CL is used as the attributes; CH is dropped.
            answer(r, files.create(asciiz(mem, r.ds, r.dx), uint8_t(r.cx)));
            return true;
        case 0x3D:
            answer(r, files.open(asciiz(mem, r.ds, r.dx), r.al()));
            return true;
        case 0x3E:
            answer(r, files.close(r.bx));
            return true;
        case 0x3F: {
            // The file is read into host memory first, so that a failed read leaves the program's
            // buffer untouched.
            std::vector<uint8_t> buffer(r.cx);
            const auto got = files.read(r.bx, buffer);
            if (got.ok()) {
                // Copies just the bytes that were read. With CX=512 and 100 bytes left in the
                // file, 100 are stored and the other 412 of the buffer keep their contents.
                mem.copy_in(r.ds, r.dx, std::span(buffer).first(got.value));
            }
            answer(r, got);
            return true;
        }
        case 0x40: {
            std::vector<uint8_t> data(r.cx);
            mem.copy_out(r.ds, r.dx, data);
            answer(r, files.write(r.bx, data));
            return true;
        }
        case 0x41:
            answer(r, files.remove(asciiz(mem, r.ds, r.dx)));
            return true;
        case 0x42: {
            // The origin is checked before the cast below, so that seek is not handed a value
            // beyond the last one seek_origin names.
            if (r.al() > uint8_t(seek_origin::end)) return fail(r, dos_error::invalid_function), true;
            // CX:DX is one signed number, which allows moves backwards: CX=FFFFh with DX=FFF0h is
            // -16.
            const int32_t offset = int32_t(uint32_t(r.cx) << 16 | r.dx);
            const auto at = files.seek(r.bx, offset, seek_origin(r.al()));
            if (!at.ok()) return fail(r, at.error), true;
            // The new position goes back split as DX:AX, so 12345h gives DX=1 and AX=2345h. This
            // happens after the error check, which keeps DX intact on failure.
            r.ax = uint16_t(at.value);
            r.dx = uint16_t(at.value >> 16);
            succeed(r);
            return true;
        }
        case 0x43: {
            const std::string path = asciiz(mem, r.ds, r.dx);
            if (r.al() == 0x00) {
                const auto a = files.get_attributes(path);
                if (!a.ok()) return fail(r, a.error), true;
                r.cx = a.value;
                // The attributes go into AX as well as CX, unlike the long-name call 7143h, which
                // sets CX alone.
                r.ax = a.value;
                succeed(r);
                return true;
            }
            if (r.al() == 0x01) return answer(r, files.set_attributes(path, uint8_t(r.cx))), true;
            // An AL other than 0 or 1 is left unhandled instead of being failed here.
            return false;
        }
        case 0x45:
            answer(r, files.duplicate(r.bx));
            return true;
        case 0x46:
            answer(r, files.force_duplicate(r.bx, r.cx));
            return true;
        case 0x47: {
            const auto dir = files.current_directory(r.dl());
            if (!dir.ok()) return fail(r, dir.error), true;
            put_asciiz(mem, r.ds, r.si, dir.value, directory_field);
            r.ax = 0x0100;
            succeed(r);
            return true;
        }
        case 0x56:
            // The old name is at DS:DX and the new one at ES:DI, each a full path read on its own.
            answer(r, files.rename(asciiz(mem, r.ds, r.dx), asciiz(mem, r.es, r.di)));
            return true;
        case 0x57: {
            if (r.al() == 0x00) {
                const auto t = files.get_file_time(r.bx);
                if (!t.ok()) return fail(r, t.error), true;
                r.cx = t.value.time;
                r.dx = t.value.date;
                succeed(r);
                return true;
            }
            // CX is the time and DX the date in both directions, so a program can read them with
            // AL=0, and hand the same registers back with AL=1.
            if (r.al() == 0x01) return answer(r, files.set_file_time(r.bx, {r.cx, r.dx})), true;
            return false;
        }
        case 0x5B:
            answer(r, files.create_new(asciiz(mem, r.ds, r.dx), uint8_t(r.cx)));
            return true;
        case 0x5A: {
            // A new file of a name nobody has in the folder at DS:DX: eight
            // hex digits from the clock's ticks on, the whole path back
            // into the buffer.
            std::string folder = asciiz(mem, r.ds, r.dx, uint16_t(path_limit - 13));
            // An empty folder and one ending in a colon get no backslash, since that would turn
            // the current directory into the root: "C:" must become "C:00001A2B", not
            // "C:\00001A2B".
            if (!folder.empty() && folder.back() != '\\' && folder.back() != ':') folder += '\\';
            const uint32_t first = m_.clk().ticks();
            for (uint32_t n = 0; n < temporary_name_tries; ++n) {
                // Eight digits and the terminator. A 32-bit value never needs more than eight hex
                // digits, so the name always fits.
                char name[9];
                // With the clock at 1A2Bh the first name is 00001A2B and the next 00001A2C. The
                // sum wraps at 32 bits, so a high tick count does no harm.
                std::snprintf(name, sizeof name, "%08X", unsigned(first + n));
                // create_new is itself the test for a free name. Asking first and creating
                // afterwards would leave a gap in which the name could be taken.
                const auto h = files.create_new(folder + name, uint8_t(r.cx));
                // Only a taken name is worth another try. Any other error, such as a missing
                // folder, would come back for each name and is reported at once.
                if (!h.ok() && h.error == dos_error::file_exists) continue;
                // The buffer changes only once the file exists, so after a failure the program
                // still has its folder there.
                if (h.ok()) put_asciiz(mem, r.ds, r.dx, folder + name, path_limit);
                answer(r, h);
                return true;
            }
            return fail(r, dos_error::file_exists), true;
        }
        case 0x60: {
            const auto name = files.true_name(asciiz(mem, r.ds, r.si));
            if (!name.ok()) return fail(r, name.error), true;
            put_asciiz(mem, r.es, r.di, name.value, path_limit);
            succeed(r);
            return true;
        }
        case 0x67:
            // The handle table in the PSP holds 20; a program asking for no
            // more than that has them.
            if (r.bx <= 20) return succeed(r), true;
            return fail(r, dos_error::too_many_open_files), true;
        case 0x68:
        case 0x6A:
            answer(r, files.commit(r.bx));
            return true;
        case 0x6C: {
            // Extended open or create: BL the mode, CX the attributes, DX
            // the action (1 open, 2 replace, 10h create).
            uint16_t taken = 0;
            // The short-name call shares lfn_open with 716Ch below. The path is read with asciiz's
            // own limit here, not long_path_limit.
            const auto h = files.lfn_open(asciiz(mem, r.ds, r.si), r.bx, uint8_t(r.cx), r.dx, &taken);
            // When the long-name services cannot serve this, the call counts as unhandled, as if
            // there were no AH=6Ch, and the program does not see a long-name error.
            if (!h.ok() && h.error == dos_error::lfn_not_supported) return false;
            // CX tells what was done with the file and is set only on success; a failure leaves
            // the attributes in it.
            if (h.ok()) r.cx = taken;
            answer(r, h);
            return true;
        }
        default:
            return false;
    }
}

// Keeps the transfer area's address and runs the short-name searches through it. That address is
// shared with the FCB calls, which move their records and search entries through the same place,
// so a program sets it with AH=1Ah before either kind of call.
bool dos_services::find_call(cpu_registers& r) {
    file_system& files = m_.files();
    memory& mem = m_.mem();
    switch (r.ah()) {
        case 0x1A:
            dta_segment_ = r.ds;
            dta_offset_ = r.dx;
            return true;
        case 0x2F:
            r.es = dta_segment_;
            r.bx = dta_offset_;
            return true;
        case 0x4E: {
            dos_find_data found;
            const uint16_t error = files.find_first(asciiz(mem, r.ds, r.dx), uint8_t(r.cx), found);
            // Written only for a match. When the search ends, the area still holds the last entry
            // found, along with its search number.
            if (error == dos_error::none) put_found(mem, dta_segment_, dta_offset_, found);
            answer(r, error);
            return true;
        }
        case 0x4F: {
            dos_find_data found;
            // The search goes on from the number in the current transfer area, not from anything
            // kept in this class. A program can thus run several searches side by side by
            // switching areas, and loses one if it overwrites these four bytes.
            found.search = mem.read32(dta_segment_, uint16_t(dta_offset_ + dta::search));
            const uint16_t error = files.find_next(found);
            if (error == dos_error::none) put_found(mem, dta_segment_, dta_offset_, found);
            answer(r, error);
            return true;
        }
        default:
            return false;
    }
}

// Handles the IOCTL calls, AH=44h, with AL as the subfunction. BX is a handle in some of them and
// BL a drive in others, so each case reads what it needs itself.
bool dos_services::device_call(cpu_registers& r) {
    if (r.ah() != 0x44) return false;
    file_system& files = m_.files();
    switch (r.al()) {
        case 0x00: {
            const auto info = files.device_information(r.bx);
            if (!info.ok()) return fail(r, info.error), true;
            // The same word goes into DX and AX.
            r.dx = info.value;
            r.ax = info.value;
            succeed(r);
            return true;
        }
        case 0x01:
            answer(r, files.set_device_information(r.bx, r.dx));
            return true;
        case 0x06:
        case 0x07: {
            // Input or output status: FFh ready. A file is always ready for
            // output and for input until its end; the console's input is
            // ready when a key is.
            const auto info = files.device_information(r.bx);
            if (!info.ok()) return fail(r, info.error), true;
            bool ready = true;
            // The keyboard is asked only for input status on a handle whose information word has
            // the console input bit.
            if (r.al() == 0x06 && (info.value & device_info::console_input)) {
                ready = m_.con().key_ready();
            }
            r.set_al(ready ? 0xFF : 0x00);
            succeed(r);
            return true;
        }
        case 0x08: {
            // Removable media: AX 0 removable, 1 fixed.
            const uint8_t drive = r.bl() ? uint8_t(r.bl() - 1) : files.current_drive();
            const drive_config* d = files.drive(char('A' + drive));
            // A letter without a configured drive comes back as null, so this test must precede
            // the use of d.
            if (!d) return fail(r, dos_error::invalid_drive), true;
            r.ax = d->no_disk ? 0 : 1;
            succeed(r);
            return true;
        }
        case 0x09: {
            const auto remote = files.drive_is_remote(r.bl());
            if (!remote.ok()) return fail(r, remote.error), true;
            // Bit 12 of DX marks a remote drive; the other bits are left zero.
            r.dx = remote.value ? 0x1000 : 0x0000;
            succeed(r);
            return true;
        }
        case 0x0A:
            // Handle remote: no handle leads to a network here.
            r.dx = 0;
            succeed(r);
            return true;
        case 0x0B:
            // The sharing retry count: nothing here waits on a lock.
            succeed(r);
            return true;
        case 0x0E:
        case 0x0F:
            // Logical drive map, asked or set: one letter per drive.
            r.set_al(0);
            succeed(r);
            return true;
        default:
            return false;
    }
}

// Answers the AH=71h calls, with AL mostly the number of the short-name call it extends. Several
// cases use the same file system methods as file_call and differ only in the path length they
// accept. Once AH is 71h the result is always true, since even an unknown AL gets an error answer.
bool dos_services::lfn_call(cpu_registers& r) {
    if (r.ah() != 0x71) return false;
    file_system& files = m_.files();
    memory& mem = m_.mem();
    const auto path = [&](uint16_t segment, uint16_t offset) {
        return asciiz(mem, segment, offset, long_path_limit);
    };
    // The long-name services switched off answer 7100h, so that a program
    // falls back to the short-name call.
    if (!files.lfn_available()) return fail(r, dos_error::lfn_not_supported), true;
    switch (r.al()) {
        case 0x39:
            answer(r, files.lfn_make_directory(path(r.ds, r.dx)));
            return true;
        case 0x3A:
            answer(r, files.remove_directory(path(r.ds, r.dx)));
            return true;
        case 0x3B:
            answer(r, files.change_directory(path(r.ds, r.dx)));
            return true;
        case 0x41:
            answer(r, files.remove(path(r.ds, r.dx)));
            return true;
        case 0x43:
            // AL already holds the 43h of the call, so the choice between get and set moves to BL.
            if (r.bl() == 0x00) {
                const auto a = files.get_attributes(path(r.ds, r.dx));
                if (!a.ok()) return fail(r, a.error), true;
                r.cx = a.value;
                succeed(r);
                return true;
            }
            if (r.bl() == 0x01) {
                return answer(r, files.set_attributes(path(r.ds, r.dx), uint8_t(r.cx))), true;
            }
            return fail(r, dos_error::invalid_function), true;
        case 0x47: {
            const auto dir = files.lfn_current_directory(r.dl());
            if (!dir.ok()) return fail(r, dir.error), true;
            put_asciiz(mem, r.ds, r.si, dir.value, lfn_directory_field);
            succeed(r);
            return true;
        }
        case 0x4E: {
            lfn_find_data found;
            const auto h =
                files.lfn_find_first(path(r.ds, r.dx), uint8_t(r.cx), uint8_t(r.cx >> 8), found);
            if (!h.ok()) return fail(r, h.error), true;
            put_lfn_found(mem, r.es, r.di, found);
            // The search handle. The program passes it back in BX for 714Fh and must give it up
            // with 71A1h; nothing in the record at ES:DI identifies the search.
            r.ax = h.value;
            // CX reports characters lost in converting the two names; zero says there were none.
            r.cx = 0;
            succeed(r);
            return true;
        }
        case 0x4F: {
            lfn_find_data found;
            const uint16_t error = files.lfn_find_next(r.bx, found);
            // The end of the search arrives here as an error too, and the record at ES:DI then
            // keeps the previous entry.
            if (error != dos_error::none) return fail(r, error), true;
            put_lfn_found(mem, r.es, r.di, found);
            r.cx = 0;
            succeed(r);
            return true;
        }
        case 0xA1:
            answer(r, files.lfn_find_close(r.bx));
            return true;
        case 0xA0: {
            // Volume information for the drive of the root at DS:DX: the
            // long-name calls work there, names keep their case, 255 bytes
            // a name and 260 a path.
            const std::string root = path(r.ds, r.dx);
            // The length is tested first, so a root shorter than two characters is never indexed
            // past its end.
            const bool lettered = root.size() >= 2 && root[1] == ':';
            // Clearing bit 5 makes a small letter a capital: "c" is 63h and becomes 43h, "C". A
            // root without a letter means the current drive.
            const char letter =
                lettered ? char(root[0] & ~0x20) : char('A' + files.current_drive());
            if (!files.drive(letter)) return fail(r, dos_error::invalid_drive), true;
            // CX is still the size of the program's buffer here and becomes the name length two
            // lines on, so this write has to come first.
            put_asciiz(mem, r.es, r.di, "FAT", r.cx);
            r.bx = lfn_volume_flags;
            r.cx = 255;
            r.dx = long_path_limit;
            succeed(r);
            return true;
        }
        case 0x56:
            answer(r, files.lfn_rename(path(r.ds, r.dx), path(r.es, r.di)));
            return true;
        case 0x60: {
            // CL is passed on to choose which form of the full name is wanted.
            const auto name = files.lfn_true_name(path(r.ds, r.si), uint8_t(r.cx));
            if (!name.ok()) return fail(r, name.error), true;
            put_asciiz(mem, r.es, r.di, name.value, long_path_limit);
            succeed(r);
            return true;
        }
        case 0x6C: {
            uint16_t taken = 0;
            // Takes the same registers as AH=6Ch, but an error is always answered here, with no
            // way back to an unhandled call.
            const auto h = files.lfn_open(path(r.ds, r.si), r.bx, uint8_t(r.cx), r.dx, &taken);
            if (h.ok()) r.cx = taken;
            answer(r, h);
            return true;
        }
        default:
            report_unknown(0x21, r.ah());
            // Answered as handled with the same 7100h as when the services are off, so a program
            // takes its short-name path.
            return fail(r, dos_error::lfn_not_supported), true;
    }
}

}  // namespace platform
