// The state behind `file_system`, shared by the files that implement its
// service groups: the drive table and current directories, path
// resolution, the system file table and the searches in progress.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/file_devices.h"
#include "platform/file_system.h"
#include "platform/file_system_confined.h"
#include "platform/host_names.h"
#include "platform/terminal_mode.h"

namespace platform {

class clock;
class code_page;
class interrupt_vectors;
class memory;

struct drive_state {
    drive_config config;
    std::string root;  // the host folder without symbolic links; empty: no disk
    // The descriptor every host access of the drive is made beneath;
    // nullopt while the drive has no disk (or its folder went away).
    std::optional<drive_anchor> anchor;
    std::vector<std::string> current;  // host names of the current directory below the root
    // When the host path was last seen to name the anchor's folder
    // (monotonic nanoseconds); 0 when it is to be asked at the next use.
    int64_t path_checked = 0;
};

// Short-name calls take 8.3 names and shorten other names as DOS does; the
// long-name calls take long names. Both find an entry by either of its names.
enum class name_style : uint8_t { short_names, long_names };

// What a service does with the drive, for the errors of a drive that is
// write-protected or has no disk: only parse a path, look at the disk, or
// change what is on it.
enum class drive_use : uint8_t { syntax, look, change };

// One component of a resolved path.
struct path_step {
    std::string written;     // as the caller wrote it, blanks and dots at the end dropped
    std::string host_name;   // empty when the component does not exist
    std::string long_name;   // code page bytes
    std::string short_name;  // the 8.3 name
    bool directory = false;
    bool regular = false;
    bool aliased = false;
    bool link = false;  // a link inside the drive
    ino_t inode = 0;    // as its folder lists it
    // The path below the root, without links, of what this component leads
    // to (a link inside the drive leads where it points).
    std::string canonical;
    bool exists() const { return !host_name.empty(); }
};

struct resolved_path {
    uint8_t drive = 0;  // 0 = A
    const drive_state* where = nullptr;
    std::vector<path_step> steps;         // below the root; empty for the root itself
    const device_type* device = nullptr;  // the last component names a device

    bool is_root() const { return steps.empty(); }
    const path_step& last() const { return steps.back(); }
    // Every component but the last exists and is a directory.
    bool parent_exists() const;
    // Every component exists.
    bool exists() const { return parent_exists() && (steps.empty() || last().exists()); }
    // The path below the root, without links, of the first `count`
    // components (all of them when npos); every one of them exists.
    std::string relative(size_t count = std::string::npos) const;
    std::string parent_relative() const { return relative(steps.size() - 1); }
    // The parent's path joined with a name in it.
    std::string relative_in_parent(std::string_view name) const;
    // The host path of the first `count` components, for the platform's
    // own use (a program's folder); never opened by name.
    std::string host_path(size_t count = std::string::npos) const;
    const drive_anchor& anchor() const { return *where->anchor; }
};

// An entry of the system file table: one open host file or device, shared
// by every DOS handle duplicated from the first.
struct open_file {
    unsigned references = 0;
    // Which processes (by PSP) hold the references, and how many each: a
    // process may use and give back only what it holds, whatever its
    // handle table says (a program may have written over it).
    std::vector<std::pair<uint16_t, unsigned>> holders;
    unsigned held_by(uint16_t psp) const {
        for (const auto& [who, count] : holders)
            if (who == psp) return count;
        return 0;
    }
    void hold(uint16_t psp) {
        ++references;
        for (auto& [who, count] : holders)
            if (who == psp) {
                ++count;
                return;
            }
        holders.emplace_back(psp, 1);
    }
    // One of `psp`'s references given up; false when it holds none.
    bool let_go(uint16_t psp) {
        for (auto it = holders.begin(); it != holders.end(); ++it) {
            if (it->first != psp) continue;
            if (--it->second == 0) holders.erase(it);
            return true;
        }
        return false;
    }
    const device_type* device = nullptr;  // nullptr for a disk file
    int fd = -1;                          // host descriptor; -1 for devices without one
    bool owns_fd = false;
    console_stream stream = console_stream::output;
    uint8_t drive = 0;  // 0 = A
    uint8_t access = open_access::read;
    uint16_t device_flags = 0;  // devices: the information word
    bool written = false;
    std::optional<file_time> pinned_time;  // set by AX=5701h
    bool written_since_pin = false;        // then the time set is applied again at close
    // A serial port's target that gives data back (a terminal, a FIFO),
    // and the raw mode a terminal is kept in while the port is open.
    bool target_readable = false;
    std::unique_ptr<terminal_mode> target_line;
    // While set, the position is kept here and the descriptor's own offset
    // is stale (reads and writes go by pread and pwrite): a file just
    // opened, or a kept one opened again, costs no seek, and neither does
    // moving the position. Anything that uses the descriptor's offset
    // (appending writes, programs that inherit it) sets it first.
    std::optional<uint64_t> position;
    // A disk file: its drive's path below the root, for keeping the
    // descriptor at close, and the identity it was opened with.
    std::string relative;
    ino_t inode = 0;
};

// The descriptor of a file read and closed, kept while the folder still
// lists the same file under the name: a batch file read a line at a time
// is opened again without any host call.
struct kept_file {
    uint8_t drive = 0;
    std::string relative;
    ino_t inode = 0;
    unique_fd fd;
    uint64_t last_use = 0;
};

// A folder's listing, kept while the folder's stamp stays the same. Its
// serial is new whenever the listing is read again or changed in place,
// so what was found in it holds while the serial is the same.
struct kept_listing {
    host_directory listing;
    uint64_t serial = 0;
    uint64_t last_use = 0;
};

// A DOS path resolved before, with what its resolution depended on: the
// code page, the drive's current directory, and the listings of the
// folders it looked in (by their serials). While all of them are the same
// a fresh resolution would find the same, so it is answered from here at
// the cost of the folders' status calls, which every resolution makes.
struct kept_resolution {
    const code_page* page = nullptr;
    std::vector<std::string> current;
    struct folder_used {
        std::string relative;
        uint64_t serial = 0;
    };
    std::vector<folder_used> folders;
    resolved_path result;
};

// A DOS search (AH=4Eh/4Fh) or a long-name search (714Eh/714Fh): the
// matching names of the folder as they were when the search began; entries
// are examined again as the search reaches them.
struct folder_search {
    uint8_t drive = 0;
    std::string folder;                  // below the drive's root, without links
    std::string parent_folder;           // the same of "..", reported in subfolders
    unique_fd folder_fd;                 // opened when an entry is examined
    std::vector<host_entry> candidates;  // names that match the pattern
    size_t next = 0;
    uint8_t allowed = 0;         // attribute mask
    uint8_t required = 0;        // long-name searches only
    bool label_pending = false;  // DOS search of the root for the volume label
    bool label_only = false;
    std::string label;
    const device_type* device = nullptr;  // the pattern names a device
    uint64_t last_use = 0;
};

// One entry of a search as it is now.
struct entry_state {
    uint8_t attributes = 0;
    struct stat st {};
};

struct file_system::impl {
    impl(memory& m, console& c, const code_page& p) : mem(m), con(c), cp(&p) {}

    memory& mem;
    console& con;
    const code_page* cp;
    std::array<std::optional<drive_state>, 26> drives;
    std::vector<std::unique_ptr<open_file>> files;           // the system file table
    std::array<uint8_t, 20> own_handles = filled_handles();  // when no PSP is current
    console_line keyboard;
    std::map<uint32_t, folder_search> dos_searches;
    uint32_t next_dos_search = 1;
    std::map<uint16_t, folder_search> lfn_searches;
    uint64_t search_clock = 0;
    // Where critical errors are raised (INT 24h) and cooked console reads
    // raise Ctrl-Break (INT 23h); none in a bare file system.
    interrupt_vectors* vectors = nullptr;
    clock* dos_clock = nullptr;  // behind CLOCK$
    // Host files of the printers and serial ports, by device name (LPT1, COM1 ...).
    std::map<std::string, std::string> device_targets;
    std::array<int, 3> console_fds{0, 1, 2};  // behind CON: input, output, error
    // Above 0 while a service only names paths (AH=60h): a drive without a
    // disk then answers without a critical error.
    mutable int naming_only = 0;
    // Folder listings by drive and path below the root, and descriptors of
    // files just closed; both bounded.
    mutable std::map<std::pair<uint8_t, std::string>, kept_listing> listings;
    mutable std::vector<kept_file> kept_files;
    mutable uint64_t use_clock = 0;
    mutable uint64_t listing_serials = 0;
    // Resolutions by drive, name style and the path after its drive
    // letter; the key is built in resolution_key, kept to spare allocations.
    mutable std::unordered_map<std::string, kept_resolution> resolutions;
    mutable std::string resolution_key;
    // Why the last listing could not be read (errno), for the DOS error.
    mutable int listing_errno = 0;
    // Marks a service that only names paths for as long as it runs.
    struct naming_only_scope {
        explicit naming_only_scope(const impl& fs) : fs_(fs) { ++fs_.naming_only; }
        ~naming_only_scope() { --fs_.naming_only; }
        naming_only_scope(const naming_only_scope&) = delete;
        naming_only_scope& operator=(const naming_only_scope&) = delete;
        const impl& fs_;
    };

    static constexpr size_t max_open_files = 255;    // JFT bytes 0-FEh
    static constexpr size_t max_dos_searches = 128;  // DOS never says when a search is dropped
    static constexpr size_t max_lfn_searches = 64;
    static constexpr size_t max_listings = 256;
    static constexpr size_t max_kept_files = 8;
    static constexpr size_t max_resolutions = 64;
    // How long the host path of a drive's folder, unchanged by its own
    // descriptor, is taken to name it still (nanoseconds).
    static constexpr int64_t path_check_interval = 10'000'000;

    static std::array<uint8_t, 20> filled_handles() {
        std::array<uint8_t, 20> t;
        t.fill(0xFF);
        return t;
    }

    // --- drives and paths (file_paths.cpp) ---------------------------------
    const drive_state* drive_at(uint8_t drive) const;  // 0 = A
    // The one place where a drive refuses a service: 15 not mapped, 21 no
    // disk, 19 a change on a write-protected drive. The last two raise the
    // critical error first: Retry looks again, Fail gives 83, Ignore the
    // error itself, and Abort ends the program.
    uint16_t drive_access(uint8_t drive, drive_use use) const;
    // Parses a DOS path and finds its components on the host. Fails only
    // for a bad drive or a malformed path (3); components that do not exist
    // are left for the caller to judge. With drive_use::syntax nothing is
    // looked up and a drive without a disk is no error. Changes are checked
    // by the caller once it knows what it will change (a missing file on a
    // write-protected drive is "not found", as the lookup comes first).
    uint16_t resolve(std::string_view path, uint8_t current_drive, name_style style,
                     resolved_path& out, drive_use use = drive_use::look) const;
    // The part of resolve after the drive: parses the components and looks
    // each one up, noting in `kept` (when given) the listings it used (a
    // listing that could not be read with serial 0, which no listing has).
    uint16_t resolve_on_drive(std::string_view path, name_style style, resolved_path& out,
                              bool looking, kept_resolution* kept) const;
    // Whether a kept resolution still holds for the drive.
    bool still_holds(const kept_resolution& kept, uint8_t drive) const;
    // Resolves a path that must exist (2 or 3 when it does not).
    uint16_t resolve_existing(std::string_view path, uint8_t current_drive, name_style style,
                              resolved_path& out) const;
    // Resolves a path whose last component is to be made: the parent must
    // exist (3). The host name it gets is left in `host_name`.
    uint16_t resolve_new(std::string_view path, uint8_t current_drive, name_style style,
                         resolved_path& out, std::string& host_name) const;
    // The DOS form of a resolved path: "C:\DIR\FILE.TXT" with short names,
    // long names, or as written.
    enum class path_form : uint8_t { short_names, long_names, as_written };
    std::optional<std::string> dos_path(const resolved_path& p, path_form form) const;
    bool is_current_directory(const resolved_path& p) const;

    // --- listings (file_system_listings.cpp) --------------------------------------
    // The listing of a folder below a drive's root, read again when the
    // folder changed (or changed too recently to tell); nullptr when it
    // cannot be read. Checks first that the drive's folder is still the
    // one its anchor holds, and takes up the new one when it was replaced.
    const host_directory* listing(uint8_t drive, const std::string& relative) const;
    // The same with its serial.
    const kept_listing* kept_listing_of(uint8_t drive, const std::string& relative) const;
    // Forgets what is kept about a folder the platform itself changed (and,
    // for a folder renamed or removed, about everything below it).
    void forget_folder(uint8_t drive, const std::string& relative) const;
    // Takes a plain file the platform has just made (open as `handle`) into the
    // kept listing of its folder, or forgets the listing when the new name
    // could change other entries' names: so making many files in one
    // folder does not read it again for every file.
    void note_made_file(uint8_t drive, const std::string& folder, const std::string& host_name,
                        uint16_t handle) const;
    // The same for a plain file the platform has just removed.
    void note_removed_file(uint8_t drive, const std::string& folder,
                           const std::string& host_name) const;
    // And for one it has just renamed within its folder.
    void note_renamed_file(uint8_t drive, const std::string& folder,
                           const std::string& old_host_name,
                           const std::string& new_host_name) const;
    // The DOS error of a listing that could not be read: 4 when the
    // descriptors ran out, else `otherwise`.
    uint16_t listing_error(uint16_t otherwise) const;
    void forget_below(uint8_t drive, const std::string& relative) const;
    void forget_drive(uint8_t drive) const;
    // A kept descriptor of the file, when the folder still lists it.
    unique_fd take_kept_file(uint8_t drive, const std::string& relative, ino_t inode) const;
    void keep_file(uint8_t drive, std::string relative, ino_t inode, unique_fd fd) const;
    // The drive's anchor, when it has one (re-opened when its folder was replaced).
    const drive_anchor* anchor_of(uint8_t drive) const;

    // --- attributes and times ----------------------------------------------
    // The status of an existing path (its last component followed when it
    // is a link inside the drive).
    static std::optional<struct stat> host_stat(const resolved_path& p,
                                                size_t count = std::string::npos);
    // Opens what a resolved path leads to beneath its drive's root.
    static unique_fd open_resolved(const resolved_path& p, int flags,
                                   size_t count = std::string::npos);
    // Stamps a file the machine made or wrote with the DOS clock, when DATE
    // or TIME moved it away from the host's.
    void stamp_with_dos_clock(int fd) const;
    bool dos_clock_moved() const;

    // --- searches (file_search.cpp) ----------------------------------------
    // An entry of a search as it is when the search reaches it; nullopt
    // when it went away.
    std::optional<entry_state> examine(folder_search& s, const host_entry& e);

    // --- handles (file_handles.cpp) -----------------------------------------
    std::span<uint8_t> handle_table();
    std::span<const uint8_t> handle_table() const;
    open_file* file_of(uint16_t handle) const;
    // Puts a new system file table entry behind the lowest free handle.
    dos_result<uint16_t> install(std::unique_ptr<open_file> file);
    dos_result<uint16_t> open_device(const device_type& device, uint8_t access);
    // Opens (or creates) a disk file below a drive's root; `status` gets
    // what the open found.
    dos_result<uint16_t> open_host(const resolved_path& p, const std::string& relative,
                                   uint8_t access, int flags, struct stat* status = nullptr);
    // Puts an open descriptor behind a new handle.
    dos_result<uint16_t> install_host(unique_fd fd, uint8_t drive, std::string relative,
                                      uint8_t access, ino_t inode);
    // What a new or emptied file gets: its attributes (with archive) and
    // the DOS clock's time. `st` is what its open found; `made`: the open
    // created it, so it has no stored attributes yet.
    void finish_create(uint16_t handle, const std::string& host_name, const struct stat& st,
                       uint8_t attributes, bool made);
    // Makes the descriptor's own offset the handle's position.
    static void settle_position(open_file& f);
    // Gives up one reference `psp` holds on the entry, closing it with the
    // last; false when the process holds none.
    bool release(uint8_t index, uint16_t psp);

    // --- devices (file_devices.cpp) ------------------------------------------
    // Opens the host file behind a printer or serial port, if one is set.
    void open_device_target(open_file& f);
    dos_result<uint16_t> device_read(open_file& f, std::span<uint8_t> buffer);
    dos_result<uint16_t> device_write(open_file& f, std::span<const uint8_t> data);
    // DOS's Ctrl-C check: a Ctrl-C or Ctrl-Break typed at the console is
    // taken, echoed as ^C and handed to INT 23h, which may end the program.
    bool check_ctrl_break();
};

// The DOS error of a failed host call.
uint16_t dos_error_of_errno(int err, uint16_t fallback);

}  // namespace platform
