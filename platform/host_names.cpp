#include "platform/host_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "platform/code_page.h"
#include "platform/dos_names.h"
#include "platform/file_devices.h"

namespace platform {

std::string join_host_path(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

bool lies_inside(const std::string& host_path, const std::string& root) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(host_path.c_str(), nullptr),
                                                     &std::free);
    if (!real) return false;
    std::string_view r(real.get());
    if (root == "/") return true;
    return r == root || (r.starts_with(root) && r[root.size()] == '/');
}

std::string long_name_of(std::string_view host_name, const code_page& cp, bool* exact) {
    std::string name = cp.from_utf8(host_name, '_');
    bool same = cp.to_utf8(name) == host_name;
    for (auto& c : name) {
        if (!is_long_name_char(uint8_t(c))) {
            c = '_';
            same = false;
        }
    }
    if (exact) *exact = same;
    return name;
}

std::optional<host_directory> host_directory::read(const std::string& folder,
                                                   const std::string& root, const code_page& cp) {
    struct dir_closer {
        void operator()(DIR* d) const { closedir(d); }
    };
    std::unique_ptr<DIR, dir_closer> dir(opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    host_directory out;
    std::vector<bool> exact;
    while (struct dirent* e = readdir(dir.get())) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        bool maybe_link = e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;
        if (maybe_link) {
            std::string path = join_host_path(folder, name);
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode) && !lies_inside(path, root)) continue;
        }
        host_entry entry;
        entry.host_name = std::string(name);
        out.entries_.push_back(std::move(entry));
    }
    std::sort(out.entries_.begin(), out.entries_.end(),
              [](const host_entry& a, const host_entry& b) { return a.host_name < b.host_name; });

    // Own 8.3 names first, so that an alias never takes a name a file has.
    std::set<std::string> taken;
    std::vector<host_entry*> need_alias;
    for (auto& entry : out.entries_) {
        bool lossless = false;
        entry.long_name = long_name_of(entry.host_name, cp, &lossless);
        std::optional<std::string> own =
            lossless ? as_short_name(entry.long_name, cp) : std::nullopt;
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
    return out;
}

const host_entry* host_directory::find_short(std::string_view short_name) const {
    for (const auto& e : entries_) {
        if (e.short_name == short_name) return &e;
    }
    return nullptr;
}

const host_entry* host_directory::find_long(std::string_view long_name, const code_page& cp) const {
    for (const auto& e : entries_) {
        if (e.long_name == long_name) return &e;
    }
    for (const auto& e : entries_) {
        if (same_name(e.long_name, long_name, cp)) return &e;
    }
    return nullptr;
}

const host_entry* host_directory::find_host(std::string_view host_name) const {
    for (const auto& e : entries_) {
        if (e.host_name == host_name) return &e;
    }
    return nullptr;
}

}  // namespace platform
