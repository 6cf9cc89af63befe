// Host access confined to a drive's folder by the kernel.
//
// Each drive holds a descriptor of its root folder (its anchor); every
// host file, folder, link and attribute a DOS name reaches is opened
// relative to that descriptor with openat2 and RESOLVE_BENEATH |
// RESOLVE_NO_MAGICLINKS, or with the *at calls on a descriptor obtained
// that way. No "..", link, or link changed at any moment then leads out of
// the drive, whatever the platform has cached about the folders.
//
// RESOLVE_BENEATH refuses every absolute link. Such a link is read and,
// when its target lies inside the drive, rewritten relative to the root
// and opened beneath it again; a link that leads out of the drive stays
// invisible. Where the kernel (or a container's system-call filter) lacks
// openat2, the same rules are kept by walking one component at a time:
// each is opened with O_NOFOLLOW on the descriptor of the folder above it
// and links are read and resolved here, so the kernel follows nothing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// One host descriptor, closed when it goes.
class unique_fd {
  public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// The root folder of a drive: its descriptor, its host path without links
// (for rewriting absolute links and for naming host files), and the
// identity the descriptor had when it was opened.
struct drive_anchor {
    unique_fd fd;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;

    // Opens the folder `host_folder` (which may be given through links);
    // nullopt when it is not a folder that can be opened.
    static std::optional<drive_anchor> open(const std::string& host_folder);
};

// True when the kernel confines opens with openat2 (probed once).
bool kernel_confinement_available();
// Makes the process confine as it does where openat2 is missing, so that
// tests see both ways work.
void confine_by_walking_only(bool on);
// The one line a program shows at start when openat2 is missing; empty
// when it is there.
std::string confinement_notice();

// Opens `relative` (host names joined by '/'; empty for the root itself)
// beneath the anchor with the open flags given (O_CLOEXEC is added). -1 with
// errno set when it cannot; a path that leads out of the drive gives
// ENOENT, as if it were not there.
int open_beneath(const drive_anchor& root, std::string_view relative, int flags, mode_t mode = 0);

// The path below the root, without links, of what `relative` leads to;
// nullopt when it leads nowhere or out of the drive.
std::optional<std::string> canonical_beneath(const drive_anchor& root, std::string_view relative);

// The status of an object opened beneath the root, through its descriptor.
std::optional<struct stat> status_of(int fd);

// The host path, without links, the object behind a descriptor has now;
// nullopt when the host cannot tell (it was removed).
std::optional<std::string> host_path_of_descriptor(int fd);

// Extended attributes and permissions of an object behind a descriptor
// opened with O_PATH (which the f*xattr and fchmod calls refuse): they go
// through the process's own descriptor table in /proc, which names that
// very object and nothing else. -1 with errno set on failure.
ssize_t get_attribute(int fd, const char* name, void* value, size_t size);
// The same of the entry `entry` (not followed should it be a link) of the
// folder behind `folder_fd`.
ssize_t get_attribute_at(int folder_fd, const char* entry, const char* name, void* value,
                         size_t size);
int set_attribute(int fd, const char* name, const void* value, size_t size);
int change_mode(int fd, mode_t mode);

// The host path "relative" names below the root folder `root`.
std::string host_path_below(const std::string& root, std::string_view relative);

}  // namespace platform
