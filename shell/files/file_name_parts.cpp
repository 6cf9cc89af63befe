/*
 * Takes DOS paths apart and joins them again as text, keeping no state between calls. The split
 * loses nothing: merge_name turns the parts from split_name back into the same path, since the
 * directory keeps its closing separator and the extension its dot. wildcard_fill relies on that,
 * filling base and extension separately and leaving the pattern's drive and directory as they are.
 */
#include "shell/files/file_name_parts.h"

namespace shell {

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// One part of a wildcard fill: the pattern's characters, "?" taking the
// name's character at the same place and "*" the rest of the name.
std::optional<std::string> fill_part(std::string_view pattern, std::string_view name) {
    std::string out;
    size_t at = 0;
    for (char c : pattern) {
        if (c == '*') {
            out.append(name.substr(at));
            // Whatever follows the star in this part is dropped: "*X" on ABC gives ABC.
            break;
        }
        if (c == '?') {
            if (at < name.size()) out += name[at];
        } else {
            out += c;
        }
        // Literals use up a character of the name too, so "A?*" on WXYZ gives AXYZ. Stopping at
        // the name's end keeps the substr above in range.
        if (at < name.size()) ++at;
    }
    if (out.size() > filled_part_capacity) return std::nullopt;
    return out;
}

}  // namespace

std::optional<name_parts> split_name(std::string_view path) {
    name_parts parts;
    size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = std::string(path.substr(0, 2));
        start = 2;
    }
    size_t name_at = start;
    for (size_t i = start; i < path.size(); ++i)
        if (is_separator(path[i])) name_at = i + 1;
    size_t dot = path.rfind('.');
    // A dot before the name belongs to a directory: A.B\C has no extension. With several dots the
    // last one counts, and .TXT is all extension with an empty base.
    size_t extension_at = dot != std::string_view::npos && dot >= name_at ? dot : path.size();
    parts.directory = std::string(path.substr(start, name_at - start));
    parts.base = std::string(path.substr(name_at, extension_at - name_at));
    parts.extension = std::string(path.substr(extension_at));
    for (const std::string* part : {&parts.directory, &parts.base, &parts.extension})
        if (part->size() >= name_part_capacity) return std::nullopt;
    return parts;
}

std::string merge_name(std::string_view drive, std::string_view directory, std::string_view base,
                       std::string_view extension) {
    std::string out(drive);
    out += directory;
    if (!directory.empty() && !is_separator(directory.back())) out += '\\';
    out += base;
    out += extension;
    return out;
}

std::string merge_path(std::optional<char> drive, std::optional<std::string_view> directory,
                       std::optional<std::string_view> name,
                       std::optional<std::string_view> extension) {
    std::string out;
    if (drive) {
        out += *drive;
        out += ':';
    }
    if (directory) {
        out += *directory;
        // A name that is present but empty still gets the backslash: directory \DIR, name "" and
        // extension TXT make \DIR\.TXT.
        if (name && !directory->empty() && !is_separator(directory->back()) &&
            directory->back() != ':') {
            out += '\\';
        }
    }
    if (name) out += *name;
    if (extension) {
        out += '.';
        out += *extension;
    }
    return out;
}

std::string wildcard_fill(std::string_view pattern, std::string_view name) {
    // Returned before any split, so no length limit applies here.
    if (pattern.find_first_of("?*") == std::string_view::npos) return std::string(pattern);
    auto target = split_name(pattern);
    auto found = split_name(name);
    if (!target || !found) return {};
    auto base = fill_part(target->base, found->base);
    auto extension = fill_part(target->extension, found->extension);
    if (!base || !extension) return {};
    return merge_name(target->drive, target->directory, *base, *extension);
}

size_t file_name_part(std::string_view path) {
    size_t last = path.find_last_of("\\/:");
    return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace shell
