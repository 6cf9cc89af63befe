// The downloader's main flow, run on a machine with the program loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/tcpip.h"

namespace downloader {

// The repository port unless the server setting names another.
inline constexpr uint16_t repository_port = 80;
// The working block of the program: decoder state, data buffer, address,
// request path and output name.
inline constexpr size_t working_block_size = 5144;
inline constexpr size_t working_block_data_offset = 20;

struct repository_server {
    std::string host;
    uint16_t port = repository_port;
};

// "host" or "host:port"; a suffix that is not a port number stays part of
// the host (which then does not resolve).
repository_server parse_repository_server(std::string_view setting);

// The value of `name` in the DOS environment block of the program whose
// PSP is at `psp`; nullopt when it is not set.
std::optional<std::string> environment_value(const platform::memory& mem, uint16_t psp,
                                             std::string_view name);

// Runs tarrow for the program at `psp`: its command tail and environment
// are those DOS gave it. `server` is the repository host setting.
// Returns the exit status.
int tarrow_main(platform::machine& m, uint16_t psp, platform::tcpip_kit& kit,
                std::string_view server);

}  // namespace downloader
