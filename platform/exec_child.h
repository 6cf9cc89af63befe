// The host side of EXEC: a host program started as a child process, and
// the rules for what reaches it. Private to the platform (exec.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct host_child {
    // The program file and the working folder, opened beneath their
    // drives' roots: what is started and where is what these descriptors
    // hold, whatever their names lead to meanwhile.
    int program = -1;
    int folder = -1;
    std::string folder_path;  // the working folder's host path (for arguments)
    // A "#!" script's host path: its interpreter opens it by that name.
    std::string script;
    std::vector<std::string> argv;
    std::vector<std::string> envp;
    std::vector<int> fds = std::vector<int>(3, -1);  // for host descriptors 0, 1, 2 and on
};

// Runs the child to its end and returns its wait status; nullopt with the
// DOS error in `error` when it never ran. The child is spawned (the host's
// vfork-style start, no copy of this process), an ELF program through its
// descriptor, and starts in `folder` with the
// descriptors on 0, 1, 2 and on, its signals at their defaults and none
// blocked. While it runs Ctrl-C goes to it alone: this process only waits.
std::optional<int> run_host_child(const host_child& child, uint16_t& error);

// A child's arguments (its name left out) as BRANNIX_ARGV carries them.
std::string joined_arguments(const std::vector<std::string>& args);

// True for a variable that changes how the host loads or starts programs
// (the dynamic loader's LD_*, GCONV_PATH, a shell's start-up file, an
// interpreter's start-up options): DOS text must never set one.
bool changes_how_programs_load(std::string_view name);

}  // namespace platform
