// Taking file names apart and putting them together: drive, directory,
// base name and extension, and the target name a wildcard pattern makes
// of a name found. Pure text work: nothing here asks DOS anything.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct name_parts {
    std::string drive;      // "X:" or empty
    std::string directory;  // up to and with its closing backslash, or empty
    std::string base;
    std::string extension;  // with its dot, or empty
};

// Each part is kept in a buffer of 256 bytes; a path with a longer part is
// refused rather than cut.
inline constexpr size_t name_part_capacity = 256;
std::optional<name_parts> split_name(std::string_view path);

// Drive, directory, a backslash unless the directory is empty or ends in
// one, base name and extension (which carries its own dot).
std::string merge_name(std::string_view drive, std::string_view directory, std::string_view base,
                       std::string_view extension);

// "X:" for a drive letter, the directory, a backslash before the name
// unless the directory ends with a backslash, slash or colon, the name,
// and "." with the extension. Any part may be left out.
std::string merge_path(std::optional<char> drive, std::optional<std::string_view> directory,
                       std::optional<std::string_view> name,
                       std::optional<std::string_view> extension);

// The name a pattern makes of `name`: "*.BAK" and FOO.TXT give FOO.BAK,
// "X?Z" and ABC give XBZ. A pattern without wildcards is its own result.
// Empty when a part would be longer than 254 characters.
inline constexpr size_t filled_part_capacity = 254;
std::string wildcard_fill(std::string_view pattern, std::string_view name);

// The position just behind the last backslash, slash or colon: where the
// name of the file itself starts.
size_t file_name_part(std::string_view path);

}  // namespace shell
