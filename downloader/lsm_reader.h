// Reading "key: value" lines of LSM package descriptions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "downloader/byte_reader.h"

namespace downloader {

// Longest version text kept, NUL included.
inline constexpr size_t version_capacity = 20;
// Line buffer of the LSM reader: key, delimiter and value share it.
inline constexpr size_t lsm_line_capacity = 128;

struct field_line {
    std::string_view key;
    std::optional<std::string_view> value;  // nullopt: the line has no delimiter
};

// Removes leading and trailing blanks (space, tab, CR, LF).
std::string_view trim_blanks(std::string_view text);

// Reads the next line into `buffer`, split at the first `delimiter`. Key,
// delimiter and value together keep at most buffer.size() - 1 characters;
// the rest of a longer line is read and dropped. CR is ignored. Both parts
// come back trimmed and point into `buffer`. nullopt at the end of the file
// with nothing read.
std::optional<field_line> read_field_line(byte_reader& in, std::span<char> buffer, char delimiter);

// The value of the last "version" line (key compared without regard to
// ASCII case), cut to version_capacity - 1 characters; empty when there is
// none. -1 when the file cannot be opened, else 0.
int lsm_get_version(file_opener& files, std::string_view path, std::string& version);

}  // namespace downloader
