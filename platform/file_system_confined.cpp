#include "platform/file_system_confined.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

namespace platform {

namespace {

#ifdef SYS_getxattrat
constexpr long getxattrat_number = SYS_getxattrat;
#else
constexpr long getxattrat_number = 464;  // the same on every architecture since 5.1's table
#endif

// As many links as the kernel follows in one path.
constexpr int max_links = 40;

void split_into(std::string_view path, std::deque<std::string>& parts, bool at_front) {
    std::vector<std::string> found;
    for (size_t pos = 0; pos <= path.size();) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        if (end > pos) found.emplace_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    if (at_front) {
        parts.insert(parts.begin(), found.begin(), found.end());
    } else {
        parts.insert(parts.end(), found.begin(), found.end());
    }
}

// The part of an absolute link target below the root, when it lies there.
std::optional<std::string> below_root(const std::string& root, const std::string& target) {
    if (root == "/") return target.substr(1);
    if (target == root) return std::string();
    if (target.starts_with(root) && target[root.size()] == '/')
        return target.substr(root.size() + 1);
    // The target may name the drive through links of its own (a folder
    // given as /home/me while /home is a link): what the host makes of it
    // decides, and the result is walked beneath the root like any name.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(target.c_str(), nullptr), &std::free);
    if (!real || std::string_view(real.get()) == target) return std::nullopt;
    return below_root(root, real.get());
}

std::optional<std::string> read_link(int link_fd) {
    std::string target(PATH_MAX, '\0');
    ssize_t n = readlinkat(link_fd, "", target.data(), target.size());
    if (n < 0 || size_t(n) >= target.size()) return std::nullopt;
    target.resize(size_t(n));
    return target;
}

struct walk_result {
    unique_fd fd;
    std::string canonical;
};

// One component at a time, each opened with O_NOFOLLOW on the folder above
// it, links read and resolved here: the kernel follows no link and sees no
// "..". `flags` apply to what the path ends at.
std::optional<walk_result> walk(const drive_anchor& root, std::string_view relative, int flags,
                                mode_t mode) {
    std::deque<std::string> pending;
    split_into(relative, pending, false);
    std::vector<std::pair<unique_fd, std::string>> folders;  // opened below the root
    int links = 0;
    auto here = [&] { return folders.empty() ? root.fd.get() : folders.back().first.get(); };
    auto canonical = [&](std::string_view last) {
        std::string path;
        for (const auto& f : folders) {
            if (!path.empty()) path += '/';
            path += f.second;
        }
        if (!last.empty()) {
            if (!path.empty()) path += '/';
            path += last;
        }
        return path;
    };
    const bool path_only = flags & O_PATH;
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (folders.empty()) {
                errno = ENOENT;  // above the root: out of the drive
                return std::nullopt;
            }
            folders.pop_back();
            continue;
        }
        const bool last = pending.empty();
        unique_fd step(openat(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!step) {
            if (last && errno == ENOENT && (flags & O_CREAT)) {
                unique_fd made(openat(here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
                if (!made) return std::nullopt;
                return walk_result{std::move(made), canonical(name)};
            }
            return std::nullopt;
        }
        struct stat st {};
        if (fstat(step.get(), &st) != 0) return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            if (last && (flags & O_CREAT) && (flags & O_EXCL)) {
                errno = EEXIST;  // an exclusive create makes nothing through a link
                return std::nullopt;
            }
            if (last && (flags & O_NOFOLLOW)) {
                if (!path_only) {
                    errno = ELOOP;
                    return std::nullopt;
                }
                return walk_result{std::move(step), canonical(name)};
            }
            auto target = read_link(step.get());
            if (!target || ++links > max_links) {
                errno = ELOOP;
                return std::nullopt;
            }
            if (target->starts_with('/')) {
                auto inside = below_root(root.path, *target);
                if (!inside) {
                    errno = ENOENT;
                    return std::nullopt;
                }
                folders.clear();
                split_into(*inside, pending, true);
            } else {
                split_into(*target, pending, true);
            }
            continue;
        }
        if (last) {
            if ((flags & O_DIRECTORY) && !S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return std::nullopt;
            }
            if ((flags & O_CREAT) && (flags & O_EXCL)) {
                errno = EEXIST;
                return std::nullopt;
            }
            if (path_only) return walk_result{std::move(step), canonical(name)};
            unique_fd opened(openat(here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
            if (!opened) return std::nullopt;
            return walk_result{std::move(opened), canonical(name)};
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return std::nullopt;
        }
        folders.emplace_back(std::move(step), std::move(name));
    }
    // The path ends at a folder reached through "..", a link or nothing.
    unique_fd self(openat(here(), ".", (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC));
    if (!self) return std::nullopt;
    return walk_result{std::move(self), canonical({})};
}

int openat2_beneath(int dir, const char* path, int flags, mode_t mode) {
    struct open_how how {};
    how.flags = uint64_t(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = syscall(SYS_openat2, dir, path, &how, sizeof how);
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) return int(fd);
    }
}

std::string proc_path(int fd) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

}  // namespace

void unique_fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::optional<drive_anchor> drive_anchor::open(const std::string& host_folder) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(host_folder.c_str(), nullptr),
                                                     &std::free);
    if (!real) return std::nullopt;
    drive_anchor a;
    a.path = real.get();
    a.fd.reset(::open(a.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!a.fd) return std::nullopt;
    struct stat st {};
    if (fstat(a.fd.get(), &st) != 0) return std::nullopt;
    a.device = st.st_dev;
    a.inode = st.st_ino;
    return a;
}

namespace {
std::atomic<bool> walk_only{false};
}  // namespace

void confine_by_walking_only(bool on) {
    walk_only = on;
}

bool kernel_confinement_available() {
    if (walk_only) return false;
    static const bool available = [] {
        int fd = openat2_beneath(AT_FDCWD, ".", O_PATH, 0);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }();
    return available;
}

std::string confinement_notice() {
    if (kernel_confinement_available()) return {};
    return "Brannix: this kernel offers no openat2; drives are kept to their folders by opening "
           "one name at a time.";
}

int open_beneath(const drive_anchor& root, std::string_view relative, int flags, mode_t mode) {
    if (kernel_confinement_available()) {
        const std::string path = relative.empty() ? std::string(".") : std::string(relative);
        int fd = openat2_beneath(root.fd.get(), path.c_str(), flags, mode);
        // EXDEV: an absolute link on the way, or a way out; the walk tells which.
        if (fd >= 0 || errno != EXDEV) return fd;
    }
    auto w = walk(root, relative, flags, mode);
    return w ? w->fd.release() : -1;
}

std::optional<std::string> canonical_beneath(const drive_anchor& root, std::string_view relative) {
    auto w = walk(root, relative, O_PATH, 0);
    if (!w) return std::nullopt;
    return std::move(w->canonical);
}

std::optional<struct stat> status_of(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::nullopt;
    return st;
}

std::optional<std::string> host_path_of_descriptor(int fd) {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink(proc_path(fd).c_str(), path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size() || path[0] != '/') return std::nullopt;
    path.resize(size_t(n));
    struct stat named {}, held {};
    // A removed object is named "... (deleted)", a name that may lead elsewhere.
    if (stat(path.c_str(), &named) != 0 || fstat(fd, &held) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino)
        return std::nullopt;
    return path;
}

// A descriptor opened for its data answers for itself; one opened with
// O_PATH refuses (EBADF) and is reached through /proc.
ssize_t get_attribute(int fd, const char* name, void* value, size_t size) {
    const ssize_t n = fgetxattr(fd, name, value, size);
    if (n >= 0 || errno != EBADF) return n;
    return getxattr(proc_path(fd).c_str(), name, value, size);
}

ssize_t get_attribute_at(int folder_fd, const char* entry, const char* name, void* value,
                         size_t size) {
    // getxattrat looks the name up below the descriptor itself; kernels
    // before 6.13 lack it, and the name is then reached through /proc.
    static std::atomic<bool> have_getxattrat{true};
    if (have_getxattrat) {
        struct {
            uint64_t value;
            uint32_t size;
            uint32_t flags;
        } args{uint64_t(uintptr_t(value)), uint32_t(size), 0};
        long n = syscall(getxattrat_number, folder_fd, entry, AT_SYMLINK_NOFOLLOW, name, &args,
                         sizeof args);
        if (n >= 0 || errno != ENOSYS) return ssize_t(n);
        have_getxattrat = false;
    }
    const std::string path = proc_path(folder_fd) + "/" + entry;
    return lgetxattr(path.c_str(), name, value, size);
}

int set_attribute(int fd, const char* name, const void* value, size_t size) {
    const int done = fsetxattr(fd, name, value, size, 0);
    if (done == 0 || errno != EBADF) return done;
    return setxattr(proc_path(fd).c_str(), name, value, size, 0);
}

int change_mode(int fd, mode_t mode) {
    return fchmodat(AT_FDCWD, proc_path(fd).c_str(), mode, 0);
}

std::string host_path_below(const std::string& root, std::string_view relative) {
    if (relative.empty()) return root;
    std::string path = root;
    if (path.back() != '/') path += '/';
    path += relative;
    return path;
}

}  // namespace platform
