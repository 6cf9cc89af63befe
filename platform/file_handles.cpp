// DOS handles: the handle table of the running program (inside its PSP),
// the system file table behind it, and reading, writing and seeking host
// files and devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_attributes.h"
#include "platform/file_system_state.h"
#include "platform/memory.h"

namespace platform {

namespace {

// Marks an unused slot in a handle table. The other byte values are indexes into `files`, so an
// index of 255 can never be handed out.
constexpr uint8_t free_handle = 0xFF;
// The only flags a program may change through set_device_information(); the bits that say what
// kind of device it is keep their values from the open.
constexpr uint16_t settable_device_bits =
    device_info::console_input | device_info::console_output | device_info::raw_mode;
// Device information bit 6 of a disk file: not written since it was opened.
constexpr uint16_t file_not_written = 0x40;

// Values above read_write would fall into the default and open for reading, so open() and
// lfn_open_file() refuse access 3 to 7 before they get here.
int host_access_flags(uint8_t access) {
    switch (access) {
        case open_access::write:
            return O_WRONLY;
        case open_access::read_write:
            return O_RDWR;
        default:
            return O_RDONLY;
    }
}

// Only the owner's write bit counts: mode 0444 is read-only to DOS, 0644 is not, and group or
// other write bits make no difference.
bool is_read_only(const struct stat& st) {
    return !(st.st_mode & S_IWUSR);
}

}  // namespace

// --- the handle table and the system file table ----------------------------

std::span<uint8_t> file_system::impl::handle_table() {
    // The table lives in DOS memory, where the program can change its size, its address and its
    // bytes at any moment. It is therefore looked up afresh on each call and its contents are
    // checked by file_of() before use. With no current PSP the platform's own table serves
    // instead.
    uint16_t psp = mem.current_psp();
    if (psp == 0) return own_handles;
    uint16_t count = mem.read16(psp, psp_offset::handle_count);
    // The far pointer is stored offset first, segment two bytes later. 1234h:0018h, for example,
    // gives linear address 12358h.
    uint32_t at = memory::linear(mem.read16(psp, psp_offset::handle_table_pointer + 2),
                                 mem.read16(psp, psp_offset::handle_table_pointer));
    // A pointer beyond memory gives an empty table, in which no handle is valid and no slot is
    // free.
    if (at >= memory::size_bytes) return {};
    // Three limits apply: the count in the PSP, the bytes left before the end of memory, and 255.
    // A count of 20 starting 8 bytes before the end gives 8 usable handles.
    size_t usable = std::min<size_t>({count, memory::size_bytes - at, 0xFF});
    return mem.bytes().subspan(at, usable);
}

// The lookup itself changes nothing, so the const form borrows the other one.
std::span<const uint8_t> file_system::impl::handle_table() const {
    return const_cast<impl*>(this)->handle_table();
}

// Turns a handle into its open file by way of the table byte, and gives nullptr for a handle out
// of range, a free slot, an index without an entry, or an entry this process does not hold. The
// methods that take a handle start here, so the pointer they go on with has passed these checks.
open_file* file_system::impl::file_of(uint16_t handle) const {
    auto table = handle_table();
    if (handle >= table.size()) return nullptr;
    uint8_t index = table[handle];
    if (index == free_handle || index >= files.size() || !files[index]) return nullptr;
    // A handle leading to an entry this process holds no reference on
    // came from a table written over: it is no handle of its.
    if (!files[index]->held_by(mem.current_psp())) return nullptr;
    // The entry stays owned by `files`; the pointer is good only until release() drops the last
    // reference.
    return files[index].get();
}

// Takes ownership of `file` and connects it at two levels: the lowest free slot of the program's
// handle table gets the index of a free entry in `files`. With handles 0, 1, 2 and 4 in use the
// result is 3. When either table is full, a descriptor the entry owns is closed here, so callers
// have nothing to clean up.
dos_result<uint16_t> file_system::impl::install(std::unique_ptr<open_file> file) {
    auto table = handle_table();
    auto handle = std::find(table.begin(), table.end(), free_handle);
    if (handle == table.end()) {
        if (file->owns_fd) ::close(file->fd);
        return dos_result<uint16_t>::failure(dos_error::too_many_open_files);
    }
    // Entries emptied by release() are reused before the list grows, which keeps the indexes
    // small.
    auto slot = std::find(files.begin(), files.end(), nullptr);
    if (slot == files.end()) {
        // The index is stored in one byte and must not equal `free_handle`, so `max_open_files`
        // has to stay at 255 or less.
        if (files.size() >= max_open_files) {
            if (file->owns_fd) ::close(file->fd);
            return dos_result<uint16_t>::failure(dos_error::too_many_open_files);
        }
        slot = files.insert(files.end(), nullptr);
    }
    // The entry starts with no holders, and then the current process becomes the first. Without
    // that file_of() would refuse the new handle.
    file->references = 0;
    file->holders.clear();
    file->hold(mem.current_psp());
    *slot = std::move(file);
    *handle = uint8_t(slot - files.begin());
    return {uint16_t(handle - table.begin())};
}

// Drops one reference of process `psp` on entry `index`, and finishes the file when it was the
// last. The index must name a live entry, as it is not checked here. False means the process held
// no reference and nothing changed. The caller clears the table slot itself; this touches only
// `files`.
bool file_system::impl::release(uint8_t index, uint16_t psp) {
    open_file& f = *files[index];
    if (!f.let_go(psp)) return false;
    if (--f.references > 0) return true;
    f.target_line.reset();  // the terminal gets its own mode back before it is closed
    if (f.owns_fd && f.fd >= 0) {
        // The time a closed file ends up with has three cases: written after a time was set, the
        // set time is put back; written and never set, the DOS clock's time is applied; set and
        // not written since, it is left as it stands. All this needs the descriptor, so it comes
        // before the close.
        if (f.written_since_pin && f.pinned_time) {
            // Writes after AX=5701h moved the time again; the one set wins.
            struct timespec times[2] = {{0, UTIME_OMIT}, {host_time_of(*f.pinned_time), 0}};
            futimens(f.fd, times);
        } else if (f.written && !f.pinned_time) {
            stamp_with_dos_clock(f.fd);
        }
        // A changed disk file gets its archive attribute, the sign that it was modified since the
        // last backup.
        if (f.written && !f.device) mark_archive(f.fd);
        // A file only read is likely to be opened again, so its descriptor goes to the kept files,
        // where open() looks first. Entries without a relative path, such as inherited standard
        // handles, could not be found again by name and are closed.
        if (!f.written && f.access == open_access::read && !f.relative.empty()) {
            keep_file(f.drive, std::move(f.relative), f.inode, unique_fd(f.fd));
        } else {
            ::close(f.fd);
        }
    }
    files[index].reset();
    return true;
}

// False without a DOS clock or when it runs level with the host's; the host's own time stamps are
// then already right.
bool file_system::impl::dos_clock_moved() const {
    return dos_clock && dos_clock->offset() != std::chrono::seconds(0);
}

// Gives a file the DOS clock's time when a program has set that clock away from the host's.
// Otherwise it returns at once and costs no system call.
void file_system::impl::stamp_with_dos_clock(int fd) const {
    if (!dos_clock_moved()) return;
    const auto since = dos_clock->now().time_since_epoch();
    // futimens() wants whole seconds and nanoseconds apart: 1000000000.25 s becomes tv_sec
    // 1000000000 and tv_nsec 250000000.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
    struct timespec when {};
    when.tv_sec = time_t(whole.count());
    when.tv_nsec = long(rest.count());
    // Access and modification time both get the same moment.
    struct timespec times[2] = {when, when};
    futimens(fd, times);
}

// Last step of a creation, run once the file is open and has its handle. A file created read-only
// can still be written through this handle, because the host checks permissions at the open and
// the attributes come after it.
void file_system::impl::finish_create(uint16_t handle, const std::string& host_name,
                                      const struct stat& st, uint8_t attributes, bool made) {
    open_file* f = file_of(handle);
    if (!f) return;
    // The archive bit is added to whatever was asked for, so a request for 01h (read-only) is
    // stored as 21h.
    write_dos_attributes(f->fd, host_name, st, uint8_t(attributes | attribute::archive), made);
    stamp_with_dos_clock(f->fd);
}

// Hands the file position over from `position` to the descriptor's own offset. From then on
// read(), write() and seek() take their other branch and use that offset. Calling it again does
// nothing, since `position` is empty by then.
void file_system::impl::settle_position(open_file& f) {
    if (!f.position || f.fd < 0) return;
    lseek(f.fd, off_t(*f.position), SEEK_SET);
    f.position.reset();
}

// Opens a device without the disk checks. The flags start from the device's row in the table and
// belong to this open, so a later change to raw mode does not touch other opens of the same
// device.
dos_result<uint16_t> file_system::impl::open_device(const device_type& device, uint8_t access) {
    auto f = std::make_unique<open_file>();
    f->device = &device;
    f->access = access;
    f->device_flags = device.info;
    // The console uses the host descriptor for input when opened to read and the one for output
    // otherwise.
    if (device.kind == device_kind::console)
        f->fd = console_fds[access == open_access::read ? 0 : 1];
    // A target that cannot be opened now does not fail the open; device_write() and the serial
    // read try again when data moves.
    open_device_target(*f);
    return install(std::move(f));
}

// Opens a disk file below its drive's root and installs it as a handle. `flags` adds creation or
// truncation to the access; `status`, when given, receives the file's state as it was right after
// the open.
dos_result<uint16_t> file_system::impl::open_host(const resolved_path& p,
                                                  const std::string& relative, uint8_t access,
                                                  int flags, struct stat* status) {
    using result = dos_result<uint16_t>;
    // O_NONBLOCK: a FIFO or device node put there meanwhile must not hang
    // the open; it is refused below, and regular files ignore the flag.
    const int how = host_access_flags(access) | flags | O_NONBLOCK | O_NOCTTY;
    constexpr mode_t new_file_mode = 0666;  // less the umask, as host programs make files
    int fd = open_beneath(p.anchor(), relative, how, new_file_mode);
    // The host's descriptor limit may be used up by files kept for reuse, so they are dropped and
    // the open is tried once more.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // Kept descriptors give way to the program's own.
        kept_files.clear();
        fd = open_beneath(p.anchor(), relative, how, new_file_mode);
    }
    // The order matters: the two special cases are answered before the general translation. A full
    // disk at the open is reported as access denied.
    if (fd < 0) {
        // A name that appeared between the lookup and an exclusive create.
        if (errno == EEXIST) return result::failure(dos_error::file_exists);
        if (errno == EXDEV) return result::failure(dos_error::file_not_found);
        uint16_t err = dos_error_of_errno(errno, dos_error::access_denied);
        return result::failure(err == dos_error::disk_full ? dos_error::access_denied : err);
    }
    // From here the descriptor has an owner, so the early return below closes it.
    unique_fd opened(fd);
    auto st = status_of(fd);
    // FIFOs and device nodes would block or reach hardware: DOS sees plain files only.
    if (!st || !S_ISREG(st->st_mode)) return result::failure(dos_error::access_denied);
    if (status) *status = *st;
    return install_host(std::move(opened), p.drive, relative, access, st->st_ino);
}

// Builds the entry for a disk file from a descriptor that is already open, fresh from open_host()
// or kept from an earlier close.
dos_result<uint16_t> file_system::impl::install_host(unique_fd fd, uint8_t drive,
                                                     std::string relative, uint8_t access,
                                                     ino_t inode) {
    auto f = std::make_unique<open_file>();
    f->fd = fd.release();
    f->owns_fd = true;
    f->drive = drive;
    f->access = access;
    // An engaged position means reads and writes name their offset themselves. A kept descriptor
    // therefore starts at 0 again, wherever its own offset was left.
    f->position = 0;
    // The path and inode are remembered for release(), which files the descriptor under them when
    // it keeps it.
    f->relative = std::move(relative);
    f->inode = inode;
    return install(std::move(f));
}

// --- opening and creating ----------------------------------------------------

dos_result<uint16_t> file_system::open(std::string_view path, uint8_t mode) {
    using result = dos_result<uint16_t>;
    // Mode 42h gives access 2, read and write; 43h gives 3 and is refused.
    uint8_t access = mode & 7;  // the sharing and inheritance bits do not matter here
    if (access > open_access::read_write) return result::failure(dos_error::invalid_access);
    resolved_path p;
    if (uint16_t err = impl_->resolve_existing(path, current_drive_, name_style::short_names, p)) {
        return result::failure(err);
    }
    if (p.device) return impl_->open_device(*p.device, access);
    if (p.is_root() || p.last().directory) return result::failure(dos_error::access_denied);
    const std::string relative = p.relative();
    // FIFOs and device nodes would block or reach hardware: DOS sees plain files only.
    if (!p.last().regular) return result::failure(dos_error::access_denied);
    // Only plain reading may use a kept descriptor, as that is how it was opened. Links are always
    // opened afresh.
    if (access == open_access::read && !p.last().link) {
        // The folder still lists the same file under this name: the
        // descriptor kept at its last close reads it as a fresh open would.
        if (unique_fd kept = impl_->take_kept_file(p.drive, relative, p.last().inode)) {
            return impl_->install_host(std::move(kept), p.drive, relative, access, p.last().inode);
        }
    }
    // Opening to write needs two permissions: the file must not be read-only, and the drive must
    // allow changes. Both are settled before the host file is touched.
    if (access != open_access::read) {
        auto st = impl::host_stat(p);
        if (!st) return result::failure(dos_error::file_not_found);
        if (S_ISREG(st->st_mode) && is_read_only(*st)) {
            return result::failure(dos_error::access_denied);
        }
        if (uint16_t err = impl_->drive_access(p.drive, drive_use::change)) {
            return result::failure(err);
        }
    }
    return impl_->open_host(p, relative, access, 0);
}

dos_result<uint16_t> file_system::create(std::string_view path, uint8_t attributes) {
    return create_file(path, attributes, false, false);
}

dos_result<uint16_t> file_system::create_new(std::string_view path, uint8_t attributes) {
    return create_file(path, attributes, true, false);
}

// Common part of create() and create_new(): an existing file is emptied, or refused with
// `must_be_new`, and a missing one is made. `retried` is true on the second pass, which limits the
// recursion to one repeat.
dos_result<uint16_t> file_system::create_file(std::string_view path, uint8_t attributes,
                                              bool must_be_new, bool retried) {
    using result = dos_result<uint16_t>;
    if (attributes & (attribute::volume | attribute::directory)) {
        return result::failure(dos_error::access_denied);
    }
    resolved_path p;
    std::string name;
    if (uint16_t err = impl_->resolve_new(path, current_drive_, name_style::short_names, p, name)) {
        return result::failure(err);
    }
    if (p.device) return impl_->open_device(*p.device, open_access::read_write);
    bool exists = p.last().exists();
    // A read-only file cannot be emptied by creating over it, nor can anything that is not a
    // regular file.
    if (exists) {
        if (must_be_new) return result::failure(dos_error::file_exists);
        auto st = impl::host_stat(p);
        if (!st || !S_ISREG(st->st_mode) || is_read_only(*st)) {
            return result::failure(dos_error::access_denied);
        }
    }
    if (uint16_t err = impl_->drive_access(p.drive, drive_use::change)) return result::failure(err);
    // O_EXCL for a new file: a name that appears meanwhile is not overwritten.
    const std::string relative = exists ? p.relative() : p.relative_in_parent(name);
    struct stat st {};
    auto opened = impl_->open_host(p, relative, open_access::read_write,
                                   exists ? O_TRUNC : O_CREAT | O_EXCL, &st);
    if (!opened.ok()) {
        if (exists) return opened;
        // The remembered listing of the folder said the name was free and may be out of date, so
        // it is dropped; a repeat then resolves the path against the folder as it is now.
        impl_->forget_folder(p.drive, p.parent_relative());
        // Another program made the name since the folder was looked at:
        // what it made is the file to truncate, as if it had been there.
        if (opened.error == dos_error::file_exists && !must_be_new && !retried) {
            return create_file(path, attributes, false, true);
        }
        return opened;
    }
    impl_->finish_create(opened.value, name, st, attributes, !exists);
    // Only a new name changes the folder, so truncating an existing file leaves its remembered
    // listing alone.
    if (!exists) impl_->note_made_file(p.drive, p.parent_relative(), name, opened.value);
    return opened;
}

dos_result<uint16_t> file_system::lfn_open(std::string_view path, uint16_t mode, uint8_t attributes,
                                           uint16_t action, uint16_t* action_taken) {
    return lfn_open_file(path, mode, attributes, action, action_taken, false);
}

// Opens, truncates or creates by the bits in `action`: 01h opens an existing file, 02h truncates
// it, 10h creates a missing one. So 11h means open or create, 12h truncate or create, and 10h
// alone fails if the name exists.
dos_result<uint16_t> file_system::lfn_open_file(std::string_view path, uint16_t mode,
                                                uint8_t attributes, uint16_t action,
                                                uint16_t* action_taken, bool retried) {
    using result = dos_result<uint16_t>;
    if (!lfn_available_) return result::failure(dos_error::lfn_not_supported);
    constexpr uint16_t open_existing = 0x01, truncate_existing = 0x02, create_missing = 0x10;
    uint8_t access = mode & 7;
    if (access > open_access::read_write) return result::failure(dos_error::invalid_access);
    bool do_open = action & open_existing, do_truncate = action & truncate_existing;
    bool do_create = action & create_missing;
    // Open and truncate exclude each other, so 03h is refused, and so is any unknown bit, such as
    // 04h.
    if ((do_open && do_truncate) ||
        (action & ~(open_existing | truncate_existing | create_missing))) {
        return result::failure(dos_error::invalid_function);
    }
    if (attributes & (attribute::volume | attribute::directory)) {
        return result::failure(dos_error::access_denied);
    }
    resolved_path p;
    std::string name;
    if (uint16_t err = impl_->resolve_new(path, current_drive_, name_style::long_names, p, name)) {
        return result::failure(err);
    }
    // Reports what was done: 1 opened, 2 created, 3 truncated. The caller may pass no pointer. For
    // disk files it is set only after the open succeeded.
    auto taken = [&](uint16_t what) {
        if (action_taken) *action_taken = what;
    };
    if (p.device) {
        taken(1);
        return impl_->open_device(*p.device, access);
    }
    if (p.last().exists()) {
        if (!do_open && !do_truncate) return result::failure(dos_error::file_exists);
        auto st = impl::host_stat(p);
        if (!st || !S_ISREG(st->st_mode)) return result::failure(dos_error::access_denied);
        // Truncating changes the file even when the handle itself is only for reading, so it needs
        // the same permissions as opening to write.
        bool writes = do_truncate || access != open_access::read;
        if (writes) {
            if (is_read_only(*st)) return result::failure(dos_error::access_denied);
            if (uint16_t err = impl_->drive_access(p.drive, drive_use::change)) {
                return result::failure(err);
            }
        }
        const std::string relative = p.relative();
        if (do_truncate && access == open_access::read) {
            // Emptied through a descriptor of its own, then opened to read.
            unique_fd cut(open_beneath(p.anchor(), relative, O_WRONLY | O_TRUNC | O_NONBLOCK));
            if (!cut) return result::failure(dos_error_of_errno(errno, dos_error::access_denied));
            impl_->stamp_with_dos_clock(cut.get());
        }
        // O_TRUNC together with O_RDONLY has no defined result in POSIX, which is why the
        // read-only case was emptied separately above.
        int flags = do_truncate && access != open_access::read ? O_TRUNC : 0;
        auto opened = impl_->open_host(p, relative, access, flags);
        if (opened.ok()) {
            taken(do_truncate ? 3 : 1);
            // The truncation counts as a write although write() was not called: at the close the
            // file gets its archive mark, and its descriptor is not kept for reuse.
            if (do_truncate) impl_->file_of(opened.value)->written = true;
        }
        return opened;
    }
    if (!do_create) return result::failure(dos_error::file_not_found);
    if (uint16_t err = impl_->drive_access(p.drive, drive_use::change)) return result::failure(err);
    struct stat st {};
    auto opened =
        impl_->open_host(p, p.relative_in_parent(name), access, O_CREAT | O_EXCL, &st);
    if (!opened.ok()) {
        impl_->forget_folder(p.drive, p.parent_relative());
        // Another program made the name since the folder was looked at:
        // an open-or-create opens what it made.
        if (opened.error == dos_error::file_exists && (do_open || do_truncate) && !retried) {
            return lfn_open_file(path, mode, attributes, action, action_taken, true);
        }
        return opened;
    }
    // `made` is true here without a test, because O_EXCL lets the open succeed only if it created
    // the file.
    impl_->finish_create(opened.value, name, st, attributes, true);
    impl_->note_made_file(p.drive, p.parent_relative(), name, opened.value);
    taken(2);
    return opened;
}

// Frees the handle for this process. Other handles on the same entry, made by duplicate() or held
// by another process, keep it open.
uint16_t file_system::close(uint16_t handle) {
    if (!impl_->file_of(handle)) return dos_error::invalid_handle;
    auto table = impl_->handle_table();
    // The index is read before the slot is overwritten, as release() needs it.
    uint8_t index = table[handle];
    table[handle] = free_handle;
    impl_->release(index, impl_->mem.current_psp());
    return dos_error::none;
}

// --- data ----------------------------------------------------------------------

dos_result<uint16_t> file_system::read(uint16_t handle, std::span<uint8_t> buffer) {
    using result = dos_result<uint16_t>;
    open_file* f = impl_->file_of(handle);
    if (!f) return result::failure(dos_error::invalid_handle);
    if (f->access == open_access::write) return result::failure(dos_error::access_denied);
    // The count goes back in 16 bits, so a request for 70000 bytes is cut to 65535.
    buffer = buffer.first(std::min<size_t>(buffer.size(), 0xFFFF));
    if (f->device) return impl_->device_read(*f, buffer);
    for (;;) {
        // With a position of its own the file is read there and the descriptor's offset stays put;
        // without one the offset is used, which other holders of the descriptor may share.
        ssize_t n = f->position ? pread(f->fd, buffer.data(), buffer.size(), off_t(*f->position))
                                : ::read(f->fd, buffer.data(), buffer.size());
        // Zero bytes is the end of the file and a success, not an error.
        if (n >= 0) {
            if (f->position) *f->position += uint64_t(n);
            return {uint16_t(n)};
        }
        if (errno != EINTR)
            return result::failure(dos_error_of_errno(errno, dos_error::read_fault));
    }
}

dos_result<uint16_t> file_system::write(uint16_t handle, std::span<const uint8_t> data) {
    using result = dos_result<uint16_t>;
    open_file* f = impl_->file_of(handle);
    if (!f) return result::failure(dos_error::invalid_handle);
    if (f->access == open_access::read) return result::failure(dos_error::access_denied);
    data = data.first(std::min<size_t>(data.size(), 0xFFFF));
    if (f->device) return impl_->device_write(*f, data);
    // Set even if the write then fails. It clears the "not written" bit in device_information()
    // and decides what release() does at the close.
    f->written = true;
    // Tells release() that the time set earlier has been overtaken by this write; without a set
    // time there is nothing to put back.
    f->written_since_pin = f->pinned_time.has_value();
    // At position 100 of a 300-byte file this cuts it to 100 bytes. At position 300 of a 100-byte
    // file it allocates the 200 bytes from 100 on.
    if (data.empty()) {
        // Writing nothing cuts (or extends) the file at the position. DOS
        // gives a file it extends its clusters, so a full disk shows here,
        // before any data is written (COPY relies on it); a host file
        // system that cannot allocate ahead gets a file with a hole.
        off_t at = f->position ? off_t(*f->position) : lseek(f->fd, 0, SEEK_CUR);
        struct stat st {};
        if (at < 0 || fstat(f->fd, &st) != 0) {
            return result::failure(dos_error_of_errno(errno, dos_error::write_fault));
        }
        if (at > st.st_size) {
            // Allocating ahead makes the file that long by itself.
            const int err = fallocate(f->fd, 0, st.st_size, at - st.st_size) == 0 ? 0 : errno;
            if (err == 0) return {0};
            // Lack of room or a size limit is the program's to know. Any other failure, such as a
            // file system without this call, goes on to ftruncate(), which extends the file
            // without allocating.
            if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
                return result::failure(dos_error_of_errno(err, dos_error::write_fault));
            }
        }
        // At the end already: nothing to cut.
        if (at == st.st_size) return {0};
        if (ftruncate(f->fd, at) != 0) {
            return result::failure(dos_error_of_errno(errno, dos_error::write_fault));
        }
        return {0};
    }
    size_t done = 0;
    // The host may take only part of the data, so the rest is offered again until all is written
    // or an attempt fails.
    while (done < data.size()) {
        ssize_t n = f->position ? pwrite(f->fd, data.data() + done, data.size() - done,
                                         off_t(*f->position))
                                : ::write(f->fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += size_t(n);
            if (f->position) *f->position += uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full disk shows as a short count, as DOS reports it.
        if (n == 0 || errno == ENOSPC || errno == EDQUOT || done > 0) break;
        return result::failure(dos_error_of_errno(errno, dos_error::write_fault));
    }
    return {uint16_t(done)};
}

// Moves the file position and returns the new one. The offset is signed for all three origins:
// from the end of a 1000-byte file, -1 gives 999.
dos_result<uint32_t> file_system::seek(uint16_t handle, int32_t offset, seek_origin origin) {
    using result = dos_result<uint32_t>;
    open_file* f = impl_->file_of(handle);
    if (!f) return result::failure(dos_error::invalid_handle);
    if (uint8_t(origin) > uint8_t(seek_origin::end)) {
        return result::failure(dos_error::invalid_function);
    }
    // Devices have no position; a seek on one succeeds and reports 0.
    if (f->device) return {0};
    if (f->position) {
        // The position is kept here: moving it needs no host call, and
        // one from the end only the file's length.
        int64_t base = origin == seek_origin::current ? int64_t(*f->position) : 0;
        if (origin == seek_origin::end) {
            const off_t end = lseek(f->fd, 0, SEEK_END);
            if (end < 0) {
                return result::failure(dos_error_of_errno(errno, dos_error::invalid_function));
            }
            base = int64_t(end);
        }
        // Added in 64 bits so that nothing wraps: 4294967290 plus 10 is refused instead of
        // becoming 4. A refused move leaves `position` as it was.
        const int64_t target = base + offset;
        if (target < 0 || target > int64_t(UINT32_MAX)) {
            return result::failure(dos_error::invalid_function);
        }
        *f->position = uint64_t(target);
        return {uint32_t(target)};
    }
    impl::settle_position(*f);
    // Here the descriptor's offset is the position, as for an inherited standard file, an
    // appending handle, or one whose descriptor was given out by host_descriptor().
    off_t base = 0;
    if (origin == seek_origin::current) base = lseek(f->fd, 0, SEEK_CUR);
    if (origin == seek_origin::end) base = lseek(f->fd, 0, SEEK_END);
    if (base < 0) return result::failure(dos_error_of_errno(errno, dos_error::invalid_function));
    int64_t target = int64_t(base) + offset;
    // A position before the start or beyond 4 GiB cannot be expressed in
    // DX:AX; refusing it keeps a later write from growing the file to 4 GiB.
    if (target < 0 || target > int64_t(UINT32_MAX)) {
        return result::failure(dos_error::invalid_function);
    }
    if (lseek(f->fd, off_t(target), SEEK_SET) < 0) {
        return result::failure(dos_error_of_errno(errno, dos_error::invalid_function));
    }
    return {uint32_t(target)};
}

// --- handles -------------------------------------------------------------------

dos_result<uint16_t> file_system::duplicate(uint16_t handle) {
    using result = dos_result<uint16_t>;
    open_file* f = impl_->file_of(handle);
    if (!f) return result::failure(dos_error::invalid_handle);
    auto table = impl_->handle_table();
    auto free_slot = std::find(table.begin(), table.end(), free_handle);
    if (free_slot == table.end()) return result::failure(dos_error::too_many_open_files);
    *free_slot = table[handle];
    f->hold(impl_->mem.current_psp());
    return {uint16_t(free_slot - table.begin())};
}

// Makes `target` mean the same open file as `handle`, closing what it meant before. A target that
// was not open is fine, as long as it lies within the table.
uint16_t file_system::force_duplicate(uint16_t handle, uint16_t target) {
    open_file* f = impl_->file_of(handle);
    if (!f) return dos_error::invalid_handle;
    auto table = impl_->handle_table();
    if (target >= table.size()) return dos_error::invalid_handle;
    // Closing the target would close the source itself here, so equal handles are answered first.
    if (target == handle) return dos_error::none;
    // If both handles lead to one entry with no other users, closing the target first would drop
    // the last reference and destroy the entry about to be shared.
    f->hold(impl_->mem.current_psp());  // before closing the target, which may share the entry
    if (impl_->file_of(target)) close(target);
    table[target] = table[handle];
    return dos_error::none;
}

dos_result<uint16_t> file_system::device_information(uint16_t handle) const {
    const open_file* f = impl_->file_of(handle);
    if (!f) return dos_result<uint16_t>::failure(dos_error::invalid_handle);
    if (f->device) return {f->device_flags};
    // For a disk file the low six bits hold the drive. Drive value 2 gives 42h before the first
    // write and 02h after it.
    return {uint16_t((f->drive & 0x3F) | (f->written ? 0 : file_not_written))};
}

uint16_t file_system::set_device_information(uint16_t handle, uint16_t info) {
    open_file* f = impl_->file_of(handle);
    if (!f) return dos_error::invalid_handle;
    // Only the low byte of the information may be set.
    if (info & 0xFF00) return dos_error::invalid_data;
    // For a disk file the call succeeds and changes nothing.
    if (f->device) {
        f->device_flags =
            uint16_t((f->device_flags & ~settable_device_bits) | (info & settable_device_bits));
    }
    return dos_error::none;
}

uint16_t file_system::commit(uint16_t handle) {
    open_file* f = impl_->file_of(handle);
    if (!f) return dos_error::invalid_handle;
    // Files are written straight to the host; only the console gathers.
    if (f->device && f->device->kind == device_kind::console) impl_->con.flush();
    return dos_error::none;
}

bool file_system::check_ctrl_break() {
    return impl_->check_ctrl_break();
}

dos_result<file_time> file_system::get_file_time(uint16_t handle) const {
    const open_file* f = impl_->file_of(handle);
    if (!f) return dos_result<file_time>::failure(dos_error::invalid_handle);
    if (f->device || f->fd < 0) return {dos_time_of(time(nullptr))};
    struct stat st {};
    if (fstat(f->fd, &st) != 0) return dos_result<file_time>::failure(dos_error::access_denied);
    return {dos_time_of(st.st_mtime)};
}

// Sets the modification time and leaves the access time alone. The time is also remembered,
// because later writes through this entry would move it; release() then puts it back.
uint16_t file_system::set_file_time(uint16_t handle, file_time when) {
    open_file* f = impl_->file_of(handle);
    if (!f) return dos_error::invalid_handle;
    if (f->device || f->fd < 0) return dos_error::none;
    if (uint16_t err = impl_->drive_access(f->drive, drive_use::change)) return err;
    struct timespec times[2] = {{0, UTIME_OMIT}, {host_time_of(when), 0}};
    // The remembered time is changed only once the host has accepted the new one.
    if (futimens(f->fd, times) != 0) return dos_error_of_errno(errno, dos_error::access_denied);
    f->pinned_time = when;
    f->written_since_pin = false;
    return dos_error::none;
}

// After this the handle goes by the descriptor's offset for good, and reading and seeking follow
// it too.
uint16_t file_system::set_append_mode(uint16_t handle) {
    open_file* f = impl_->file_of(handle);
    if (!f) return dos_error::invalid_handle;
    if (f->device || f->fd < 0) return dos_error::none;
    // Appending writes go by the descriptor's offset, which the kernel
    // moves to the end before each one.
    impl::settle_position(*f);
    const int flags = fcntl(f->fd, F_GETFL);
    if (flags < 0 || fcntl(f->fd, F_SETFL, flags | O_APPEND) != 0) {
        return dos_error_of_errno(errno, dos_error::access_denied);
    }
    return dos_error::none;
}

// Gives the host descriptor behind a handle, or -1 for a bad handle. The entry keeps owning it, so
// the caller must not close it.
int file_system::host_descriptor(uint16_t handle) const {
    open_file* f = impl_->file_of(handle);
    if (!f) return -1;
    // Whoever uses the descriptor goes by its own offset.
    impl::settle_position(*f);
    return f->fd;
}

bool file_system::is_console(uint16_t handle) const {
    const open_file* f = impl_->file_of(handle);
    return f && f->device && f->device->kind == device_kind::console;
}

// Sets up handles 0, 1 and 2 from a list such as "0=file,2=nul": handle 0 then uses the host's
// standard input as a file, handle 1 is not named and becomes the console, and handle 2 discards
// its output. Whatever the handles meant before is closed first.
void file_system::open_standard_handles(std::string_view kinds) {
    auto kind_of = [&](uint16_t handle) -> std::string_view {
        // Entries "N=kind" separated by commas; the console when not named.
        const std::string key = std::to_string(handle) + "=";
        // Entries are compared with the "=" included, so key "1=" cannot match an entry like
        // "12=nul".
        for (size_t pos = 0; pos < kinds.size();) {
            size_t end = kinds.find(',', pos);
            if (end == std::string_view::npos) end = kinds.size();
            std::string_view entry = kinds.substr(pos, end - pos);
            if (entry.starts_with(key)) return entry.substr(key.size());
            pos = end + 1;
        }
        return "con";
    };
    auto table = impl_->handle_table();
    for (uint16_t h = 0; h < 3 && h < table.size(); ++h) {
        if (impl_->file_of(h)) close(h);
        auto f = std::make_unique<open_file>();
        std::string_view kind = kind_of(h);
        f->access = open_access::read_write;
        // The copy is numbered 3 or higher, so closing the DOS handle leaves the host's own
        // descriptor open. No `position` is set: the offset stays shared with the process that
        // passed the file on, and output from both follows on. If the copy fails, the handle
        // becomes the console.
        int dup_fd = kind == "file" ? fcntl(h, F_DUPFD_CLOEXEC, 3) : -1;
        if (dup_fd >= 0) {
            f->fd = dup_fd;
            f->owns_fd = true;
            f->drive = current_drive_;
        } else {
            f->device = find_device(kind == "nul" ? "NUL" : "CON");
            f->device_flags = f->device->info;
            if (f->device->kind == device_kind::console) f->fd = impl_->console_fds[h];
            // Handle 2 keeps its own stream, so error output stays apart from normal output on the
            // console.
            f->stream = h == 2 ? console_stream::error : console_stream::output;
        }
        // Handles 0 to 2 are free now, so the lowest free one is `h`.
        impl_->install(std::move(f));
    }
}

}  // namespace platform
