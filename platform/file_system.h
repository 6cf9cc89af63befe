// Drives mapped to host folders, DOS file handles and devices, directory
// searches and the long-file-name services: the file half of INT 21h.
//
// Every name a caller passes or receives is a DOS name in the bytes of the
// active code page; the conversion to and from the host's UTF-8 names
// happens here and nowhere else.
//
// The short-name calls take 8.3 names (aliases of long host names included)
// and also the long name of an existing entry; a name they create is the
// DOS form of what was written, upper-cased and cut to 8.3. The long-name
// calls keep a new name as written. No path leads out of its drive's host
// folder, whatever it holds ("..", host paths, symbolic links).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace platform {

class memory;
class console;
class code_page;
class clock;
class interrupt_vectors;

// DOS attribute bits.
namespace attribute {
inline constexpr uint8_t read_only = 0x01;
inline constexpr uint8_t hidden = 0x02;
inline constexpr uint8_t system = 0x04;
inline constexpr uint8_t volume = 0x08;
inline constexpr uint8_t directory = 0x10;
inline constexpr uint8_t archive = 0x20;
// What a search reports for a device name ("IF EXIST C:\DIR\NUL").
inline constexpr uint8_t device = 0x40;
}  // namespace attribute

// IOCTL device information word (INT 21h AX=4400h).
namespace device_info {
inline constexpr uint16_t console_input = 0x01;
inline constexpr uint16_t console_output = 0x02;
inline constexpr uint16_t null_device = 0x04;
inline constexpr uint16_t clock_device = 0x08;
inline constexpr uint16_t character_device = 0x80;
inline constexpr uint16_t raw_mode = 0x20;
}  // namespace device_info

// Open modes (AL of INT 21h AH=3Dh); the sharing bits are accepted and ignored.
namespace open_access {
inline constexpr uint8_t read = 0;
inline constexpr uint8_t write = 1;
inline constexpr uint8_t read_write = 2;
}  // namespace open_access

enum class seek_origin : uint8_t { start = 0, current = 1, end = 2 };

struct drive_config {
    char letter = 'C';        // A to Z
    std::string host_folder;  // empty for a removable drive with no disk
    bool read_only = false;
    bool no_disk = false;
    std::string volume_label;  // up to 11 characters, code page bytes
    uint32_t serial = 0;
};

// What a DOS search (AH=4Eh/4Fh) leaves in the disk transfer area.
struct dos_find_data {
    uint8_t attribute = 0;
    uint16_t time = 0;  // hours bits 11-15, minutes 5-10, seconds/2 0-4
    uint16_t date = 0;  // years since 1980 bits 9-15, month 5-8, day 0-4
    uint32_t size = 0;
    std::string name;  // 8.3 name, "NAME.EXT", at most 12 characters
    // DOS's reserved 21 bytes: the platform's search number.
    uint32_t search = 0;
};

// The long-name find data of AX=714Eh/714Fh.
struct lfn_find_data {
    uint32_t attributes = 0;
    uint16_t write_time = 0, write_date = 0;
    uint16_t creation_time = 0, creation_date = 0;
    uint16_t access_time = 0, access_date = 0;
    uint64_t size = 0;
    std::string long_name;   // at most 259 characters
    std::string short_name;  // 8.3 alias, empty when the long name is a valid 8.3 name
};

struct file_time {
    uint16_t time = 0;
    uint16_t date = 0;
};

struct disk_space {
    uint16_t sectors_per_cluster = 0;
    uint16_t free_clusters = 0;
    uint16_t bytes_per_sector = 0;
    uint16_t total_clusters = 0;
};

// The host file behind a DOS name. Two names lead to one file exactly when
// their identities are equal: an 8.3 alias and its long name, two drives
// mapped to one folder, a link inside the drive and what it leads to.
struct file_identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const file_identity&) const = default;
};

struct extended_disk_space {  // AX=7303h
    uint32_t sectors_per_cluster = 0;
    uint32_t bytes_per_sector = 0;
    uint32_t free_clusters = 0;
    uint32_t total_clusters = 0;
};

class file_system {
  public:
    file_system(memory& mem, console& con, const code_page& cp);
    ~file_system();
    file_system(const file_system&) = delete;
    file_system& operator=(const file_system&) = delete;

    void set_code_page(const code_page& cp);
    // The machine's interrupt vectors, for the critical errors of drives
    // and devices (INT 24h) and Ctrl-C on console reads (INT 23h).
    void set_interrupts(interrupt_vectors* vectors);
    // The DOS clock CLOCK$ reads and sets.
    void set_clock(clock* dos_clock);
    // A host program ran: what it did above the drives' folders (a drive's
    // folder renamed away and another put in its place) is seen at the
    // next call, as every change inside them is.
    void host_program_ran();
    // Host files the printers and serial ports write to, by device name
    // ("LPT1", "COM2"; PRN is LPT1, AUX is COM1). A device with none set
    // takes its data and keeps nothing.
    void set_device_targets(const std::map<std::string, std::string>& targets);
    // The host descriptors the CON device reads and writes (input, output,
    // error): 0, 1 and 2 unless the program's parent gave others.
    void set_console_descriptors(const std::array<int, 3>& fds);

    // --- drive table -------------------------------------------------------
    void mount(const drive_config& drive);
    const drive_config* drive(char letter) const;  // nullptr when not mapped
    // The machine is set up with or without the long-file-name services.
    void set_lfn_available(bool available) { lfn_available_ = available; }
    bool lfn_available() const { return lfn_available_; }

    // --- drives and directories -------------------------------------------
    uint8_t current_drive() const { return current_drive_; }  // AH=19h, 0 = A
    uint8_t select_drive(uint8_t drive);                      // AH=0Eh, returns LASTDRIVE
    // AX=3305h: the drive DOS booted from, 1 = A; C: when it is mapped,
    // else the first mapped drive.
    uint8_t boot_drive() const;
    // AH=47h; `drive` 0 is the default drive, 1 is A. Without drive letter
    // and leading backslash ("DOS\BIN", "" for the root).
    dos_result<std::string> current_directory(uint8_t drive) const;
    uint16_t change_directory(std::string_view path);                // AH=3Bh
    uint16_t make_directory(std::string_view path);                  // AH=39h
    uint16_t remove_directory(std::string_view path);                // AH=3Ah
    dos_result<std::string> true_name(std::string_view path) const;  // AH=60h

    // --- handles ----------------------------------------------------------
    dos_result<uint16_t> create(std::string_view path, uint8_t attributes);          // AH=3Ch
    dos_result<uint16_t> create_new(std::string_view path, uint8_t attributes);      // AH=5Bh
    dos_result<uint16_t> open(std::string_view path, uint8_t mode);                  // AH=3Dh
    uint16_t close(uint16_t handle);                                                 // AH=3Eh
    dos_result<uint16_t> read(uint16_t handle, std::span<uint8_t> buffer);           // AH=3Fh
    dos_result<uint16_t> write(uint16_t handle, std::span<const uint8_t> data);      // AH=40h
    dos_result<uint32_t> seek(uint16_t handle, int32_t offset, seek_origin origin);  // AH=42h
    dos_result<uint16_t> duplicate(uint16_t handle);                                 // AH=45h
    uint16_t force_duplicate(uint16_t handle, uint16_t target);                      // AH=46h
    dos_result<uint16_t> device_information(uint16_t handle) const;                  // AX=4400h
    uint16_t set_device_information(uint16_t handle, uint16_t info);                 // AX=4401h
    dos_result<bool> drive_is_remote(uint8_t drive) const;                           // AX=4409h
    dos_result<file_time> get_file_time(uint16_t handle) const;                      // AX=5700h
    uint16_t set_file_time(uint16_t handle, file_time when);                         // AX=5701h
    // Every later write through the handle (and its duplicates, and the
    // programs that inherit it) goes to the end of the file as it is then,
    // as the host's append mode gives: ">>" from two programs at once
    // loses nothing. DOS has no such call; it only seeks to the end once.
    uint16_t set_append_mode(uint16_t handle);
    // AH=68h: what was written to the handle is handed to the host now (the
    // console's gathered output to a pipe or file goes out).
    uint16_t commit(uint16_t handle);
    // AH=0Bh's Ctrl-C check, made by a program that polls something other
    // than DOS: a Ctrl-C or Ctrl-Break typed at the console (or the host's
    // interrupt signal, see interrupt_signal.h) is echoed as ^C and raises
    // INT 23h, whose handler may end the program. True when one was seen
    // and the program goes on.
    bool check_ctrl_break();

    // --- names ------------------------------------------------------------
    uint16_t remove(std::string_view path);                              // AH=41h
    uint16_t rename(std::string_view from, std::string_view to);         // AH=56h
    dos_result<uint8_t> get_attributes(std::string_view path) const;     // AX=4300h
    uint16_t set_attributes(std::string_view path, uint8_t attributes);  // AX=4301h
    // The identity of an existing file or directory (2 or 3 when there is
    // none; a device has none either).
    dos_result<file_identity> identity(std::string_view path) const;
    // Puts the file `replacement` in the place of the existing file
    // `target` in one step, so that the target holds either its old or its
    // new contents and never anything between: the target keeps its names,
    // DOS attributes and host permissions, and `replacement` is gone. Both
    // are plain files on one drive (17 when not); a read-only target is
    // refused (5).
    uint16_t replace_file(std::string_view replacement, std::string_view target);

    // AH=4Eh/4Fh. The search state lives in the platform, keyed by
    // `found.search`; a search that ends with error 18 releases it, and so
    // does a new search in the same record. Of searches left unfinished the
    // most recent 128 are kept.
    uint16_t find_first(std::string_view pattern, uint8_t attributes, dos_find_data& found);
    uint16_t find_next(dos_find_data& found);

    // --- free space and volumes ----------------------------------------------
    dos_result<disk_space> free_space(uint8_t drive) const;  // AH=36h, 0 default
    dos_result<extended_disk_space> extended_free_space(std::string_view root) const;  // 7303h
    // AX=6900h: the serial number of the drive's medium, 0 the default drive.
    dos_result<uint32_t> volume_serial(uint8_t drive) const;

    // --- long-file-name services (error lfn_not_supported when switched off)
    uint16_t lfn_make_directory(std::string_view path);                  // 7139h
    dos_result<std::string> lfn_current_directory(uint8_t drive) const;  // 7147h
    // 714Eh: returns the search handle in `value`.
    dos_result<uint16_t> lfn_find_first(std::string_view pattern, uint8_t allowed, uint8_t required,
                                        lfn_find_data& found);
    uint16_t lfn_find_next(uint16_t search_handle, lfn_find_data& found);  // 714Fh
    uint16_t lfn_find_close(uint16_t search_handle);                       // 71A1h
    uint16_t lfn_rename(std::string_view from, std::string_view to);       // 7156h
    // 7160h: CL=0 full path, 1 short path, 2 long path (CH=80h: no SUBST).
    dos_result<std::string> lfn_true_name(std::string_view path, uint8_t form) const;
    // 716Ch: action bits 1 open, 10h create, 2 truncate; value = handle,
    // `action_taken` 1 opened, 2 created, 3 replaced.
    dos_result<uint16_t> lfn_open(std::string_view path, uint16_t mode, uint8_t attributes,
                                  uint16_t action, uint16_t* action_taken = nullptr);

    // --- for the platform itself (EXEC, tests) ------------------------------
    // The host path of an existing file or directory, or nullopt when the
    // DOS path does not lead to one inside a mapped drive.
    std::optional<std::string> host_path(std::string_view dos_path) const;
    // EXEC: a descriptor (O_PATH, close-on-exec, the caller's to close) of
    // the existing file or folder a DOS path names, opened beneath its
    // drive's root, so that the program started and the folder it starts
    // in are the very objects the name denoted, whatever links change
    // meanwhile. -1 when the path names none.
    int open_host_object(std::string_view dos_path) const;
    // The same for reading: the program file EXEC looks into, loads and
    // starts. -1 with errno ENOENT when the path names no file, or the
    // host's errno when it refuses to open it.
    int open_program_file(std::string_view dos_path) const;
    // The DOS path, in 8.3 names, of an existing host file or folder that
    // lies on a mapped drive (the drive with the deepest folder holding it).
    std::optional<std::string> dos_path_of_host(const std::string& host_path) const;
    // The host descriptor behind a DOS handle (-1 for devices without one).
    int host_descriptor(uint16_t handle) const;
    // True when the handle is the CON device itself, the machine's console
    // (a device CTTY made console input and output is not).
    bool is_console(uint16_t handle) const;
    // Standard handles 0, 1 and 2 of a program started from a host shell:
    // they are the console device on the host's descriptors 0, 1 and 2.
    // `kinds` (as in BRANNIX_HANDLES, "0=con,1=file,2=nul") says which of
    // them a parent passed as a plain host file or as NUL instead.
    void open_standard_handles(std::string_view kinds = {});
    // EXEC: the child's handle table (in its PSP) gets the parent's open
    // handles, each one more reference to the same open file.
    void inherit_handles(uint16_t parent_psp, uint16_t child_psp);
    // AH=4Ch: every handle of the program's table is closed.
    void close_all_handles(uint16_t psp);

  private:
    struct impl;  // the state, shared by the files that implement the services
    dos_result<std::string> directory_text(uint8_t drive, bool long_names) const;
    uint16_t make_directory_named(std::string_view path, bool long_names);
    uint16_t rename_named(std::string_view from, std::string_view to, bool long_names);
    // `retried`: the second try, after another program made the name
    // between the look at the folder and the making of the file.
    dos_result<uint16_t> create_file(std::string_view path, uint8_t attributes, bool must_be_new,
                                     bool retried);
    dos_result<uint16_t> lfn_open_file(std::string_view path, uint16_t mode, uint8_t attributes,
                                       uint16_t action, uint16_t* action_taken, bool retried);

    std::unique_ptr<impl> impl_;
    uint8_t current_drive_ = 2;
    bool lfn_available_ = true;
};

}  // namespace platform
