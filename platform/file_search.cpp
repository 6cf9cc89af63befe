// Directory searches: DOS find first/next (AH=4Eh/4Fh) on 8.3 names with
// the FCB wildcard rules, and the long-name searches (714Eh/714Fh/71A1h)
// that see the host names.
#include <fcntl.h>

#include <algorithm>
#include <ctime>

#include "platform/code_page.h"
#include "platform/dos_attributes.h"
#include "platform/file_system_state.h"

namespace platform {

namespace {

// An entry carrying one of these bits is reported only when the caller's mask allows the same bit;
// read-only and archive never exclude one. With an allowed mask of 10h, a hidden file (02h) leaves
// 02h & ~10h = 02h and is passed over, while a directory leaves 0.
constexpr uint8_t selected_bits = attribute::hidden | attribute::system | attribute::directory;

// The last component of a pattern exactly as written: "*." differs from
// "*" for the long-name rules, though the path walk drops the dot.
std::string_view written_name(std::string_view pattern) {
    // DOS path text ends at its first NUL, so bytes after it must not reach the matching.
    pattern = pattern.substr(0, pattern.find('\0'));
    size_t cut = pattern.find_last_of("\\/");
    // "C:*.TXT" has no separator, so the colon at index 1 is the cut and "*.TXT" remains.
    if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
    return cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
}

// A label of up to 11 characters as a search reports it: the first eight
// and the last three joined by a dot, blanks at their ends dropped.
std::string label_as_name(std::string_view label) {
    std::string padded(label.substr(0, 11));
    // Padding to 11 makes both halves exist for a short label: "DATA" gives a blank extension and
    // comes back as "DATA", while "MYDISK12345" becomes "MYDISK12.345".
    padded.resize(11, ' ');
    std::string base = padded.substr(0, 8), ext = padded.substr(8);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

// The three names are alike, and examine knows the entry by host_name: it takes the status from
// the search's own folder or parent instead of looking the dots up.
host_entry dot_entry(const char* name) {
    host_entry e;
    e.host_name = e.long_name = e.short_name = name;
    return e;
}

// The folders a search reads (below the drive's root): the one named, and
// its parent for "..".
struct search_folders {
    std::string folder, parent;
    bool root = false;
};

// Needs at least one step, so both searches turn a bare root away before calling. For A\B\*.*
// there are three steps: the folder is A\B and the parent A. With a single step the search runs in
// the root, which serves as its own parent.
search_folders folders_of(const resolved_path& p) {
    search_folders f;
    f.folder = p.parent_relative();
    f.root = p.steps.size() == 1;
    f.parent = f.root ? f.folder : p.relative(p.steps.size() - 2);
    return f;
}

// Searches that keep their folder open, at most; the least recently used
// gives its descriptor up first (and opens it again should it go on).
constexpr size_t max_open_search_folders = 16;

}  // namespace

// Reads a candidate's status when it is about to be reported, not when it was listed. An empty
// result means the entry can no longer be reached, and both find-next methods then go on to the
// next candidate.
std::optional<entry_state> file_system::impl::examine(folder_search& s, const host_entry& e) {
    const drive_anchor* root = anchor_of(s.drive);
    if (!root) return std::nullopt;
    entry_state out;
    const bool dots = e.host_name == "." || e.host_name == "..";
    // Dots and links lead out of the searched folder, so they are opened by their path below the
    // drive's anchor rather than by name in folder_fd.
    if (dots || e.link_target) {
        const std::string& where = e.host_name == "."    ? s.folder
                                   : e.host_name == ".." ? s.parent_folder
                                                         : *e.link_target;
        // O_PATH is enough for a status and needs no read permission on the file itself.
        unique_fd fd(open_beneath(*root, where, O_PATH));
        auto st = fd ? status_of(fd.get()) : std::nullopt;
        if (!st) return std::nullopt;
        out.st = *st;
        // Dots show as a bare directory, whatever hidden or system bits the real folder has.
        out.attributes =
            dots ? attribute::directory : read_dos_attributes(fd.get(), e.host_name, *st);
        return out;
    }
    // The descriptor is opened at the first candidate that needs it and then kept for the
    // following calls. DOS and long-name searches share one limit, so both maps are counted; s has
    // no descriptor here and cannot be picked as the one to close.
    if (!s.folder_fd) {
        size_t open_now = 0;
        folder_search* oldest = nullptr;
        auto count = [&](auto& searches) {
            for (auto& [id, other] : searches) {
                if (!other.folder_fd) continue;
                ++open_now;
                if (!oldest || other.last_use < oldest->last_use) oldest = &other;
            }
        };
        count(dos_searches);
        count(lfn_searches);
        // Closing comes before opening, so with 16 folders open the count goes to 15 and back to
        // 16, never to 17.
        if (open_now >= max_open_search_folders && oldest) oldest->folder_fd.reset();
        s.folder_fd.reset(open_beneath(*root, s.folder, O_PATH | O_DIRECTORY));
        if (!s.folder_fd) return std::nullopt;
    }
    // Without AT_SYMLINK_NOFOLLOW the status would be that of the place a new link leads to, and
    // the test below could not see the link.
    if (fstatat(s.folder_fd.get(), e.host_name.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(out.st.st_mode)) return std::nullopt;  // became a link since it was listed
    out.attributes = read_dos_attributes_at(s.folder_fd.get(), e.host_name, out.st);
    return out;
}

// --- DOS searches -------------------------------------------------------------------

uint16_t file_system::find_first(std::string_view pattern, uint8_t attributes,
                                 dos_find_data& found) {
    // The folder is matched once, here, and the hits are copied into the search; find_next then
    // hands them out one per call. Files created later are therefore not found, and files deleted
    // later are dropped by examine.
    resolved_path p;
    if (uint16_t err = impl_->resolve(pattern, current_drive_, name_style::short_names, p)) {
        return err;
    }
    if (p.is_root()) return dos_error::no_more_files;
    // The last component may be a pattern or a missing name, so just the folder above it has to
    // exist.
    if (!p.parent_exists()) return dos_error::path_not_found;
    const std::string& name = p.last().written;
    folder_search s;
    search_folders where = folders_of(p);
    s.drive = p.drive;
    s.folder = where.folder;
    s.parent_folder = where.parent;
    s.allowed = attributes;
    if (p.device) {
        s.device = p.device;
    } else {
        const fcb_name wanted = fcb_pattern(name, *impl_->cp);
        const std::string& label = p.where->config.volume_label;
        // The label is matched in its 8.3 form and only for a search in the root: "MYDISK12345" is
        // found by *.345. With other attribute bits set as well, it comes before the files.
        if ((attributes & attribute::volume) && where.root && !label.empty() &&
            fcb_match(wanted, fcb_form(label_as_name(label)))) {
            s.label_pending = true;
            s.label = label_as_name(label);
        }
        // Attribute 08h alone asks for the label and nothing else.
        s.label_only = attributes == attribute::volume;
        if (!s.label_only) {
            const host_directory* dir = impl_->listing(p.drive, s.folder);
            if (!dir) return impl_->listing_error(dos_error::path_not_found);
            // A root directory has no dot entries; elsewhere they precede the listed ones.
            if (!where.root) {
                for (const char* dots : {".", ".."}) {
                    if (fcb_match(wanted, fcb_form(dots))) s.candidates.push_back(dot_entry(dots));
                }
            }
            // The long name is compared only when the pattern has no wildcards; with them, the 8.3
            // name alone decides.
            bool exact = !has_wildcards(name);
            for (const auto& e : dir->entries()) {
                // Besides its 8.3 name, a name written in full finds its entry.
                if (fcb_match(wanted, fcb_form(e.short_name)) ||
                    (exact && same_name(e.long_name, name, *impl_->cp))) {
                    s.candidates.push_back(e);
                }
            }
        }
    }
    auto& searches = impl_->dos_searches;
    // A record used for a new search gives up the one it held, as the DOS
    // search state in a reused buffer is overwritten.
    searches.erase(found.search);
    uint32_t id = impl_->next_dos_search++;
    // Zero is never handed out, so a record whose search field is 0 finds no search.
    if (id == 0) id = impl_->next_dos_search++;
    // Stamped before it is stored: a new search with the default stamp could be the very one
    // dropped below as the oldest.
    s.last_use = ++impl_->search_clock;
    searches[id] = std::move(s);
    found.search = id;
    if (searches.size() > impl::max_dos_searches) {
        // DOS keeps its search state in the caller's buffer and never hears
        // of a search that is given up; here the oldest one is dropped.
        auto oldest = std::min_element(searches.begin(), searches.end(), [](auto& a, auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        searches.erase(oldest);
    }
    // The first match goes the same way as the later ones. If there is none, find_next erases the
    // new search itself.
    return find_next(found);
}

// Delivers one entry per call: a pending label first, then the device or the candidates. A
// finished search is erased, so a further call with the same record fails the lookup and again
// reports no more files.
uint16_t file_system::find_next(dos_find_data& found) {
    auto it = impl_->dos_searches.find(found.search);
    if (it == impl_->dos_searches.end()) return dos_error::no_more_files;
    folder_search& s = it->second;
    s.last_use = ++impl_->search_clock;
    auto done = [&] {
        // The erase also destroys what s refers to, so nothing may use s once done has run.
        impl_->dos_searches.erase(it);
        return dos_error::no_more_files;
    };
    if (s.label_pending) {
        s.label_pending = false;
        found.attribute = attribute::volume;
        found.size = 0;
        found.name = s.label;
        const drive_anchor* root = impl_->anchor_of(s.drive);
        auto st = root ? status_of(root->fd.get()) : std::nullopt;
        // The label carries the time of the drive's root folder, or a zero time when that cannot
        // be read.
        file_time t = st ? dos_time_of(st->st_mtime) : file_time{};
        found.time = t.time;
        found.date = t.date;
        return dos_error::none;
    }
    if (s.device) {
        file_time now = dos_time_of(time(nullptr));
        found.attribute = attribute::device;
        found.size = 0;
        found.name = s.device->name;
        found.time = now.time;
        found.date = now.date;
        // With the device cleared and label_only set, the next call goes straight to done.
        s.device = nullptr;
        s.label_only = true;  // nothing follows the device
        return dos_error::none;
    }
    if (s.label_only) return done();
    // The index advances before the entry is examined, so an entry that is passed over is not
    // tried again.
    while (s.next < s.candidates.size()) {
        const host_entry& e = s.candidates[s.next++];
        auto state = impl_->examine(s, e);
        if (!state || (state->attributes & selected_bits & ~s.allowed)) continue;
        file_time t = dos_time_of(state->st.st_mtime);
        found.attribute = state->attributes;
        found.time = t.time;
        found.date = t.date;
        // The DOS size field has 32 bits: a 5 GB file is reported as 4294967295 bytes, not as the
        // remainder after wrapping.
        found.size = S_ISDIR(state->st.st_mode)
                         ? 0
                         : uint32_t(std::min<uint64_t>(uint64_t(state->st.st_size), UINT32_MAX));
        found.name = e.short_name;
        return dos_error::none;
    }
    return done();
}

// --- long-name searches ----------------------------------------------------------------

dos_result<uint16_t> file_system::lfn_find_first(std::string_view pattern, uint8_t allowed,
                                                 uint8_t required, lfn_find_data& found) {
    using result = dos_result<uint16_t>;
    if (!lfn_available_) return result::failure(dos_error::lfn_not_supported);
    resolved_path p;
    if (uint16_t err = impl_->resolve(pattern, current_drive_, name_style::long_names, p)) {
        return result::failure(err);
    }
    if (p.is_root()) return result::failure(dos_error::no_more_files);
    if (!p.parent_exists()) return result::failure(dos_error::path_not_found);
    auto& searches = impl_->lfn_searches;
    // A full table refuses the new search instead of dropping an old one, since a long-name handle
    // stays its caller's until lfn_find_close.
    if (searches.size() >= impl::max_lfn_searches) {
        return result::failure(dos_error::too_many_open_files);
    }
    folder_search s;
    search_folders where = folders_of(p);
    s.drive = p.drive;
    s.folder = where.folder;
    s.parent_folder = where.parent;
    s.allowed = allowed;
    s.required = required;
    if (p.device) {
        s.device = p.device;
    } else {
        std::string_view wanted = written_name(pattern);
        const host_directory* dir = impl_->listing(p.drive, s.folder);
        if (!dir) return result::failure(impl_->listing_error(dos_error::path_not_found));
        if (!where.root) {
            for (const char* dots : {".", ".."}) {
                if (long_name_match(wanted, dots, *impl_->cp))
                    s.candidates.push_back(dot_entry(dots));
            }
        }
        for (const auto& e : dir->entries()) {
            // Either name may match, but an entry that matches by both is still added once.
            if (long_name_match(wanted, e.long_name, *impl_->cp) ||
                long_name_match(wanted, e.short_name, *impl_->cp)) {
                s.candidates.push_back(e);
            }
        }
    }
    // The lowest free number from 1 up is used: with 1 and 3 open, the next search gets 2.
    uint16_t handle = 1;
    while (searches.count(handle)) ++handle;
    searches[handle] = std::move(s);
    // On failure the caller receives no handle to close, so the search must be removed here.
    if (uint16_t err = lfn_find_next(handle, found)) {
        searches.erase(handle);
        return result::failure(err);
    }
    return {handle};
}

// Running out of entries does not end the search: its handle stays valid, and later calls repeat
// no_more_files until it is closed.
uint16_t file_system::lfn_find_next(uint16_t search_handle, lfn_find_data& found) {
    if (!lfn_available_) return dos_error::lfn_not_supported;
    auto it = impl_->lfn_searches.find(search_handle);
    if (it == impl_->lfn_searches.end()) return dos_error::invalid_handle;
    folder_search& s = it->second;
    if (s.device) {
        file_time now = dos_time_of(time(nullptr));
        // A full reset keeps values of an earlier find, such as its short name, out of this one.
        found = lfn_find_data{};
        found.attributes = attribute::device;
        found.write_time = found.creation_time = found.access_time = now.time;
        found.write_date = found.creation_date = found.access_date = now.date;
        found.long_name = s.device->name;
        s.device = nullptr;
        s.next = s.candidates.size();
        return dos_error::none;
    }
    while (s.next < s.candidates.size()) {
        const host_entry& e = s.candidates[s.next++];
        auto state = impl_->examine(s, e);
        if (!state) continue;
        uint8_t a = state->attributes;
        // Every required bit must be present. With allowed 16h and required 10h, a plain file
        // (20h) passes the first test but fails the second, 20h & 10h = 0, so directories alone
        // are reported.
        if ((a & selected_bits & ~s.allowed) || (a & s.required) != s.required) continue;
        file_time written = dos_time_of(state->st.st_mtime);
        file_time accessed = dos_time_of(state->st.st_atime);
        found = lfn_find_data{};
        found.attributes = a;
        // The host's stat record has no creation time, so the time of the last write stands in for
        // it.
        found.write_time = found.creation_time = written.time;
        found.write_date = found.creation_date = written.date;
        found.access_time = accessed.time;
        found.access_date = accessed.date;
        found.size = S_ISDIR(state->st.st_mode) ? 0 : uint64_t(state->st.st_size);
        found.long_name = e.long_name;
        if (e.aliased) found.short_name = e.short_name;
        return dos_error::none;
    }
    return dos_error::no_more_files;
}

// Erasing the record ends the search; closing the same handle twice gives invalid_handle the
// second time.
uint16_t file_system::lfn_find_close(uint16_t search_handle) {
    if (!lfn_available_) return dos_error::lfn_not_supported;
    return impl_->lfn_searches.erase(search_handle) ? dos_error::none : dos_error::invalid_handle;
}

}  // namespace platform
