#include "platform/host_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <unordered_map>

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

constexpr uint64_t fnv_offset = 0xCBF29CE484222325, fnv_prime = 0x100000001B3;

uint64_t hash_of(std::string_view name) {
    uint64_t h = fnv_offset;
    for (char c : name) h = (h ^ uint8_t(c)) * fnv_prime;
    return h;
}

// The hash of a name as DOS upper-cases it (dos_upper), without making
// the upper-cased copy.
uint64_t hash_regardless_of_case(std::string_view name, const code_page& cp) {
    uint64_t h = fnv_offset;
    for (char ch : name) {
        uint8_t c = uint8_t(ch);
        if (c >= 'a' && c <= 'z') {
            c = uint8_t(c - 'a' + 'A');
        } else if (c >= 0x80) {
            c = cp.filename_upcase(c);
        }
        h = (h ^ c) * fnv_prime;
    }
    return h;
}

}  // namespace

void host_directory::entry_index::reserve(size_t count) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<slot> old = std::move(slots_);
    slots_.assign(size, slot{empty, 0});
    filled_ = 0;
    for (const slot& s : old) {
        if (s.at != empty && s.at != removed) insert(s.at, s.hash);
    }
}

void host_directory::entry_index::insert(uint32_t at, uint64_t hash) {
    if (2 * (filled_ + 1) > slots_.size()) reserve(filled_ + 1);
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        if (slots_[i].at == empty) {
            slots_[i] = slot{at, uint32_t(hash)};
            ++filled_;
            return;
        }
    }
}

template <typename Matches>
uint32_t host_directory::entry_index::find(uint64_t hash, Matches matches) const {
    if (slots_.empty()) return none;
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const slot& s = slots_[i];
        if (s.at == empty) return none;
        if (s.at != removed && s.hash == uint32_t(hash) && matches(s.at)) return s.at;
    }
}

void host_directory::entry_index::erase(uint32_t at, uint64_t hash) {
    if (slots_.empty()) return;
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(hash) & mask; slots_[i].at != empty; i = (i + 1) & mask) {
        if (slots_[i].at == at) {
            slots_[i].at = removed;
            return;
        }
    }
}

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
    // Printable ASCII a long name may hold as it is (see is_long_name_char).
    static constexpr auto long_name_ascii = [] {
        std::array<bool, 128> ok{};
        for (int c = 0x20; c < 0x7F; ++c) ok[size_t(c)] = true;
        for (char c : std::string_view("\"*/:<>?\\|")) ok[size_t(c)] = false;
        return ok;
    }();
    bool plain = true, allowed = true;
    for (char ch : host_name) {
        const uint8_t c = uint8_t(ch);
        if (c < 0x20 || c >= 0x7F || cp.to_unicode(c) != char32_t(c)) {
            plain = false;
            break;
        }
        allowed = allowed && long_name_ascii[c];
    }
    if (plain && allowed) {
        if (exact) *exact = true;
        return std::string(host_name);
    }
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
    // A folder's size tells roughly how many entries it holds (ext4 and
    // tmpfs give at least 20 bytes to each): one allocation, seldom two.
    entries.reserve(std::min<size_t>(size_t(std::max<off_t>(folder.st_size, 0)) / 20, 4096));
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
    out.cp_ = &cp;
    out.store_ = std::move(entries);
    out.name_own();
    return out;
}

void host_directory::put_in_order() const {
    if (ordered_) return;
    // Sorting places, not entries, moves no entry.
    order_.resize(store_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    std::sort(order_.begin(), order_.end(),
              [this](uint32_t a, uint32_t b) { return store_[a].host_name < store_[b].host_name; });
    ordered_ = true;
}

bool host_directory::add_made_file(const std::string& host_name, ino_t inode,
                                   const folder_stamp& now_stamp, const code_page& cp) {
    name_the_rest();
    if (find_host(host_name)) return false;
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
    if (find_short(*own) || find_long(entry.long_name, cp) || find_long(*own, cp)) return false;
    entry.short_name = std::move(*own);
    entry.inode = inode;
    entry.regular = true;
    put_in_order();
    const auto at = uint32_t(store_.size());
    store_.push_back(std::move(entry));
    auto place = std::lower_bound(order_.begin(), order_.end(), host_name,
                                  [this](uint32_t i, const std::string& name) {
                                      return store_[i].host_name < name;
                                  });
    order_.insert(place, at);
    index_entry(at);
    took_own_change(now_stamp);
    return true;
}

bool host_directory::remove_file(const std::string& host_name, const folder_stamp& now_stamp,
                                 const code_page& cp) {
    if (derived_names_ != 0) return false;
    const host_entry* found = find_host(host_name);
    if (!found) return false;
    const auto at = uint32_t(found - store_.data());
    const host_entry& entry = *found;
    if (!entry.regular || entry.directory || entry.link_target) return false;
    put_in_order();
    auto place = std::lower_bound(order_.begin(), order_.end(), host_name,
                                  [this](uint32_t i, const std::string& name) {
                                      return store_[i].host_name < name;
                                  });
    if (place == order_.end() || *place != at) return false;
    order_.erase(place);
    by_short_.erase(at, hash_of(entry.short_name));
    by_long_.erase(at, hash_regardless_of_case(entry.long_name, cp));
    by_host_.erase(at, hash_of(entry.host_name));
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

void host_directory::name_own() {
    // Exact long names first: a name the code page shows as it is always
    // finds its own entry. DOS names know no case, so of host names that
    // differ only in case the first in byte order keeps its name and the
    // others are named as substituted ones are. An entry with an exact long
    // name has its own 8.3 name when that is a valid one: no two of them
    // upper-case alike, so no other entry can have taken it.
    const code_page& cp = *cp_;
    by_short_.reserve(store_.size());
    by_long_.reserve(store_.size());
    by_host_.reserve(store_.size());
    auto give_own_names = [&](uint32_t at, uint64_t long_hash) {
        host_entry& entry = store_[at];
        by_long_.insert(at, long_hash);
        std::optional<std::string> own = as_short_name(entry.long_name, cp);
        if (own && !find_device(*own)) {
            entry.short_name = std::move(*own);
            by_short_.insert(at, hash_of(entry.short_name));
        } else {
            need_alias_.push_back(at);
        }
    };
    for (uint32_t at = 0; at < store_.size(); ++at) {
        host_entry& entry = store_[at];
        by_host_.insert(at, hash_of(entry.host_name));
        bool lossless = false;
        entry.long_name = long_name_of(entry.host_name, cp, &lossless);
        if (!lossless) {
            need_long_name_.push_back(at);
            need_alias_.push_back(at);
            continue;
        }
        const uint64_t long_hash = hash_regardless_of_case(entry.long_name, cp);
        const uint32_t other = long_at(entry.long_name, long_hash, cp);
        if (other == entry_index::none) {
            give_own_names(at, long_hash);
            continue;
        }
        // The folder is read in no particular order: of the two, the
        // first in byte order keeps the name.
        host_entry& earlier = store_[other];
        const uint32_t loser = entry.host_name < earlier.host_name ? other : at;
        if (loser == other) {
            by_long_.erase(other, long_hash);
            if (!earlier.short_name.empty()) {
                by_short_.erase(other, hash_of(earlier.short_name));
                earlier.short_name.clear();
                need_alias_.push_back(other);
            }
            give_own_names(at, long_hash);
        } else {
            need_alias_.push_back(at);
        }
        need_long_name_.push_back(loser);
    }
    // Every entry whose long name is substituted gets an alias too.
    derived_names_ = need_alias_.size();
}

void host_directory::name_the_rest() const {
    if (need_alias_.empty()) return;
    const code_page& cp = *cp_;
    // Both in host-name order, so that the names stay the same while the
    // folder holds the same names.
    auto by_host_name = [this](uint32_t a, uint32_t b) {
        return store_[a].host_name < store_[b].host_name;
    };
    std::sort(need_alias_.begin(), need_alias_.end(), by_host_name);
    std::sort(need_long_name_.begin(), need_long_name_.end(), by_host_name);
    // Counting on from the last number each alias stem used keeps big
    // folders of similar names linear.
    std::unordered_map<std::string, unsigned> next_number;
    for (uint32_t at : need_alias_) {
        host_entry& entry = store_[at];
        std::string stem = make_alias(entry.long_name, 1, cp);
        unsigned& n = next_number.try_emplace(stem, 1).first->second;
        std::string alias = n == 1 ? stem : make_alias(entry.long_name, n, cp);
        for (++n; short_at(alias) != entry_index::none; ++n) {
            alias = make_alias(entry.long_name, n, cp);
        }
        by_short_.insert(at, hash_of(alias));
        entry.short_name = std::move(alias);
        entry.aliased = true;
    }
    need_alias_.clear();

    // Substituted long names last: each one no other entry's long or short
    // name, so that no lookup can find two entries.
    for (uint32_t at : need_long_name_) {
        host_entry& entry = store_[at];
        auto free = [&](const std::string& name) {
            if (long_at(name, cp) != entry_index::none) return false;
            // Its own 8.3 name may spell the same: that finds this entry too.
            const uint32_t other = short_at(long_key(name, cp));
            return other == entry_index::none || other == at;
        };
        std::string name = entry.long_name;
        for (unsigned n = 1; !free(name); ++n) name = numbered_long_name(entry.long_name, n);
        entry.long_name = std::move(name);
        by_long_.insert(at, hash_regardless_of_case(entry.long_name, cp));
    }
    need_long_name_.clear();
}

const host_entry* host_directory::named(uint32_t at) const {
    if (at == entry_index::none) return nullptr;
    if (store_[at].short_name.empty()) name_the_rest();
    return &store_[at];
}

void host_directory::index_entry(uint32_t at) {
    const host_entry& e = store_[at];
    by_short_.insert(at, hash_of(e.short_name));
    by_long_.insert(at, hash_regardless_of_case(e.long_name, *cp_));
    by_host_.insert(at, hash_of(e.host_name));
}

uint32_t host_directory::short_at(std::string_view short_name) const {
    return by_short_.find(hash_of(short_name),
                          [&](uint32_t at) { return store_[at].short_name == short_name; });
}

uint32_t host_directory::long_at(std::string_view long_name, const code_page& cp) const {
    return long_at(long_name, hash_regardless_of_case(long_name, cp), cp);
}

uint32_t host_directory::long_at(std::string_view long_name, uint64_t hash,
                                 const code_page& cp) const {
    return by_long_.find(hash, [&](uint32_t at) {
        return same_name(store_[at].long_name, long_name, cp);
    });
}

const host_entry* host_directory::find_short(std::string_view short_name) const {
    uint32_t at = short_at(short_name);
    // An alias never takes an own 8.3 name: only a miss can be one.
    if (at == entry_index::none && !need_alias_.empty()) {
        name_the_rest();
        at = short_at(short_name);
    }
    return named(at);
}

const host_entry* host_directory::find_long(std::string_view long_name, const code_page& cp) const {
    // Long names are unique whatever their case, so one lookup regardless
    // of case finds the entry the exact bytes would. A substituted long
    // name never spells an exact one: only a miss can be one.
    uint32_t at = long_at(long_name, cp);
    if (at == entry_index::none && !need_long_name_.empty()) {
        name_the_rest();
        at = long_at(long_name, cp);
    }
    return named(at);
}

const host_entry* host_directory::find_host(std::string_view host_name) const {
    return named(by_host_.find(hash_of(host_name),
                               [&](uint32_t at) { return store_[at].host_name == host_name; }));
}

}  // namespace platform
