// How the entries of a host folder look from DOS: each host name (UTF-8)
// gets a long name in the bytes of the active code page and a unique 8.3
// name, its own when it is a valid one, otherwise an alias "LONGNA~1.TXT".
//
// Aliases are handed out in the byte order of the host names, after every
// entry whose own name is a valid 8.3 name has taken it, so they stay the
// same for as long as the folder holds the same names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class code_page;

struct host_entry {
    std::string host_name;   // as on the host, UTF-8
    std::string long_name;   // what the long-name services show, code page bytes
    std::string short_name;  // the unique 8.3 name, upper case
    bool aliased = false;    // short_name is an alias, not the long name itself
};

// The host path of `name` inside the host folder `folder`.
std::string join_host_path(const std::string& folder, std::string_view name);

// True when `host_path` (after following every symbolic link in it) lies
// in `root` or is `root` itself. `root` has no symbolic links itself.
bool lies_inside(const std::string& host_path, const std::string& root);

class host_directory {
public:
    // The entries of `folder` in host-name order, without "." and "..".
    // Symbolic links that lead out of `root` (or nowhere) are left out: a
    // DOS path never reaches a file outside its drive. nullopt when the
    // folder cannot be read.
    static std::optional<host_directory> read(const std::string& folder, const std::string& root,
                                              const code_page& cp);

    const std::vector<host_entry>& entries() const { return entries_; }
    // By 8.3 name; `short_name` must be upper case (see shorten_name).
    const host_entry* find_short(std::string_view short_name) const;
    // By long name: the exact bytes first, then regardless of case.
    const host_entry* find_long(std::string_view long_name, const code_page& cp) const;
    const host_entry* find_host(std::string_view host_name) const;

private:
    std::vector<host_entry> entries_;
};

// The long name DOS sees for a host name: code page bytes, with '_' for
// characters the code page lacks or a DOS name cannot hold. `exact` tells
// whether it converts back to the same host name.
std::string long_name_of(std::string_view host_name, const code_page& cp, bool* exact = nullptr);

}  // namespace platform
