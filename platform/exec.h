// Starting programs (INT 21h AX=4B00h) and what is left of them afterwards
// (AH=4Dh), with the helpers around a start: how a file is run, the DOS C
// run-time's reading of a command tail, and the FCB name parse (AH=29h).
//
// A host executable on a DOS drive (an ELF file, or a "#!" script with its
// run bit) runs as a child process of the host: its environment is the DOS
// environment block the caller passed, converted to UTF-8, plus the
// platform's settings that let a program of ours rebuild the same drives,
// current directories and standard handles; its arguments are the command
// tail split by the DOS C run-time rule; its working directory is the host
// folder of the current DOS directory; its standard input, output and error
// are the host files behind DOS handles 0, 1 and 2. Any other file is a DOS
// binary, a .COM image or an MZ executable, and runs in-process on the
// machine's CPU (dos_program.h); one it cannot load is "invalid format"
// (11).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interrupt_vectors.h"

namespace platform {

// The parameter block of AX=4B00h, its far pointers split in segment and
// offset.
struct exec_parameters {
    uint16_t environment = 0;                    // 0: a copy of the caller's environment
    uint16_t tail_segment = 0, tail_offset = 0;  // length byte, text, CR
    uint16_t fcb1_segment = 0, fcb1_offset = 0;
    uint16_t fcb2_segment = 0, fcb2_offset = 0;
};

// A DOS program the processor stopped: what it ran into.
enum class program_fault : uint8_t {
    none,
    invalid_opcode,
    processor_fault,
    divide_overflow,
    memory_destroyed,  // it wrote over the memory control blocks
};

// AH=4Dh: AL the program's return code, AH how it ended (`termination`);
// for a DOS program the processor stopped, the fault and where it stood.
struct program_return {
    uint8_t code = 0;
    uint8_t type = termination::normal;
    program_fault fault = program_fault::none;
    uint16_t fault_segment = 0, fault_offset = 0;
};

// The one place that decides how EXEC runs a file: by what the file
// opened for reading behind `fd` holds (an ELF image or a "#!" script with
// its run bit runs on the host, anything else regular is a DOS image).
enum class program_kind : uint8_t { host_executable, host_script, dos_binary, not_a_program };
program_kind classify_program(int fd);

// The arguments a DOS C run-time makes of a command tail: words separated
// by blanks and tabs; double quotes group blanks into a word and are
// dropped; 2n backslashes before a quote give n backslashes and the quote
// does its work, 2n+1 give n backslashes and a literal quote; other
// backslashes are plain characters.
std::vector<std::string> split_command_tail(std::string_view tail);

// AH=29h with AL=01h: fills a 37-byte FCB (drive, 8-byte name, 3-byte
// extension, blank-padded, "*" filled with "?") from the start of `text`,
// leading separators skipped. Returns how many characters were taken; AL
// (0 plain name, 1 wildcards, FFh bad drive) in `result`.
size_t parse_fcb_name(std::string_view text, std::span<uint8_t, 37> fcb, uint8_t& result);

}  // namespace platform
