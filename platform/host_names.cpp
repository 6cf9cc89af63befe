#include "platform/host_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

#include "platform/code_page.h"
#include "platform/dos_names.h"
#include "platform/file_devices.h"
#include "platform/file_system_confined.h"

namespace platform {

namespace {

constexpr int64_t nanoseconds = 1'000'000'000;

int64_t as_ns(const timespec& t) {
    return int64_t(t.tv_sec) * nanoseconds + t.tv_nsec;
}

int64_t last_change_of(const folder_stamp& stamp) {
    return std::max(as_ns(stamp.modified), as_ns(stamp.changed));
}

// How far apart two changes of a folder must be for its times to tell them
// apart: file systems that keep whole or even seconds, and those whose
// times come from a server, get two seconds; the others stamp with the
// kernel's coarse clock, a few milliseconds.
int64_t timestamp_granularity(int folder_fd, const struct stat& st) {
    constexpr int64_t coarse = 2 * nanoseconds;
    if (st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0) return coarse;
    struct statfs fs {};
    if (fstatfs(folder_fd, &fs) == 0) {
        switch (uint64_t(fs.f_type)) {
            case MSDOS_SUPER_MAGIC:
            case 0x2011BAB0:  // exFAT
            case NFS_SUPER_MAGIC:
            case SMB_SUPER_MAGIC:
            case 0xFF534D42:  // CIFS
            case 0xFE534D42:  // SMB2
            case 0x65735546:  // FUSE
                return coarse;
            default:
                break;
        }
    }
    static const int64_t tick = [] {
        timespec res{};
        clock_getres(CLOCK_REALTIME_COARSE, &res);
        return std::max<int64_t>(as_ns(res), 1'000'000);
    }();
    return 2 * tick;
}

// Which name a lookup by long name finds, whatever the case.
std::string long_key(std::string_view name, const code_page& cp) {
    return dos_upper(name, cp);
}

// "name~N.ext": a substituted long name made unique.
std::string numbered_long_name(const std::string& name, unsigned n) {
    size_t dot = name.find_last_of('.');
    if (dot == 0 || dot == std::string::npos) dot = name.size();
    return name.substr(0, dot) + "~" + std::to_string(n) + name.substr(dot);
}

}  // namespace

bool folder_stamp::operator==(const folder_stamp& o) const {
    return device == o.device && inode == o.inode && as_ns(modified) == as_ns(o.modified) &&
           as_ns(changed) == as_ns(o.changed);
}

folder_stamp folder_stamp::of(const struct stat& st) {
    return folder_stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

std::string join_host_path(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string long_name_of(std::string_view host_name, const code_page& cp, bool* exact) {
    // Most names are printable ASCII, which every code page holds as it
    // is: no decoding, and nothing to compare.
    const bool plain = std::all_of(host_name.begin(), host_name.end(), [&](char c) {
        return uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F && cp.to_unicode(uint8_t(c)) == char32_t(c);
    });
    std::string name = plain ? std::string(host_name) : cp.from_utf8(host_name, missing_character);
    bool same = plain || cp.to_utf8(name) == host_name;
    for (auto& c : name) {
        if (!is_long_name_char(uint8_t(c))) {
            c = '_';
            same = false;
        }
    }
    if (exact) *exact = same;
    return name;
}

std::optional<host_directory> host_directory::read(const drive_anchor& root,
                                                   std::string_view relative, const code_page& cp) {
    timespec started{};
    clock_gettime(CLOCK_REALTIME, &started);
    int fd = open_beneath(root, relative, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return std::nullopt;
    struct dir_closer {
        void operator()(DIR* d) const { closedir(d); }
    };
    std::unique_ptr<DIR, dir_closer> dir(fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat folder {};
    if (fstat(fd, &folder) != 0) return std::nullopt;

    std::vector<host_entry> entries;
    const std::string prefix = relative.empty() ? std::string() : std::string(relative) + "/";
    while (struct dirent* e = readdir(dir.get())) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        host_entry entry;
        entry.host_name = std::string(name);
        entry.inode = e->d_ino;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISLNK(st.st_mode)   ? DT_LNK
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
        }
        if (type == DT_LNK) {
            // Listed only when it leads somewhere inside the drive.
            entry.link_target = canonical_beneath(root, prefix + entry.host_name);
            if (!entry.link_target) continue;
            unique_fd target(open_beneath(root, *entry.link_target, O_PATH));
            auto st = target ? status_of(target.get()) : std::nullopt;
            if (!st) continue;
            entry.directory = S_ISDIR(st->st_mode);
            entry.regular = S_ISREG(st->st_mode);
        } else {
            entry.directory = type == DT_DIR;
            entry.regular = type == DT_REG;
        }
        entries.push_back(std::move(entry));
    }
    host_directory out = of_entries(std::move(entries), cp);
    out.stamp_ = folder_stamp::of(folder);
    out.granularity_ = timestamp_granularity(fd, folder);
    out.settled_ = last_change_of(out.stamp_) < as_ns(started) - out.granularity_;
    return out;
}

host_directory host_directory::of_entries(std::vector<host_entry> entries, const code_page& cp) {
    host_directory out;
    std::sort(entries.begin(), entries.end(),
              [](const host_entry& a, const host_entry& b) { return a.host_name < b.host_name; });
    out.derived_names_ = name_entries(entries, cp);
    for (auto* index : {&out.by_short_, &out.by_long_, &out.by_upper_long_, &out.by_host_}) {
        index->reserve(entries.size());
    }
    out.order_.reserve(entries.size());
    for (host_entry& entry : entries) {
        const auto at = uint32_t(out.store_.size());
        out.store_.push_back(std::move(entry));
        out.order_.push_back(at);
        out.index_entry(at, cp);
    }
    return out;
}

bool host_directory::add_made_file(const std::string& host_name, ino_t inode,
                                   const folder_stamp& now_stamp, const code_page& cp) {
    if (by_host_.count(host_name)) return false;
    bool exact = false;
    host_entry entry;
    entry.host_name = host_name;
    entry.long_name = long_name_of(host_name, cp, &exact);
    if (!exact) return false;
    std::optional<std::string> own = as_short_name(entry.long_name, cp);
    if (!own || find_device(*own)) return false;
    // A name another entry has as its 8.3 name or as its long name (also
    // one substituted or numbered) would take it from that entry, or push
    // it to another, in a fresh reading.
    if (by_short_.count(*own) || by_upper_long_.count(long_key(entry.long_name, cp)) ||
        by_upper_long_.count(long_key(*own, cp))) {
        return false;
    }
    entry.short_name = std::move(*own);
    entry.inode = inode;
    entry.regular = true;
    const auto at = uint32_t(store_.size());
    store_.push_back(std::move(entry));
    auto place = std::lower_bound(order_.begin(), order_.end(), host_name,
                                  [this](uint32_t i, const std::string& name) {
                                      return store_[i].host_name < name;
                                  });
    order_.insert(place, at);
    index_entry(at, cp);
    took_own_change(now_stamp);
    return true;
}

bool host_directory::remove_file(const std::string& host_name, const folder_stamp& now_stamp,
                                 const code_page& cp) {
    if (derived_names_ != 0) return false;
    auto found = by_host_.find(host_name);
    if (found == by_host_.end()) return false;
    const uint32_t at = found->second;
    const host_entry& entry = store_[at];
    if (!entry.regular || entry.directory || entry.link_target) return false;
    auto place = std::lower_bound(order_.begin(), order_.end(), host_name,
                                  [this](uint32_t i, const std::string& name) {
                                      return store_[i].host_name < name;
                                  });
    if (place == order_.end() || *place != at) return false;
    order_.erase(place);
    by_short_.erase(entry.short_name);
    by_long_.erase(entry.long_name);
    by_upper_long_.erase(long_key(entry.long_name, cp));
    by_host_.erase(found);
    // The entry itself stays in the store, unreachable, until the folder
    // is read again: the others keep their places.
    took_own_change(now_stamp);
    return true;
}

void host_directory::took_own_change(const folder_stamp& now_stamp) {
    stamp_ = now_stamp;
    settled_ = false;
    own_change_until_ = last_change_of(now_stamp) + granularity_;
}

size_t host_directory::name_entries(std::vector<host_entry>& entries, const code_page& cp) {
    // Exact long names first: a name the code page shows as it is always
    // finds its own entry. DOS names know no case, so of host names that
    // differ only in case the first keeps its name and the others are
    // named as substituted ones are.
    std::unordered_set<std::string> long_taken;
    long_taken.reserve(entries.size());
    std::vector<bool> exact(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        bool lossless = false;
        entries[i].long_name = long_name_of(entries[i].host_name, cp, &lossless);
        exact[i] = lossless && long_taken.insert(long_key(entries[i].long_name, cp)).second;
    }

    // Own 8.3 names next, so that an alias never takes a name a file has.
    std::unordered_set<std::string> taken;
    taken.reserve(entries.size());
    std::vector<host_entry*> need_alias;
    for (size_t i = 0; i < entries.size(); ++i) {
        host_entry& entry = entries[i];
        std::optional<std::string> own =
            exact[i] ? as_short_name(entry.long_name, cp) : std::nullopt;
        if (own && !find_device(*own) && taken.insert(*own).second) {
            entry.short_name = std::move(*own);
        } else {
            need_alias.push_back(&entry);
        }
    }
    // Counting on from the last number each alias stem used keeps big
    // folders of similar names linear.
    std::map<std::string, unsigned> next_number;
    for (host_entry* entry : need_alias) {
        std::string stem = make_alias(entry->long_name, 1, cp);
        unsigned& n = next_number.try_emplace(stem, 1).first->second;
        std::string alias;
        do {
            alias = make_alias(entry->long_name, n++, cp);
        } while (!taken.insert(alias).second);
        entry->short_name = std::move(alias);
        entry->aliased = true;
    }

    // Substituted long names last: each one no other entry's long or short
    // name, so that no lookup can find two entries.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (exact[i]) continue;
        host_entry& entry = entries[i];
        auto free = [&](const std::string& name) {
            std::string key = long_key(name, cp);
            // Its own 8.3 name may spell the same: that finds this entry too.
            return !long_taken.count(key) && (!taken.count(key) || key == entry.short_name);
        };
        std::string name = entry.long_name;
        for (unsigned n = 1; !free(name); ++n) name = numbered_long_name(entry.long_name, n);
        long_taken.insert(long_key(name, cp));
        entry.long_name = std::move(name);
    }
    size_t derived = need_alias.size();
    for (size_t i = 0; i < entries.size(); ++i) derived += !exact[i] && !entries[i].aliased;
    return derived;
}

void host_directory::index_entry(uint32_t at, const code_page& cp) {
    const host_entry& e = store_[at];
    by_short_.emplace(e.short_name, at);
    by_long_.emplace(e.long_name, at);
    by_upper_long_.emplace(long_key(e.long_name, cp), at);  // the first in host order wins
    by_host_.emplace(e.host_name, at);
}

namespace {
const host_entry* at(const std::deque<host_entry>& entries,
                     const std::unordered_map<std::string, uint32_t>& index, const std::string& key) {
    auto found = index.find(key);
    return found == index.end() ? nullptr : &entries[found->second];
}
}  // namespace

const host_entry* host_directory::find_short(std::string_view short_name) const {
    return at(store_, by_short_, std::string(short_name));
}

const host_entry* host_directory::find_long(std::string_view long_name, const code_page& cp) const {
    if (const host_entry* e = at(store_, by_long_, std::string(long_name))) return e;
    return at(store_, by_upper_long_, long_key(long_name, cp));
}

const host_entry* host_directory::find_host(std::string_view host_name) const {
    return at(store_, by_host_, std::string(host_name));
}

}  // namespace platform
