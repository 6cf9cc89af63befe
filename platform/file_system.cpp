// Drives, directories and names: the services that work on paths.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/code_page.h"
#include "platform/dos_attributes.h"
#include "platform/file_system_state.h"
#include "platform/memory.h"

namespace platform {

namespace {

constexpr uint8_t last_drive = 26;  // LASTDRIVE=Z
// The longest texts DOS hands back: a current directory in the 64 bytes of
// AH=47h, a canonical name in the 128 of AH=60h, a long path in MAX_PATH.
constexpr size_t max_current_directory = 63;
// One byte less than the buffer, like the other two limits, which leaves room for the closing
// zero.
constexpr size_t max_true_name = 127;
constexpr size_t max_long_path = 259;

// A serial number for a drive that was given none: stable for its folder.
uint32_t serial_of(const std::string& folder) {
    // This is the 32-bit FNV-1a hash: XOR a byte, then multiply, wrapping at 32 bits. Another
    // constant or order would give the same folder a different serial.
    uint32_t h = 2166136261u;
    // The cast keeps bytes above 7Fh from being sign-extended, so the result does not depend on
    // whether char is signed.
    for (char c : folder) h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

}  // namespace

file_system::file_system(memory& mem, console& con, const code_page& cp)
    : impl_(std::make_unique<impl>(mem, con, cp)) {
    write_device_headers(mem);
}

// Files still open are closed whatever their counts say: each is set to one reference held by PSP
// 0, so the single release that follows is its last.
file_system::~file_system() {
    for (size_t i = 0; i < impl_->files.size(); ++i) {
        if (impl_->files[i]) {
            impl_->files[i]->references = 1;
            impl_->files[i]->holders = {{0, 1}};
            impl_->release(uint8_t(i), 0);
        }
    }
}

void file_system::set_code_page(const code_page& cp) {
    // A kept listing's long names and aliases were made in the page it was
    // read with: the folders are named afresh in the new one.
    if (impl_->cp != &cp) impl_->listings.clear();
    // Only the address is kept, so the page must outlive its use here; the test above tells pages
    // apart by address too.
    impl_->cp = &cp;
}

void file_system::set_console_descriptors(const std::array<int, 3>& fds) {
    impl_->console_fds = fds;
}

void file_system::set_interrupts(interrupt_vectors* vectors) {
    impl_->vectors = vectors;
}

// A host program may have touched any folder, so the mark is cleared on every mounted drive and
// not just the current one.
void file_system::host_program_ran() {
    for (auto& d : impl_->drives)
        if (d) d->path_checked = 0;
}

void file_system::set_clock(clock* dos_clock) {
    impl_->dos_clock = dos_clock;
}

void file_system::set_device_targets(const std::map<std::string, std::string>& targets) {
    impl_->device_targets = targets;
}

// A folder that cannot be found makes a drive without a disk.
void file_system::mount(const drive_config& drive) {
    // Clearing bit 20h turns a lower-case letter into upper case: 'c' (63h) becomes 'C' (43h). A
    // character that was no letter falls outside A to Z and is turned away by the range test.
    char letter = char(drive.letter & ~0x20);
    if (letter < 'A' || letter > 'Z') return;
    drive_state state;
    state.config = drive;
    state.config.letter = letter;
    // The drive is entered even when its folder cannot be opened. Its root then stays empty, which
    // directory_text and dos_path_of_host read as having no disk.
    if (!drive.no_disk && !drive.host_folder.empty()) {
        state.anchor = drive_anchor::open(drive.host_folder);
        if (state.anchor) state.root = state.anchor->path;
    }
    const uint8_t index = uint8_t(letter - 'A');
    // What was kept for the letter belongs to the folder it had before, so it goes before the new
    // state is stored. The new state also starts with an empty current directory, the root.
    impl_->forget_drive(index);
    impl_->drives[index] = std::move(state);
}

// The result points into the drive table, so mounting the same letter again changes what it refers
// to. It is null for a letter without a drive.
const drive_config* file_system::drive(char letter) const {
    letter = char(letter & ~0x20);
    if (letter < 'A' || letter > 'Z') return nullptr;
    const drive_state* d = impl_->drive_at(uint8_t(letter - 'A'));
    return d ? &d->config : nullptr;
}

// Drives count from 0 here. An unknown drive is ignored without an error and the return value is
// the same, so a caller has to ask for the current drive to learn whether the change took place.
uint8_t file_system::select_drive(uint8_t drive) {
    if (impl_->drive_at(drive)) current_drive_ = drive;
    return last_drive;
}

// The result counts from 1, unlike the table index: drive C has index 2 and gives 3. With only A
// and D mounted it gives 1, and with no drives at all still 3.
uint8_t file_system::boot_drive() const {
    constexpr uint8_t drive_c = 2;
    if (impl_->drive_at(drive_c)) return drive_c + 1;
    for (uint8_t d = 0; d < impl_->drives.size(); ++d) {
        if (impl_->drive_at(d)) return uint8_t(d + 1);
    }
    return drive_c + 1;
}

dos_result<std::string> file_system::current_directory(uint8_t drive) const {
    return directory_text(drive, false);
}

dos_result<std::string> file_system::directory_text(uint8_t drive, bool long_names) const {
    // Drive 0 means the current one and 1 means A, so 3 becomes index 2. The same numbering holds
    // in the other calls that take a drive number and subtract 1.
    uint8_t d = drive == 0 ? current_drive_ : uint8_t(drive - 1);
    const drive_state* state = impl_->drive_at(d);
    if (!state) return dos_result<std::string>::failure(dos_error::invalid_drive);
    // A bare "C:" resolves to the drive's current directory, so the stored steps are checked
    // against the disk by the ordinary path walk.
    const std::string here{char('A' + d), ':'};
    resolved_path p;
    // A drive without a root folder has nothing to look at, so its path is taken by syntax alone.
    drive_use use = state->root.empty() ? drive_use::syntax : drive_use::look;
    if (uint16_t err = impl_->resolve(here, current_drive_, name_style::short_names, p, use)) {
        return dos_result<std::string>::failure(err);
    }
    std::string out;
    // The text has neither drive letter nor leading backslash, as AH=47h expects; in the root it
    // is empty.
    for (const auto& s : p.steps) {
        if (!out.empty()) out += '\\';
        if (s.exists()) {
            out += long_names ? s.long_name : s.short_name;
        } else {
            // The folder went away under us: show the name DOS would give it.
            std::string shortened =
                long_names ? std::string{} : shorten_name(s.written, *impl_->cp);
            out += shortened.empty() ? s.written : shortened;
        }
    }
    return {out};
}

uint16_t file_system::change_directory(std::string_view path) {
    resolved_path p;
    uint16_t err = impl_->resolve_existing(path, current_drive_, name_style::short_names, p);
    // DOS answers a missing directory with "path not found", even where the walk failed on the
    // last name.
    if (err == dos_error::file_not_found) err = dos_error::path_not_found;
    if (err) return err;
    if (p.device || (!p.is_root() && !p.last().directory)) return dos_error::path_not_found;
    auto short_path = impl_->dos_path(p, impl::path_form::short_names);
    // The leading drive letter, colon and backslash do not count: a path of 66 characters leaves
    // 63 and is accepted, one of 67 is refused.
    if (!short_path || short_path->size() - 3 > max_current_directory) {
        return dos_error::path_not_found;
    }
    auto& state = *impl_->drives[p.drive];
    // Changed only after every check has passed, so a failed call keeps the old directory. Host
    // names are stored, not DOS names, and rename_named compares against them.
    state.current.clear();
    for (const auto& s : p.steps) state.current.push_back(s.host_name);
    return dos_error::none;
}

uint16_t file_system::make_directory(std::string_view path) {
    return make_directory_named(path, false);
}

uint16_t file_system::make_directory_named(std::string_view path, bool long_names) {
    const name_style style = long_names ? name_style::long_names : name_style::short_names;
    resolved_path p;
    std::string name;
    // On success p describes the path and name holds the host name to create in its folder.
    if (uint16_t err = impl_->resolve_new(path, current_drive_, style, p, name)) return err;
    // Anything already there refuses the call, a file as well as a directory.
    if (p.device || p.last().exists()) return dos_error::access_denied;
    if (uint16_t err = impl_->drive_access(p.drive, drive_use::change)) return err;
    // The last step does not exist yet, so the walk stops one step short and opens the folder that
    // will hold it.
    unique_fd parent = impl::open_resolved(p, O_PATH | O_DIRECTORY, p.steps.size() - 1);
    if (!parent) return dos_error::path_not_found;
    // Dropped before the attempt, so the folder is read afresh even if mkdirat fails because the
    // disk differs from the kept listing.
    impl_->forget_folder(p.drive, p.parent_relative());
    // The host's umask still takes its bits from 0777.
    if (mkdirat(parent.get(), name.c_str(), 0777) != 0) {
        return dos_error_of_errno(errno, dos_error::access_denied);
    }
    // The host stamps new folders with its own time, so when the DOS clock has been moved the
    // folder needs the DOS time set on it. If it cannot be opened the call still succeeds, as the
    // directory exists by then.
    if (impl_->dos_clock_moved()) {
        unique_fd made(
            openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (made) impl_->stamp_with_dos_clock(made.get());
    }
    return dos_error::none;
}

uint16_t file_system::remove_directory(std::string_view path) {
    resolved_path p;
    uint16_t err = impl_->resolve_existing(path, current_drive_, name_style::short_names, p);
    if (err == dos_error::file_not_found) err = dos_error::path_not_found;
    if (err) return err;
    if (p.device || (!p.is_root() && !p.last().directory)) return dos_error::path_not_found;
    // Tested before the root: removing a root that is also the current directory reports
    // current_directory, any other root access_denied.
    if (impl_->is_current_directory(p)) return dos_error::current_directory;
    if (p.is_root()) return dos_error::access_denied;
    if (uint16_t e = impl_->drive_access(p.drive, drive_use::change)) return e;
    unique_fd parent = impl::open_resolved(p, O_PATH | O_DIRECTORY, p.steps.size() - 1);
    if (!parent) return dos_error::path_not_found;
    impl_->forget_folder(p.drive, p.parent_relative());
    // Listings kept for folders below the removed one would otherwise answer for a new directory
    // made under the same name.
    impl_->forget_below(p.drive, p.relative());
    // With AT_REMOVEDIR the host refuses a directory that still has entries, so no check for
    // emptiness is needed beforehand.
    if (unlinkat(parent.get(), p.last().host_name.c_str(), AT_REMOVEDIR) != 0) {
        return dos_error_of_errno(errno, dos_error::access_denied);
    }
    return dos_error::none;
}

dos_result<std::string> file_system::true_name(std::string_view path) const {
    // The scope lasts until the method returns, so it covers both attempts to resolve and the
    // building of the name.
    impl::naming_only_scope naming(*impl_);
    resolved_path p;
    // Plain resolve is used, not resolve_existing, so a file that is yet to be created can be
    // named as well.
    uint16_t err = impl_->resolve(path, current_drive_, name_style::short_names, p);
    // The canonical name needs no disk: a drive without one still names its paths.
    if (err == dos_error::drive_not_ready) {
        err = impl_->resolve(path, current_drive_, name_style::short_names, p, drive_use::syntax);
    }
    if (err) return dos_result<std::string>::failure(err);
    auto name = impl_->dos_path(p, impl::path_form::short_names);
    if (!name || name->size() > max_true_name) {
        return dos_result<std::string>::failure(dos_error::path_not_found);
    }
    return {*name};
}

uint16_t file_system::remove(std::string_view path) {
    resolved_path p;
    if (uint16_t err = impl_->resolve_existing(path, current_drive_, name_style::short_names, p)) {
        return err;
    }
    if (p.device || p.is_root() || p.last().directory) return dos_error::access_denied;
    auto st = impl::host_stat(p);
    if (!st) return dos_error::file_not_found;
    // The host asks for write permission on the folder, not on the file, and would delete a
    // read-only file; the DOS rule has to be applied here.
    if (!(st->st_mode & S_IWUSR)) return dos_error::access_denied;  // read-only
    if (uint16_t err = impl_->drive_access(p.drive, drive_use::change)) return err;
    unique_fd parent = impl::open_resolved(p, O_PATH | O_DIRECTORY, p.steps.size() - 1);
    if (!parent) return dos_error::path_not_found;
    if (unlinkat(parent.get(), p.last().host_name.c_str(), 0) != 0) {
        // A failed delete may mean the kept listing no longer fits the disk, so it is dropped.
        // After a successful one just the single entry is taken out, which saves reading the
        // folder again.
        impl_->forget_folder(p.drive, p.parent_relative());
        return dos_error_of_errno(errno, dos_error::access_denied);
    }
    impl_->note_removed_file(p.drive, p.parent_relative(), p.last().host_name);
    return dos_error::none;
}

uint16_t file_system::rename(std::string_view from, std::string_view to) {
    return rename_named(from, to, false);
}

uint16_t file_system::rename_named(std::string_view from, std::string_view to, bool long_names) {
    const name_style style = long_names ? name_style::long_names : name_style::short_names;
    resolved_path src;
    if (uint16_t err = impl_->resolve_existing(from, current_drive_, style, src)) return err;
    if (src.device || src.is_root()) return dos_error::access_denied;
    // Takes the drive from the text alone: "d:\x" gives 3, and a path without a letter gives the
    // current drive. The target need not resolve for this, so a move to another drive reports
    // not_same_device even when its path is bad.
    auto drive_of = [this](std::string_view path) {
        if (path.size() >= 2 && path[1] == ':') return uint8_t((path[0] & ~0x20) - 'A');
        return current_drive_;
    };
    if (drive_of(to) != src.drive) return dos_error::not_same_device;
    resolved_path dst;
    std::string name;
    if (uint16_t err = impl_->resolve_new(to, current_drive_, style, dst, name)) return err;
    if (dst.device) return dos_error::access_denied;
    bool respelt = false;
    if (dst.last().exists()) {
        // Two spellings can lead to one entry, for example when only the case differs; the same
        // folder and the same host name show that.
        const bool same_entry = dst.parent_relative() == src.parent_relative() &&
                                dst.last().host_name == src.last().host_name;
        if (!same_entry) return dos_error::access_denied;
        // The same entry: only a long-name rename can change how it is spelt.
        if (style == name_style::short_names || dst.last().written == src.last().long_name) {
            return dos_error::none;
        }
        // The target exists, so its host name is the old spelling. The new one is taken from what
        // the caller wrote, converted from the DOS code page to the UTF-8 used on the host.
        name = impl_->cp->to_utf8(dst.last().written);
        respelt = true;
    }
    // A directory that is some drive's current directory, or above it, stays.
    if (src.last().directory) {
        // Every drive is checked, since two letters may be mounted on the same folder. Renaming
        // A\B while the current directory is A\B\C compares the first two names and is refused; a
        // current directory of A is shorter than the source and does not matter.
        for (const auto& d : impl_->drives) {
            if (!d || d->root != src.where->root || d->current.size() < src.steps.size()) continue;
            bool above = true;
            for (size_t i = 0; i < src.steps.size(); ++i) {
                above = above && d->current[i] == src.steps[i].host_name;
            }
            if (above) return dos_error::access_denied;
        }
    }
    if (uint16_t err = impl_->drive_access(src.drive, drive_use::change)) return err;
    unique_fd from_folder = impl::open_resolved(src, O_PATH | O_DIRECTORY, src.steps.size() - 1);
    unique_fd to_folder = impl::open_resolved(dst, O_PATH | O_DIRECTORY, dst.steps.size() - 1);
    if (!from_folder || !to_folder) return dos_error::path_not_found;
    // A plain file renamed within its folder is renamed in the folder's
    // kept listing too; anything else drops what is kept.
    const bool in_place = src.drive == dst.drive && !src.last().directory &&
                          !src.last().link && src.parent_relative() == dst.parent_relative();
    // These go before the rename, so no listing outlives a move that half the kept data would not
    // know of. A moved folder also takes its subfolders along, whose listings are kept under the
    // old path.
    if (!in_place) {
        impl_->forget_folder(src.drive, src.parent_relative());
        impl_->forget_folder(dst.drive, dst.parent_relative());
        if (src.last().directory) impl_->forget_below(src.drive, src.relative());
    }
    // A name that appeared meanwhile is not overwritten; a new spelling of
    // the same entry replaces only itself.
    const unsigned flags = respelt ? 0 : RENAME_NOREPLACE;
    if (renameat2(from_folder.get(), src.last().host_name.c_str(), to_folder.get(), name.c_str(),
                  flags) != 0) {
        // In this case the listing had been left alone for the update below; after a failure it
        // can no longer be relied on.
        if (in_place) impl_->forget_folder(src.drive, src.parent_relative());
        return dos_error_of_errno(errno, dos_error::access_denied);
    }
    if (in_place) {
        impl_->note_renamed_file(src.drive, src.parent_relative(), src.last().host_name, name);
    }
    return dos_error::none;
}

dos_result<uint8_t> file_system::get_attributes(std::string_view path) const {
    resolved_path p;
    if (uint16_t err = impl_->resolve_existing(path, current_drive_, name_style::short_names, p)) {
        return dos_result<uint8_t>::failure(err);
    }
    // A device has no directory entry: to the attribute call it is not there.
    if (p.device) return dos_result<uint8_t>::failure(dos_error::file_not_found);
    if (p.is_root()) return {attribute::directory};
    // Status and attributes are read through one descriptor, so both describe the same object even
    // if the name changes hands in between. O_PATH needs no read permission on it.
    unique_fd fd = impl::open_resolved(p, O_PATH);
    auto st = fd ? status_of(fd.get()) : std::nullopt;
    if (!st) return dos_result<uint8_t>::failure(dos_error::file_not_found);
    return {read_dos_attributes(fd.get(), p.last().host_name, *st)};
}

uint16_t file_system::set_attributes(std::string_view path, uint8_t attributes) {
    resolved_path p;
    if (uint16_t err = impl_->resolve_existing(path, current_drive_, name_style::short_names, p)) {
        return err;
    }
    if (p.device) return dos_error::file_not_found;
    if (p.is_root()) return dos_error::access_denied;
    unique_fd fd = impl::open_resolved(p, O_PATH);
    auto st = fd ? status_of(fd.get()) : std::nullopt;
    if (!st) return dos_error::file_not_found;
    bool directory = S_ISDIR(st->st_mode);
    // The directory bit is accepted on a directory, so attributes read from one can be written
    // back; on a file it is refused, since the call cannot turn one into the other. The volume bit
    // is refused on both.
    if ((attributes & attribute::volume) || ((attributes & attribute::directory) && !directory)) {
        return dos_error::access_denied;
    }
    if (uint16_t err = impl_->drive_access(p.drive, drive_use::change)) return err;
    return write_dos_attributes(fd.get(), p.last().host_name, *st, attributes);
}

// Device and inode number together identify a file on the host, so two paths, in whatever spelling
// or through hard links, give equal results exactly when they reach the same file.
dos_result<file_identity> file_system::identity(std::string_view path) const {
    using result = dos_result<file_identity>;
    resolved_path p;
    if (uint16_t err = impl_->resolve_existing(path, current_drive_, name_style::short_names, p)) {
        return result::failure(err);
    }
    if (p.device) return result::failure(dos_error::file_not_found);
    auto st = impl::host_stat(p);
    if (!st) return result::failure(dos_error::file_not_found);
    return {file_identity{uint64_t(st->st_dev), uint64_t(st->st_ino)}};
}

namespace {

// The folder part and the last name of a path below the root.
std::pair<std::string, std::string> split_last(const std::string& relative) {
    // "A/B/C.TXT" gives "A/B" and "C.TXT". A name directly in the root gives an empty folder,
    // which the caller opens as the root itself.
    const size_t cut = relative.find_last_of('/');
    if (cut == std::string::npos) return {std::string(), relative};
    return {relative.substr(0, cut), relative.substr(cut + 1)};
}

}  // namespace

uint16_t file_system::replace_file(std::string_view replacement, std::string_view target) {
    // The replacement is renamed over the target and takes on its permissions and DOS attributes.
    // All tests come before the first change, so a refused call leaves both files as they were.
    resolved_path from, to;
    if (uint16_t err =
            impl_->resolve_existing(replacement, current_drive_, name_style::short_names, from)) {
        return err;
    }
    if (uint16_t err =
            impl_->resolve_existing(target, current_drive_, name_style::short_names, to)) {
        return err;
    }
    if (from.device || to.device || from.is_root() || to.is_root()) return dos_error::access_denied;
    if (from.drive != to.drive) return dos_error::not_same_device;
    // A link inside the drive is replaced where it leads, as writing
    // through it would have changed that file.
    const auto [from_folder_path, from_name] = split_last(from.relative());
    const auto [to_folder_path, to_name] = split_last(to.relative());
    // Both paths are on the same drive by now, so one anchor serves for the two folders.
    const drive_anchor& root = from.anchor();
    unique_fd from_folder(open_beneath(root, from_folder_path, O_PATH | O_DIRECTORY));
    unique_fd to_folder(open_beneath(root, to_folder_path, O_PATH | O_DIRECTORY));
    unique_fd from_fd = impl::open_resolved(from, O_PATH);
    unique_fd to_fd = impl::open_resolved(to, O_PATH);
    if (!from_folder || !to_folder || !from_fd || !to_fd) return dos_error::file_not_found;
    auto from_st = status_of(from_fd.get());
    auto to_st = status_of(to_fd.get());
    if (!from_st || !to_st) return dos_error::file_not_found;
    if (!S_ISREG(from_st->st_mode) || !S_ISREG(to_st->st_mode)) return dos_error::access_denied;
    // Two hard links to one file are caught here too: for those the host's rename does nothing,
    // reports success and leaves both names in place.
    if (from_st->st_dev == to_st->st_dev && from_st->st_ino == to_st->st_ino) {
        return dos_error::access_denied;
    }
    // Renaming over a file does not ask whether that file is writable, so the read-only attribute
    // must be tested here.
    if (!(to_st->st_mode & S_IWUSR)) return dos_error::access_denied;  // read-only
    if (uint16_t err = impl_->drive_access(to.drive, drive_use::change)) return err;
    // Read while the target still stands under its name, and put on the replacement after the
    // rename.
    const uint8_t attributes = read_dos_attributes(to_fd.get(), to.last().host_name, *to_st);
    // The mask 07777 keeps the permission bits and leaves out the file type. Set before the
    // rename, the mode is right from the moment the file appears under the target's name, and a
    // failure here leaves the target untouched.
    if (change_mode(from_fd.get(), to_st->st_mode & 07777) != 0) {
        return dos_error_of_errno(errno, dos_error::access_denied);
    }
    impl_->forget_folder(from.drive, from_folder_path);
    impl_->forget_folder(to.drive, to_folder_path);
    // The host swaps the name in one step: a reader finds either the old file or the new one,
    // never a gap.
    if (renameat(from_folder.get(), from_name.c_str(), to_folder.get(), to_name.c_str()) != 0) {
        return dos_error_of_errno(errno, dos_error::access_denied);
    }
    // from_fd follows the file, not its name, so it still reaches the replacement in its new
    // place. The content is already exchanged, so the call succeeds whatever comes of the
    // attributes.
    if (auto st = status_of(from_fd.get())) {
        write_dos_attributes(from_fd.get(), to.last().host_name, *st, attributes);
    }
    return dos_error::none;
}

dos_result<disk_space> file_system::free_space(uint8_t drive) const {
    uint8_t d = drive == 0 ? current_drive_ : uint8_t(drive - 1);
    if (uint16_t err = impl_->drive_access(d, drive_use::look)) {
        return dos_result<disk_space>::failure(err);
    }
    struct statvfs vfs {};
    const drive_anchor* anchor = impl_->anchor_of(d);
    if (!anchor || fstatvfs(anchor->fd.get(), &vfs) != 0) {
        return dos_result<disk_space>::failure(dos_error::drive_not_ready);
    }
    // DOS counts at most 65535 clusters of at most 64 sectors: about 2 GB.
    constexpr uint64_t sector = 512;
    const uint64_t total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    const uint64_t available = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    // The cluster is doubled until the count fits 16 bits. For 100 MB, 204800 sectors become
    // 102400 and then 51200 clusters, so it stops at 4 sectors. For 1 GB it runs to 64 sectors and
    // 32768 clusters. Larger disks stay at 64 and the counts are capped below.
    uint64_t per_cluster = 1;
    while (per_cluster < 64 && total / (per_cluster * sector) > 0xFFFF) per_cluster *= 2;
    disk_space out;
    out.bytes_per_sector = uint16_t(sector);
    out.sectors_per_cluster = uint16_t(per_cluster);
    out.total_clusters = uint16_t(std::min<uint64_t>(total / (per_cluster * sector), 0xFFFF));
    // Free clusters are held to the total, so a program subtracting one from the other never gets
    // a negative amount in use. f_bavail leaves out the blocks the host reserves for the
    // superuser.
    out.free_clusters =
        uint16_t(std::min<uint64_t>(available / (per_cluster * sector), out.total_clusters));
    return {out};
}

dos_result<extended_disk_space> file_system::extended_free_space(std::string_view root) const {
    uint8_t d = current_drive_;
    // Without a drive letter in front, the path belongs to the current drive.
    if (root.size() >= 2 && root[1] == ':') d = uint8_t((root[0] & ~0x20) - 'A');
    if (uint16_t err = impl_->drive_access(d, drive_use::look)) {
        return dos_result<extended_disk_space>::failure(err);
    }
    struct statvfs vfs {};
    const drive_anchor* anchor = impl_->anchor_of(d);
    if (!anchor || fstatvfs(anchor->fd.get(), &vfs) != 0) {
        return dos_result<extended_disk_space>::failure(dos_error::drive_not_ready);
    }
    constexpr uint64_t sector = 512;
    // The host's own block size becomes the cluster: 4096 bytes give 8 sectors. A block under 512
    // bytes would give 0 and a division by zero below, hence the minimum of 1.
    const uint64_t per_cluster = std::max<uint64_t>(1, vfs.f_frsize / sector);
    const uint64_t cluster = per_cluster * sector;
    extended_disk_space out;
    out.bytes_per_sector = uint32_t(sector);
    out.sectors_per_cluster = uint32_t(per_cluster);
    // Counts are capped at 32 bits instead of wrapping, which with 4096-byte clusters matters from
    // 16 TB on.
    out.total_clusters =
        uint32_t(std::min<uint64_t>(uint64_t(vfs.f_blocks) * vfs.f_frsize / cluster, UINT32_MAX));
    out.free_clusters =
        uint32_t(std::min<uint64_t>(uint64_t(vfs.f_bavail) * vfs.f_frsize / cluster, UINT32_MAX));
    return {out};
}

dos_result<bool> file_system::drive_is_remote(uint8_t drive) const {
    uint8_t d = drive == 0 ? current_drive_ : uint8_t(drive - 1);
    if (!impl_->drive_at(d)) return dos_result<bool>::failure(dos_error::invalid_drive);
    // A mounted folder counts as a local disk, whatever the host keeps it on; the sole error is a
    // drive that is not there.
    return {false};
}

dos_result<uint32_t> file_system::volume_serial(uint8_t drive) const {
    uint8_t d = drive == 0 ? current_drive_ : uint8_t(drive - 1);
    if (uint16_t err = impl_->drive_access(d, drive_use::look)) {
        return dos_result<uint32_t>::failure(err);
    }
    const drive_state* state = impl_->drive_at(d);
    // A configured serial of 0 means none was given. The derived one depends on the root path
    // alone, so it is the same in every run, and two letters on one folder share it.
    return {state->config.serial ? state->config.serial : serial_of(state->root)};
}

// --- long-file-name services --------------------------------------------------

uint16_t file_system::lfn_make_directory(std::string_view path) {
    if (!lfn_available_) return dos_error::lfn_not_supported;
    return make_directory_named(path, true);
}

dos_result<std::string> file_system::lfn_current_directory(uint8_t drive) const {
    if (!lfn_available_) return dos_result<std::string>::failure(dos_error::lfn_not_supported);
    return directory_text(drive, true);
}

uint16_t file_system::lfn_rename(std::string_view from, std::string_view to) {
    if (!lfn_available_) return dos_error::lfn_not_supported;
    return rename_named(from, to, true);
}

// Form 0 tidies up the path as written and asks for no existing file. Forms 1 and 2 give the short
// and the long names, which come from directory entries, so the path must exist.
dos_result<std::string> file_system::lfn_true_name(std::string_view path, uint8_t form) const {
    using result = dos_result<std::string>;
    if (!lfn_available_) return result::failure(dos_error::lfn_not_supported);
    resolved_path p;
    std::optional<std::string> name;
    switch (form) {
        case 0: {
            impl::naming_only_scope naming(*impl_);
            uint16_t err = impl_->resolve(path, current_drive_, name_style::long_names, p);
            // As in true_name, a drive without a disk is resolved a second time by syntax alone.
            if (err == dos_error::drive_not_ready) {
                err = impl_->resolve(path, current_drive_, name_style::long_names, p,
                                     drive_use::syntax);
            }
            if (err) return result::failure(err);
            name = impl_->dos_path(p, impl::path_form::as_written);
            break;
        }
        case 1:
        case 2:
            if (uint16_t err =
                    impl_->resolve_existing(path, current_drive_, name_style::long_names, p)) {
                return result::failure(err);
            }
            name = impl_->dos_path(
                p, form == 1 ? impl::path_form::short_names : impl::path_form::long_names);
            break;
        default:
            return result::failure(dos_error::invalid_function);
    }
    if (!name || name->size() > max_long_path) return result::failure(dos_error::path_not_found);
    return {*name};
}

// --- for the platform itself ---------------------------------------------------

std::optional<std::string> file_system::host_path(std::string_view dos_path) const {
    resolved_path p;
    if (impl_->resolve(dos_path, current_drive_, name_style::short_names, p)) return std::nullopt;
    if (p.device || !p.exists()) return std::nullopt;
    return p.host_path();
}

// The caller owns the descriptor returned and has to close it; -1 stands for a device, a missing
// name or a path that does not resolve. Being opened with O_PATH, it serves for status and lookups
// but not for reading.
int file_system::open_host_object(std::string_view dos_path) const {
    resolved_path p;
    if (impl_->resolve(dos_path, current_drive_, name_style::short_names, p)) return -1;
    if (p.device || !p.exists()) return -1;
    return impl::open_resolved(p, O_PATH).release();
}

int file_system::open_program_file(std::string_view dos_path) const {
    resolved_path p;
    const uint16_t error = impl_->resolve(dos_path, current_drive_, name_style::short_names, p);
    if (error || p.device || !p.exists() || p.is_root() || p.last().directory) {
        // A folder on the way that could not be read for want of
        // descriptors is no missing file.
        errno = error == dos_error::too_many_open_files ? EMFILE : ENOENT;
        return -1;
    }
    // Not held up by a FIFO or device under a program's name: what is not
    // a regular file is refused once it is open.
    return impl::open_resolved(p, O_RDONLY | O_NONBLOCK | O_NOCTTY).release();
}

std::optional<std::string> file_system::dos_path_of_host(const std::string& host_path) const {
    // realpath follows links and removes dots, so the text can be compared with the drive roots;
    // it fails for a path that does not exist. The buffer it returns comes from malloc and must be
    // freed.
    char* resolved = realpath(host_path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    const std::string real = resolved;
    std::free(resolved);
    const drive_state* best = nullptr;
    for (const auto& d : impl_->drives) {
        if (!d || d->root.empty() || d->config.no_disk) continue;
        const std::string& root = d->root;
        // The slash after the root matters: without that test a drive on /srv/games would claim
        // /srv/games2/a.txt. The root "/" already ends in one and holds everything.
        bool inside =
            real == root || root == "/" || (real.starts_with(root) && real[root.size()] == '/');
        // With drives on /srv and on /srv/games, a file in the latter belongs to the deeper one,
        // which gives the shorter DOS path. For equal roots the first letter stays.
        if (inside && (!best || root.size() > best->root.size())) best = &*d;
    }
    if (!best) return std::nullopt;
    std::string out{best->config.letter, ':', '\\'};
    const uint8_t drive = uint8_t(best->config.letter - 'A');
    std::string folder;  // below the root
    // For /srv/games/Sub/x.txt on a drive at /srv/games this leaves "/Sub/x.txt". With the root
    // "/" nothing is cut, as its slash is also the first separator.
    std::string_view rest =
        std::string_view(real).substr(best->root == "/" ? 0 : best->root.size());
    bool first = true;
    for (size_t pos = 0; pos < rest.size();) {
        size_t end = rest.find('/', pos);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view name = rest.substr(pos, end - pos);
        pos = end + 1;
        // The leading slash yields an empty first name, which is no folder.
        if (name.empty()) continue;
        // The 8.3 name of a file depends on its folder's listing, so each level is looked up in
        // turn, with folder growing by host names and out by short ones. A name its listing does
        // not have has no DOS path.
        const host_directory* dir = impl_->listing(drive, folder);
        const host_entry* e = dir ? dir->find_host(name) : nullptr;
        if (!e) return std::nullopt;
        if (!first) out += '\\';
        out += e->short_name;
        folder = folder.empty() ? e->host_name : folder + "/" + e->host_name;
        first = false;
    }
    return out;
}

// --- handles across EXEC ---------------------------------------------------------

namespace {

// The handle table of a PSP: its size and where it lies.
std::span<uint8_t> table_of(memory& mem, uint16_t psp) {
    // The PSP holds a count and a far pointer, offset first and segment two bytes later. Both lie
    // in memory a program can write, so a table starting beyond the end gives an empty span, and
    // one running over it is cut there.
    const uint16_t count = mem.read16(psp, psp_offset::handle_count);
    const uint32_t at = memory::linear(mem.read16(psp, psp_offset::handle_table_pointer + 2),
                                       mem.read16(psp, psp_offset::handle_table_pointer));
    if (at >= memory::size_bytes) return {};
    // At most 255 slots are taken, however large the count in the PSP.
    return mem.bytes().subspan(at, std::min<size_t>({count, memory::size_bytes - at, 0xFF}));
}

// Marks an unused slot, so this value is never read as an index into the open files.
constexpr uint8_t free_handle = 0xFF;

}  // namespace

// The child's PSP must already hold its handle count and table pointer, since they say where to
// write. A parent of 0 stands for no process, and the platform's own handles are passed on.
void file_system::inherit_handles(uint16_t parent_psp, uint16_t child_psp) {
    auto parent = parent_psp ? table_of(impl_->mem, parent_psp) : std::span(impl_->own_handles);
    auto child = table_of(impl_->mem, child_psp);
    for (size_t h = 0; h < child.size(); ++h) {
        // Freed first, so a slot that any test below skips does not keep what the memory held
        // before.
        child[h] = free_handle;
        if (h >= parent.size()) continue;
        const uint8_t index = parent[h];
        // The number comes from the parent's memory and may be anything, so it is checked against
        // the list before use.
        if (index == free_handle || index >= impl_->files.size() || !impl_->files[index]) continue;
        // Only what the parent holds passes on.
        if (!impl_->files[index]->held_by(parent_psp)) continue;
        child[h] = index;
        // One hold is taken per slot: a file the parent has under two handles is held twice by the
        // child, and close_all_handles releases it as often.
        impl_->files[index]->hold(child_psp);
    }
}

void file_system::close_all_handles(uint16_t psp) {
    // What the process holds goes back, however its table reads now.
    for (size_t index = 0; index < impl_->files.size(); ++index) {
        // Each release gives back one hold and the last may empty the entry, so both conditions
        // are tested again every time round.
        while (impl_->files[index] && impl_->files[index]->held_by(psp)) {
            impl_->release(uint8_t(index), psp);
        }
    }
    // The slots are cleared after the releases, so the table does not point at entries that other
    // files may take over.
    for (uint8_t& slot : table_of(impl_->mem, psp)) slot = free_handle;
}

}  // namespace platform
