// Real DOS programs, run in-process: a .COM image or an MZ executable is
// loaded into a block of the machine's memory, placed by the allocation
// strategy, with the environment copy, PSP and command tail DOS gives it,
// and runs on the machine's CPU until it ends; then every block and handle
// it owned is given back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos_error.h"
#include "platform/exec.h"

namespace platform {

class machine;
class memory;

// What the loader takes from a program file.
struct dos_image {
    bool exe = false;
    uint32_t image_offset = 0;  // where the load image starts in the file
    uint32_t image_size = 0;    // bytes of it
    // The paragraphs the program needs beyond its image, and the most it
    // wants (a .COM wants all there is).
    uint16_t min_extra = 0, max_extra = 0xFFFF;
    uint16_t ss = 0, sp = 0, cs = 0, ip = 0x100;  // relative to the load segment
    struct relocation {
        uint16_t offset, segment;
    };
    std::vector<relocation> relocations;
};

// The largest .COM image: 64 KiB less the PSP and the stack word.
inline constexpr uint32_t com_image_limit = 0xFF00;

// Reads a program file. Error 11 for an MZ header that lies (sizes past
// the end of the file or overflowing, a relocation table past the end, a
// relocation outside the image, an overlay), 8 for a .COM too large for a
// segment.
dos_result<dos_image> parse_dos_image(std::span<const uint8_t> file);

// AX=4B03h: the load image of the program file at the DOS path `path`
// copied to `segment`, an MZ image's relocations fixed up by `relocation`.
// 0 done; 2, 3, 5 as an open fails, 11 a file that is no program.
uint16_t load_overlay(machine& m, std::string_view path, uint16_t segment, uint16_t relocation);

// True when the MCB chain leads from the first block to its end through
// blocks marked M or Z, each one further up: what DOS calls memory control
// blocks not destroyed.
bool mcb_chain_intact(const memory& mem);

// AX=4B01h: the DOS binary at the DOS path `path` loaded as EXEC loads it,
// and not started; its PSP is the current one. `loaded.start` holds the
// registers it would start with, the AX it starts with on top of its stack.
struct loaded_program {
    uint16_t psp = 0;
    cpu_registers start;
};
uint16_t load_dos_program(machine& m, std::string_view path, const exec_parameters& parameters,
                          loaded_program& loaded);

// The end of a program loaded with AX=4B01h, as DOS ends the current
// process: the vectors kept in its PSP put back, its handles closed, its
// blocks given back, its parent the current process again. One that stays
// resident (AH=31h) keeps its handles and blocks, its own cut to
// `resident_paragraphs`.
void end_loaded_program(machine& m, uint16_t psp,
                        std::optional<uint16_t> resident_paragraphs = std::nullopt);

// AX=4B00h for a DOS binary read through `program_fd`, its DOS name
// `program_name`. 0 when it ran (the machine's return code tells how it
// ended), else the DOS error of the failed load.
uint16_t run_dos_program(machine& m, int program_fd, std::string_view program_name,
                         const exec_parameters& parameters);

}  // namespace platform
