// DOS attributes and file times of host files.
//
// Read-only is the host's write permission and the directory bit the host's
// file type. Hidden, system and archive are kept in the `user.DOSATTRIB`
// extended attribute as file servers keep them: the text "0x" and the
// attribute byte in hex ("0x22"). A file without that attribute, or on a
// file system that has no extended attributes, is hidden when its host name
// starts with a dot, and a plain file carries the archive bit (it was never
// backed up); on such a file system hidden, system and archive cannot be
// changed, and setting them is accepted without effect.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace platform {

// The name of the extended attribute that holds hidden, system and archive.
inline constexpr const char* dos_attribute_xattr = "user.DOSATTRIB";

// The DOS attribute byte of a host entry opened beneath its drive's root
// (an O_PATH descriptor will do); `host_name` is its last component.
uint8_t read_dos_attributes(int fd, std::string_view host_name, const struct stat& st);
// The same of the entry `host_name` (not a link) of the folder behind
// `folder_fd`, without opening it.
uint8_t read_dos_attributes_at(int folder_fd, std::string_view host_name, const struct stat& st);

// Stores the attributes: read-only through the write permission (of files
// only), hidden, system and archive in the extended attribute. Returns a DOS
// error code: only a failed permission change is an error. `none_stored`:
// the file was made just now, so it has no stored attributes to look at.
uint16_t write_dos_attributes(int fd, std::string_view host_name, const struct stat& st,
                              uint8_t attributes, bool none_stored = false);

// Sets the archive bit of a file that has the extended attribute without it
// (after the file was written to).
void mark_archive(int fd);

// DOS date and time words of a host time, in local time; times outside the
// DOS range (1980 to 2107) are clamped to its ends.
file_time dos_time_of(time_t when);
time_t host_time_of(file_time when);

}  // namespace platform
