// The shell's file-name layer: full paths and true names, short names of
// long ones, attributes, directory searches that see long names, and
// opening, creating, renaming and deleting files and directories.
//
// Long-name calls are made while `lfn_enabled` is set (the true name and
// renaming try them always) and every one falls back to the plain DOS
// call when it is missing or fails. DOS is always handed the short name of
// an object that exists, so that a name known only in its long form works
// with the plain calls too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace shell {

struct shell_state;

// A name made absolute: drive, the current directory of that drive where
// the name is relative, "." and ".." applied (never above the root), "/"
// read as "\" and every character upper-cased for file names. None after
// the error was printed.
std::optional<std::string> full_path(shell_state& sh, std::string_view name);
// The canonical name DOS gives the object: long names where the object
// exists and the long-name service is there, else the short form. None
// after the error was printed.
std::optional<std::string> true_name(shell_state& sh, std::string_view name);
// 1 when both names lead to the same object (also through another drive
// mapped to the same folder, or a link), 0 when not, -1 when either true
// name cannot be made (the error is printed). A new long name that has no
// true name yet is compared by its full path as written.
int same_true_name(shell_state& sh, std::string_view a, std::string_view b);
// A name DOS accepts as it stands comes back unchanged; otherwise, while
// long names are in use, the short path of the object it names.
std::string short_name(shell_state& sh, std::string_view name);

// What `attribute_query` reports: 0 for nothing there; otherwise the DOS
// attributes with the read-only bit turned round and one of the marks.
namespace attribute_query_bits {
inline constexpr uint16_t writable = 0x0001;
inline constexpr uint16_t directory = 0x0010;
inline constexpr uint16_t long_name_entry = 0x2000;  // all four low bits set, alone
inline constexpr uint16_t ordinary = 0x4000;         // neither a directory nor a label
}  // namespace attribute_query_bits
uint16_t attribute_query(shell_state& sh, std::string_view name);

// The DOS find area with its name field widened to long names, and the
// state of a long-name search behind it.
inline constexpr size_t find_name_capacity = 260;  // MAX_PATH with its NUL
struct find_record {
    uint8_t attribute = 0;
    uint16_t time = 0;  // hours bits 11-15, minutes bits 5-10, seconds/2 bits 0-4
    uint16_t date = 0;  // years since 1980 bits 9-15, month bits 5-8, day bits 0-4
    uint32_t size = 0;
    std::string name;  // 8.3 from a DOS search, the long name from a long-name search
    bool long_search = false;
    uint16_t search_handle = 0;
    platform::dos_find_data dos;  // what DOS keeps between find-first and find-next
};

// 0 found (the record holds the entry), else the DOS error (18 no more).
// `mask` selects hidden, system and directory entries besides the plain.
int find_first(shell_state& sh, std::string_view pattern, find_record& record, uint8_t mask);
int find_next(shell_state& sh, find_record& record);
int find_close(shell_state& sh, find_record& record);

// Opens a file or device (access 0 read, 1 write, 2 both). With `create` a
// missing file is made; with `append` the position is its end. An existing
// file is never cut short. "CON:" and other device names lose their
// colon. A DOS handle, or -1.
int open_file(shell_state& sh, std::string_view name, uint8_t access, bool create, bool append);
// Makes a new file, never replacing one; 0 or -1.
int create_file(shell_state& sh, std::string_view name, uint8_t attributes);
// Renames a file or directory; a new name that exists is refused as an
// access denial. 0, or -1 with the DOS error in `dos_error`.
int rename_file(shell_state& sh, std::string_view old_name, std::string_view new_name,
                uint16_t* dos_error = nullptr);
// 0 or -1.
int make_directory(shell_state& sh, std::string_view name);
int remove_directory(shell_state& sh, std::string_view name);
int change_directory(shell_state& sh, std::string_view name);
// 0 or the DOS error.
uint16_t delete_file(shell_state& sh, std::string_view name);

// TRUENAME [name]: prints the true name of the name, or of the current
// directory; 1 printed, 0 failed.
int truename_command(shell_state& sh, std::string& args);

}  // namespace shell
