#include "shell/core/find_program.h"

#include "platform/machine.h"
#include "shell/files/file_names.h"
#include "shell/state/environment.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr size_t name_limit = 259;
// A candidate is built in a 266-byte area, its NUL included.
constexpr size_t candidate_limit = 265;
constexpr std::string_view program_extensions[] = {".COM", ".EXE", ".BAT"};

bool has_extension(std::string_view name) {
    const size_t last = name.find_last_of("\\/:");
    const std::string_view component =
        last == std::string_view::npos ? name : name.substr(last + 1);
    return component.find('.') != std::string_view::npos;
}

bool names_its_location(std::string_view name) {
    return (name.size() >= 2 && name[1] == ':') || name.starts_with('\\') || name.starts_with('/');
}

void add_location(std::vector<std::string>& out, std::string_view base, bool with_extension) {
    if (with_extension) {
        if (base.size() <= candidate_limit) out.emplace_back(base);
        return;
    }
    for (std::string_view ext : program_extensions) {
        if (base.size() + ext.size() > candidate_limit) return;
        out.push_back(std::string(base) + std::string(ext));
    }
}

// A plain file: not a directory, not a volume label. A long name the
// short-name call does not take is tried in its 8.3 form; a drive that
// failed (no disk, say) is asked only once.
bool is_plain_file(shell_state& sh, const std::string& candidate) {
    platform::file_system& fs = sh.files();
    auto attributes = fs.get_attributes(candidate);
    if (attributes.error == platform::dos_error::file_not_found && sh.lfn_enabled) {
        auto short_form = fs.lfn_true_name(candidate, 1);
        if (short_form.ok()) attributes = fs.get_attributes(short_form.value);
    }
    return attributes.ok() &&
           !(attributes.value & (platform::attribute::directory | platform::attribute::volume));
}

}  // namespace

std::vector<std::string> program_candidates(std::string_view name,
                                            std::optional<std::string_view> path) {
    std::vector<std::string> out;
    if (name.size() > name_limit) return out;
    const bool extension = has_extension(name);
    add_location(out, name, extension);
    if (names_its_location(name) || !path) return out;
    for (size_t pos = 0; pos <= path->size();) {
        size_t end = path->find(';', pos);
        if (end == std::string_view::npos) end = path->size();
        const std::string_view element = path->substr(pos, end - pos);
        pos = end + 1;
        if (element.empty()) continue;
        std::string base(element);
        if (!base.ends_with('\\') && !base.ends_with('/') && !base.ends_with(':')) base += '\\';
        base += name;
        add_location(out, base, extension);
    }
    return out;
}

std::optional<std::string> find_program(shell_state& sh, std::string_view name) {
    std::string path_name = "PATH";
    // A copy: the value's slot in the lookup ring is not ours to keep.
    std::optional<std::string> path;
    if (const std::string* value = env_get(sh, path_name)) path = *value;
    std::optional<std::string_view> path_value;
    if (path) path_value = *path;
    for (const std::string& candidate : program_candidates(name, path_value)) {
        if (!is_plain_file(sh, candidate)) continue;
        // The full path, or none once full_path has said why not.
        return full_path(sh, candidate);
    }
    return std::nullopt;
}

}  // namespace shell
