// Folder listings and file descriptors kept between DOS calls.
//
// A listing (host names, long names, 8.3 aliases) is kept by drive and
// path below the root and used again while the folder's stamp (device,
// inode, modification and change times in nanoseconds) is the same: one
// status call per folder and use. A listing taken within the file
// system's time granularity of the folder's last change is not trusted:
// a change made in that window could leave the times as they were. The
// platform's own changes drop what they touch at once. So the aliases of a
// folder stay the same while it is unchanged, and an open costs the same
// in a folder of ten files or ten thousand.
//
// What is kept only decides names; every host access still goes beneath
// the drive's root descriptor, so no cache can lead out of the drive.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <cerrno>

#include "platform/code_page.h"
#include "platform/file_system_state.h"

namespace platform {

namespace {

template <typename Map>
void drop_oldest(Map& kept, size_t limit) {
    while (kept.size() > limit) {
        auto oldest = std::min_element(kept.begin(), kept.end(), [](auto& a, auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        kept.erase(oldest);
    }
}

int64_t host_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool is_below(const std::string& path, const std::string& folder) {
    if (folder.empty()) return true;
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

const drive_anchor* file_system::impl::anchor_of(uint8_t drive) const {
    if (drive >= drives.size() || !drives[drive]) return nullptr;
    drive_state& d = const_cast<drive_state&>(*drives[drive]);
    if (!d.anchor) return nullptr;
    return &*d.anchor;
}

const host_directory* file_system::impl::listing(uint8_t drive, const std::string& relative) const {
    const kept_listing* kept = kept_listing_of(drive, relative);
    return kept ? &kept->listing : nullptr;
}

const kept_listing* file_system::impl::kept_listing_of(uint8_t drive,
                                                       const std::string& relative) const {
    if (drive >= drives.size() || !drives[drive] || !drives[drive]->anchor) return nullptr;
    drive_state& d = const_cast<drive_state&>(*drives[drive]);
    listing_errno = 0;
    struct stat st {};
    int found = -1;
    auto key = std::make_pair(drive, relative);
    auto kept = listings.find(key);
    const int64_t now = host_now();
    if (relative.empty()) {
        // The drive's folder itself, by its descriptor: a change in it, and
        // its own renaming or removal, move its change time (or take its
        // last link). Whether its host path still names it (a folder above
        // it renamed or replaced, a file system mounted over it) is asked of
        // the path whenever the folder is not known unchanged, after a host
        // program ran, and at least every few milliseconds; a folder put in
        // its place is then taken up, and one gone leaves the drive without
        // a disk.
        const int64_t clock_now = monotonic_now();
        const bool path_due =
            d.path_checked == 0 || clock_now - d.path_checked >= path_check_interval;
        bool known_unchanged = false;
        if (!path_due) {
            found = fstat(d.anchor->fd.get(), &st);
            known_unchanged = found == 0 && st.st_nlink > 0 && kept != listings.end() &&
                              kept->second.listing.trusted(now) &&
                              kept->second.listing.stamp() == folder_stamp::of(st);
            if (known_unchanged) {
                kept->second.last_use = ++use_clock;
                return &kept->second;
            }
        }
        if (!known_unchanged) {
            found = stat(d.anchor->path.c_str(), &st);
            if (found != 0 || st.st_ino != d.anchor->inode || st.st_dev != d.anchor->device) {
                forget_drive(drive);
                kept = listings.end();
                d.anchor = drive_anchor::open(d.config.host_folder);
                d.path_checked = 0;
                if (!d.anchor) return nullptr;
                d.root = d.anchor->path;
                found = fstat(d.anchor->fd.get(), &st);
            }
            d.path_checked = clock_now;
        }
    } else {
        found = fstatat(d.anchor->fd.get(), relative.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    }
    if (found != 0 || !S_ISDIR(st.st_mode)) {
        if (kept != listings.end()) listings.erase(kept);
        return nullptr;
    }
    if (kept != listings.end() && kept->second.listing.trusted(now) &&
        kept->second.listing.stamp() == folder_stamp::of(st)) {
        kept->second.last_use = ++use_clock;
        return &kept->second;
    }
    auto fresh = host_directory::read(*d.anchor, relative, *cp);
    if (!fresh && (errno == EMFILE || errno == ENFILE) && !kept_files.empty()) {
        kept_files.clear();  // kept descriptors give way to what is needed now
        fresh = host_directory::read(*d.anchor, relative, *cp);
    }
    listing_errno = fresh ? 0 : errno;
    if (!fresh) {
        if (kept != listings.end()) listings.erase(kept);
        return nullptr;
    }
    if (kept == listings.end()) {
        drop_oldest(listings, max_listings - 1);
        kept = listings.emplace(key, kept_listing{}).first;
    }
    kept->second.listing = std::move(*fresh);
    kept->second.serial = ++listing_serials;
    kept->second.last_use = ++use_clock;
    return &kept->second;
}

uint16_t file_system::impl::listing_error(uint16_t otherwise) const {
    return listing_errno == EMFILE || listing_errno == ENFILE ? dos_error::too_many_open_files
                                                              : otherwise;
}

void file_system::impl::forget_folder(uint8_t drive, const std::string& relative) const {
    // Another drive on the same folder keeps its own listing: it goes by
    // the folder's times, which the change moved.
    listings.erase(std::make_pair(drive, relative));
    std::erase_if(kept_files, [&](const kept_file& k) {
        const size_t cut = k.relative.find_last_of('/');
        const std::string folder =
            cut == std::string::npos ? std::string() : k.relative.substr(0, cut);
        return k.drive == drive && folder == relative;
    });
}

void file_system::impl::note_made_file(uint8_t drive, const std::string& folder,
                                       const std::string& host_name, uint16_t handle) const {
    auto kept = listings.find(std::make_pair(drive, folder));
    if (kept == listings.end()) return;
    const drive_anchor* anchor = anchor_of(drive);
    const open_file* made = file_of(handle);
    struct stat folder_st {};
    // The file's inode is the one its open saw.
    const bool stated =
        anchor && made &&
        (folder.empty() ? fstat(anchor->fd.get(), &folder_st)
                        : fstatat(anchor->fd.get(), folder.c_str(), &folder_st, AT_SYMLINK_NOFOLLOW)) ==
            0;
    if (!stated || !kept->second.listing.add_made_file(host_name, made->inode,
                                                       folder_stamp::of(folder_st), *cp)) {
        forget_folder(drive, folder);
        return;
    }
    kept->second.serial = ++listing_serials;
}

void file_system::impl::note_removed_file(uint8_t drive, const std::string& folder,
                                          const std::string& host_name) const {
    const std::string relative = folder.empty() ? host_name : folder + "/" + host_name;
    std::erase_if(kept_files,
                  [&](const kept_file& k) { return k.drive == drive && k.relative == relative; });
    auto kept = listings.find(std::make_pair(drive, folder));
    if (kept == listings.end()) return;
    const drive_anchor* anchor = anchor_of(drive);
    struct stat folder_st {};
    const bool stated =
        anchor &&
        (folder.empty() ? fstat(anchor->fd.get(), &folder_st)
                        : fstatat(anchor->fd.get(), folder.c_str(), &folder_st, AT_SYMLINK_NOFOLLOW)) ==
            0;
    if (!stated || !kept->second.listing.remove_file(host_name, folder_stamp::of(folder_st), *cp)) {
        forget_folder(drive, folder);
        return;
    }
    kept->second.serial = ++listing_serials;
}

void file_system::impl::note_renamed_file(uint8_t drive, const std::string& folder,
                                          const std::string& old_host_name,
                                          const std::string& new_host_name) const {
    const std::string relative = folder.empty() ? old_host_name : folder + "/" + old_host_name;
    std::erase_if(kept_files,
                  [&](const kept_file& k) { return k.drive == drive && k.relative == relative; });
    auto kept = listings.find(std::make_pair(drive, folder));
    if (kept == listings.end()) return;
    host_directory& listing = kept->second.listing;
    const host_entry* entry = listing.find_host(old_host_name);
    const drive_anchor* anchor = anchor_of(drive);
    struct stat folder_st {};
    const bool stated =
        entry && anchor &&
        (folder.empty() ? fstat(anchor->fd.get(), &folder_st)
                        : fstatat(anchor->fd.get(), folder.c_str(), &folder_st, AT_SYMLINK_NOFOLLOW)) ==
            0;
    const ino_t inode = entry ? entry->inode : 0;
    const folder_stamp now = folder_stamp::of(folder_st);
    if (!stated || !listing.remove_file(old_host_name, now, *cp) ||
        !listing.add_made_file(new_host_name, inode, now, *cp)) {
        forget_folder(drive, folder);
        return;
    }
    kept->second.serial = ++listing_serials;
}

void file_system::impl::forget_below(uint8_t drive, const std::string& relative) const {
    for (auto it = listings.begin(); it != listings.end();) {
        it = it->first.first == drive && is_below(it->first.second, relative) ? listings.erase(it)
                                                                              : std::next(it);
    }
    std::erase_if(kept_files, [&](const kept_file& k) {
        return k.drive == drive && is_below(k.relative, relative);
    });
}

void file_system::impl::forget_drive(uint8_t drive) const {
    forget_below(drive, std::string());
}

unique_fd file_system::impl::take_kept_file(uint8_t drive, const std::string& relative,
                                            ino_t inode) const {
    for (auto it = kept_files.begin(); it != kept_files.end(); ++it) {
        if (it->drive == drive && it->relative == relative) {
            unique_fd fd = std::move(it->fd);
            const bool same = it->inode == inode;
            kept_files.erase(it);
            if (same) return fd;
            return {};
        }
    }
    return {};
}

void file_system::impl::keep_file(uint8_t drive, std::string relative, ino_t inode,
                                  unique_fd fd) const {
    std::erase_if(kept_files,
                  [&](const kept_file& k) { return k.drive == drive && k.relative == relative; });
    if (kept_files.size() >= max_kept_files) {
        auto oldest = std::min_element(kept_files.begin(), kept_files.end(),
                                       [](auto& a, auto& b) { return a.last_use < b.last_use; });
        kept_files.erase(oldest);
    }
    kept_files.push_back(kept_file{drive, std::move(relative), inode, std::move(fd), ++use_clock});
}

}  // namespace platform
