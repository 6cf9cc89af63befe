// DOS paths: drive letters, current directories, '.', '..' and '...',
// both separators, and the walk that finds each component on the host.
//
// The walk keeps a DOS path inside its drive: dot components are applied
// to the DOS path before anything is looked up, so '..' at the root stays
// at the root; every other component must be an entry listed in its host
// folder, and the listing leaves out symbolic links that lead out of the
// drive. No text of the caller ever becomes a host path by itself, and
// what the walk finds is opened beneath the drive's root descriptor, which
// the kernel keeps to the drive whatever changed since it was listed.
//
// A path resolved again (a batch file opened for every line) is answered
// from what the walk found the last time while every listing it went
// through is still the one kept, unchanged: the same status calls a walk
// makes, without its naming work.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/code_page.h"
#include "platform/file_system_state.h"
#include "platform/interrupt_vectors.h"

namespace platform {

namespace {

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct logical_part {
    std::string text;  // as written, or a host name of the current directory
    bool host = false;
};

const host_entry* find_entry(const host_directory& dir, std::string_view name, name_style style,
                             const code_page& cp) {
    if (style == name_style::long_names) {
        if (const host_entry* e = dir.find_long(name, cp)) return e;
        if (auto s = as_short_name(name, cp)) return dir.find_short(*s);
        return nullptr;
    }
    if (auto s = as_short_name(name, cp)) {
        if (const host_entry* e = dir.find_short(*s)) return e;
    }
    if (const host_entry* e = dir.find_long(name, cp)) return e;
    std::string shortened = shorten_name(name, cp);
    if (!shortened.empty() && !has_wildcards(shortened)) return dir.find_short(shortened);
    return nullptr;
}

bool valid_component(std::string_view name) {
    for (char c : name) {
        uint8_t b = uint8_t(c);
        if (!is_long_name_char(b) && c != '*' && c != '?') return false;
    }
    return true;
}

}  // namespace

uint16_t dos_error_of_errno(int err, uint16_t fallback) {
    switch (err) {
        case ENOENT:
            return dos_error::file_not_found;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return dos_error::path_not_found;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENOTEMPTY:
        case EEXIST:
        case EBUSY:
        case EINVAL:
            return dos_error::access_denied;
        case EROFS:
            return dos_error::write_protected;
        case EMFILE:
        case ENFILE:
            return dos_error::too_many_open_files;
        case ENOSPC:
        case EDQUOT:
            return dos_error::disk_full;
        case EXDEV:
            return dos_error::not_same_device;
        default:
            return fallback;
    }
}

bool resolved_path::parent_exists() const {
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        if (!steps[i].exists() || !steps[i].directory) return false;
    }
    return true;
}

std::string resolved_path::relative(size_t count) const {
    count = std::min(count, steps.size());
    return count == 0 ? std::string() : steps[count - 1].canonical;
}

std::string resolved_path::relative_in_parent(std::string_view name) const {
    std::string folder = parent_relative();
    return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

std::string resolved_path::host_path(size_t count) const {
    return host_path_below(where->anchor ? where->anchor->path : where->root, relative(count));
}

unique_fd file_system::impl::open_resolved(const resolved_path& p, int flags, size_t count) {
    if (!p.where || !p.where->anchor) {
        errno = ENOENT;
        return {};
    }
    return unique_fd(open_beneath(*p.where->anchor, p.relative(count), flags));
}

std::optional<struct stat> file_system::impl::host_stat(const resolved_path& p, size_t count) {
    unique_fd fd = open_resolved(p, O_PATH, count);
    if (!fd) return std::nullopt;
    return status_of(fd.get());
}

const drive_state* file_system::impl::drive_at(uint8_t drive) const {
    if (drive >= drives.size() || !drives[drive]) return nullptr;
    return &*drives[drive];
}

uint16_t file_system::impl::drive_access(uint8_t drive, drive_use use) const {
    for (;;) {
        const drive_state* d = drive_at(drive);
        if (!d) return dos_error::invalid_drive;
        if (use == drive_use::syntax) return dos_error::none;
        uint16_t err = dos_error::none;
        if (!d->config.no_disk && !d->anchor && !d->config.host_folder.empty()) {
            // A folder that went away may be back (Retry after putting it there).
            drive_state& mutable_d = const_cast<drive_state&>(*d);
            mutable_d.anchor = drive_anchor::open(d->config.host_folder);
            if (mutable_d.anchor) mutable_d.root = mutable_d.anchor->path;
        }
        if (d->config.no_disk || !d->anchor) {
            err = dos_error::drive_not_ready;
        } else if (use == drive_use::change && d->config.read_only) {
            err = dos_error::write_protected;
        }
        if (err == dos_error::none || !vectors || naming_only > 0) return err;
        critical_error e;
        e.write = use == drive_use::change;
        e.area = disk_area::data;
        e.drive = drive;
        e.code = uint8_t(err - dos_error::write_protected);
        e.header_segment = device_header::segment;
        e.header_offset = device_header::disk_offset;
        switch (vectors->raise_critical_error(e)) {
            case critical_action::retry:
                continue;
            case critical_action::ignore:
                // Nothing on the host can stand in for the missing disk or
                // the refused write: the call ends with the drive's error.
                return err;
            default:
                return dos_error::fail_on_int24;
        }
    }
}

uint16_t file_system::impl::resolve(std::string_view path, uint8_t current_drive, name_style style,
                                    resolved_path& out, drive_use use) const {
    path = path.substr(0, path.find('\0'));  // DOS names end at a NUL
    uint8_t drive = current_drive;
    if (path.size() >= 2 && path[1] == ':' && is_drive_letter(path[0])) {
        drive = uint8_t((path[0] & ~0x20) - 'A');
        path.remove_prefix(2);
    }
    if (uint16_t err = drive_access(drive, use == drive_use::change ? drive_use::look : use)) {
        out = resolved_path{};
        out.drive = drive;
        return err;
    }
    const drive_state* d = drive_at(drive);
    if (use == drive_use::syntax || !d->anchor) {
        out = resolved_path{};
        out.drive = drive;
        out.where = d;
        return resolve_on_drive(path, style, out, false, nullptr);
    }
    // What the path found the last time, if nothing it depended on changed.
    resolution_key.assign(1, char(drive));
    resolution_key += char(style);
    resolution_key += path;
    auto kept = resolutions.find(resolution_key);
    if (kept != resolutions.end()) {
        if (still_holds(kept->second, drive)) {
            out = kept->second.result;
            return dos_error::none;
        }
        resolutions.erase(kept);
    }
    out = resolved_path{};
    out.drive = drive;
    out.where = d;
    kept_resolution fresh;
    if (uint16_t err = resolve_on_drive(path, style, out, true, &fresh)) return err;
    const bool all_read = std::none_of(fresh.folders.begin(), fresh.folders.end(),
                                       [](const auto& f) { return f.serial == 0; });
    if (all_read) {
        if (resolutions.size() >= max_resolutions) resolutions.clear();
        fresh.page = cp;
        fresh.current = d->current;
        fresh.result = out;
        resolutions.emplace(resolution_key, std::move(fresh));
    }
    return dos_error::none;
}

bool file_system::impl::still_holds(const kept_resolution& kept, uint8_t drive) const {
    if (kept.page != cp || kept.current != drives[drive]->current) return false;
    for (const auto& folder : kept.folders) {
        const kept_listing* now = kept_listing_of(drive, folder.relative);
        if (!now || now->serial != folder.serial) return false;
    }
    return true;
}

uint16_t file_system::impl::resolve_on_drive(std::string_view path, name_style style,
                                             resolved_path& out, bool looking,
                                             kept_resolution* kept) const {
    const drive_state* d = out.where;
    std::vector<std::string_view> written;
    for (size_t pos = 0; pos < path.size();) {
        size_t end = path.find_first_of("\\/", pos);
        if (end == std::string_view::npos) end = path.size();
        if (end > pos) written.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }

    std::vector<logical_part> parts;
    parts.reserve(d->current.size() + written.size());
    bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
    if (!absolute) {
        for (const auto& h : d->current) parts.push_back({h, true});
    }
    for (size_t i = 0; i < written.size(); ++i) {
        std::string_view comp = written[i];
        if (comp.find_first_not_of('.') == std::string_view::npos) {
            // "." stays, ".." goes up one level, each further dot one more.
            for (size_t up = comp.size() - 1; up > 0 && !parts.empty(); --up) parts.pop_back();
            continue;
        }
        bool last = i + 1 == written.size();
        if (comp.find(':') != std::string_view::npos) {
            // Only a device may carry a colon, at its end ("CON:").
            bool device = last && comp.find(':') == comp.size() - 1 && find_device(comp);
            if (!device) return dos_error::path_not_found;
        } else {
            comp = trim_name_end(comp);
            if (comp.empty() || !valid_component(comp)) return dos_error::path_not_found;
        }
        parts.push_back({std::string(comp), false});
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!parts[i].host && has_wildcards(parts[i].text)) return dos_error::path_not_found;
    }

    out.steps.reserve(parts.size());
    std::string folder;  // below the root, without links
    for (size_t i = 0; i < parts.size(); ++i) {
        const logical_part& p = parts[i];
        bool last = i + 1 == parts.size();
        path_step step;
        step.written = p.host ? long_name_of(p.text, *cp) : p.text;
        if (last && !p.host) out.device = find_device(p.text);
        if (looking && !out.device && !(last && has_wildcards(p.text))) {
            const kept_listing* in = kept_listing_of(out.drive, folder);
            if (!in && listing_error(0)) return listing_error(0);
            if (kept) kept->folders.push_back({folder, in ? in->serial : 0});
            const host_directory* dir = in ? &in->listing : nullptr;
            const host_entry* e = nullptr;
            if (dir) e = p.host ? dir->find_host(p.text) : find_entry(*dir, p.text, style, *cp);
            if (e) {
                step.host_name = e->host_name;
                step.long_name = e->long_name;
                step.short_name = e->short_name;
                step.aliased = e->aliased;
                step.directory = e->directory;
                step.regular = e->regular;
                step.link = e->link_target.has_value();
                step.inode = e->inode;
                step.canonical = e->link_target   ? *e->link_target
                                 : folder.empty() ? e->host_name
                                                  : folder + "/" + e->host_name;
                folder = step.canonical;
            }
        }
        looking = looking && step.exists() && step.directory;
        out.steps.push_back(std::move(step));
    }
    return dos_error::none;
}

uint16_t file_system::impl::resolve_existing(std::string_view path, uint8_t current_drive,
                                             name_style style, resolved_path& out) const {
    if (uint16_t err = resolve(path, current_drive, style, out)) return err;
    if (!out.parent_exists()) return dos_error::path_not_found;
    if (out.device || out.is_root()) return dos_error::none;
    if (has_wildcards(out.last().written)) return dos_error::file_not_found;
    return out.last().exists() ? dos_error::none : dos_error::file_not_found;
}

uint16_t file_system::impl::resolve_new(std::string_view path, uint8_t current_drive,
                                        name_style style, resolved_path& out,
                                        std::string& host_name) const {
    if (uint16_t err = resolve(path, current_drive, style, out)) return err;
    if (out.is_root()) return dos_error::access_denied;
    if (!out.parent_exists()) return dos_error::path_not_found;
    if (out.device) return dos_error::none;
    const path_step& last = out.last();
    if (last.exists()) {
        host_name = last.host_name;
        return dos_error::none;
    }
    // A new name that is a valid 8.3 name keeps the case it was written in
    // on the host (DOS sees it upper-cased either way); other names take
    // the DOS form of a short-name call.
    std::string name = last.written;
    if (style == name_style::short_names) {
        std::string_view trimmed = trim_name_end(last.written);
        name = as_short_name(trimmed, *cp) ? std::string(trimmed) : shorten_name(last.written, *cp);
    }
    if (name.empty() || has_wildcards(name)) return dos_error::path_not_found;
    host_name = cp->to_utf8(name);
    if (host_name.size() > 255) return dos_error::path_not_found;
    return dos_error::none;
}

std::optional<std::string> file_system::impl::dos_path(const resolved_path& p,
                                                       path_form form) const {
    std::string out;
    out += char('A' + p.drive);
    out += ':';
    if (p.device) {
        // DOS gives devices the forward slash that no file path has.
        out += '/';
        out += p.device->name;
        return out;
    }
    out += '\\';
    for (size_t i = 0; i < p.steps.size(); ++i) {
        const path_step& s = p.steps[i];
        if (i) out += '\\';
        switch (form) {
            case path_form::short_names:
                if (s.exists()) {
                    out += s.short_name;
                } else {
                    std::string shortened = shorten_name(s.written, *cp);
                    if (shortened.empty()) return std::nullopt;
                    out += shortened;
                }
                break;
            case path_form::long_names:
                out += s.exists() ? s.long_name : s.written;
                break;
            case path_form::as_written:
                out += s.written;
                break;
        }
    }
    return out;
}

bool file_system::impl::is_current_directory(const resolved_path& p) const {
    if (!p.exists() || p.steps.size() != p.where->current.size()) return false;
    for (size_t i = 0; i < p.steps.size(); ++i) {
        if (p.steps[i].host_name != p.where->current[i]) return false;
    }
    return true;
}

}  // namespace platform
