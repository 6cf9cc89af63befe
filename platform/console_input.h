// DOS console input through standard input (INT 21h AH=07h and AX=0C07h):
// a key from the console when handle 0 is the console device, else a byte
// of whatever handle 0 was redirected to.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

class machine;

// AH=07h, no echo. An extended key comes back whole, as 100h plus its scan
// code (DOS hands out 0 and then the scan code). nullopt: the input has
// ended for good (end of a redirected file or of the host's input).
std::optional<uint16_t> direct_console_input(machine& m);
// AX=0C07h: drops keys typed ahead on a keyboard, then AH=07h.
std::optional<uint16_t> flush_and_direct_console_input(machine& m);

}  // namespace platform
