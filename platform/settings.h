// Every host environment variable the platform reads, in one place. They
// configure the machine a DOS program runs on and are kept out of the DOS
// environment the programs see; a child gets them back from its parent.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

namespace setting {
// Drive table: "C=/home/me/dos;D=/srv/cd:ro;A=:nodisk".
inline constexpr const char* drives = "BRANNIX_DRIVES";
// Current drive and the current directory of each drive: "C:\DOS;D:\".
inline constexpr const char* current_dirs = "BRANNIX_CURRENT";
// Upper memory: "off" or "0" leaves it out.
inline constexpr const char* upper_memory = "BRANNIX_UMB";
// XMS memory in KiB; 0 means no XMS driver.
inline constexpr const char* xms_kib = "BRANNIX_XMS";
// Long-file-name services: "off" or "0" switches them off.
inline constexpr const char* lfn = "BRANNIX_LFN";
// Country code (48 Poland, 90 Turkey, 386 Slovenia, 46 Sweden, 1 neutral).
inline constexpr const char* country = "BRANNIX_COUNTRY";
// Code page override for the country (437, 667, 852, 857, 819).
inline constexpr const char* code_page = "BRANNIX_CODEPAGE";
// Which standard handles a parent passed as devices: "0=con,1=file,2=con".
inline constexpr const char* standard_handles = "BRANNIX_HANDLES";
// In a child: the host descriptors of its console, the CON device, for
// input, output and error ("3,4,5"). The parent passes them when it gives
// some standard handles as files or NUL, so that what the child sends to
// CON by name reaches the parent's console and not those files.
inline constexpr const char* console = "BRANNIX_CONSOLE";
// Host files behind the printers and serial ports:
// "LPT1=/home/me/printer.txt;COM1=/tmp/com1.log" (PRN is LPT1, AUX is COM1).
// A device with no file set takes its data and keeps nothing.
inline constexpr const char* devices = "BRANNIX_DEVICES";
// Set by EXEC in a child it starts: the host environment is the DOS
// environment the parent passed, with the host's own search path in PATH.
inline constexpr const char* child = "BRANNIX_CHILD";
// In a child: the DOS PATH of the parent's block (absent when it had none).
inline constexpr const char* dos_path = "BRANNIX_DOS_PATH";
// The host search path of the first program, handed down to every child.
inline constexpr const char* host_path = "BRANNIX_HOST_PATH";
// In a child: the arguments its parent gave the host program, joined by
// 1Fh, so that a program of ours knows the tail below belongs to them even
// where DOS names in them became host paths.
inline constexpr const char* host_arguments = "BRANNIX_ARGV";
// In a child: the command tail exactly as the parent passed it.
inline constexpr const char* command_tail = "BRANNIX_TAIL";
// The shell's history file, a host file of UTF-8 lines: loaded at start,
// each line entered added at once (a new file renamed over the old). Unset:
// no file.
inline constexpr const char* history_file = "BRANNIX_HISTORY";
// MEMORY's report of the arena (conventional, upper and XMS memory) after
// the shell's own blocks: "off" leaves it out.
inline constexpr const char* memory_report = "BRANNIX_MEMORY_ARENA";
// The console's ANSI driver: "off" leaves escape sequences as text (ESC
// then shows as its glyph).
inline constexpr const char* ansi = "BRANNIX_ANSI";
// Batch files saved in UTF-8 (a byte-order mark, or valid UTF-8 with a
// character beyond ASCII) are read in the code page: "off" reads every
// batch file as code page bytes.
inline constexpr const char* batch_utf8 = "BRANNIX_BATCH_UTF8";
// The drives host programs may start from: letters, "Z" or "C,Z"; unset,
// every drive.
inline constexpr const char* program_drives = "BRANNIX_PROGRAM_DRIVES";
// "off": host programs get their arguments as written, not DOS names
// turned into host paths.
inline constexpr const char* path_arguments = "BRANNIX_PATH_ARGUMENTS";
// In a child: BRANNIX_HELD_NAME=value carries a DOS variable that changes
// how the host loads programs, which the child's host environment has only
// as the host had it at start.
inline constexpr const char* held_variable_prefix = "BRANNIX_HELD_";
// "1": a DOS service a DOS program asks for and the machine does not
// provide is reported once on standard error.
inline constexpr const char* trace_unknown = "BRANNIX_TRACE_UNKNOWN";
// The downloader's repository host: "host[:port]".
inline constexpr const char* tarrow_server = "TARROW_SERVER";
}  // namespace setting

struct machine_settings {
    std::vector<drive_config> drives;
    std::string program_folder;  // host folder of the installed programs
    std::string current_dirs;    // as in BRANNIX_CURRENT; empty: derived from the host folder
    bool upper_memory = true;
    uint32_t xms_kib = 16384;
    bool lfn = true;
    bool ansi = true;
    bool batch_utf8 = true;
    uint16_t country = 0;    // 0: the build's own country
    uint16_t code_page = 0;  // 0: the country's code page
    std::string standard_handles;
    std::string tarrow_server;  // host[:port], empty for the built-in default
    bool memory_arena_report = true;
    std::string history_file;  // host path, empty for none
    bool trace_unknown = false;
    std::map<std::string, std::string> device_targets;  // device name -> host file
    // The host descriptors the console stands on: input, output, error.
    std::array<int, 3> console_descriptors{0, 1, 2};
    bool child = false;            // started by EXEC of a program of ours
    std::optional<std::string> dos_path;  // a child's DOS PATH
    // PATH for the host programs EXEC starts (the host's own, where it has one).
    std::string host_search_path = "/usr/local/bin:/usr/bin:/bin";
    std::optional<std::string> command_tail;    // a child's tail as passed
    std::optional<std::string> host_arguments;  // a child's arguments as its parent made them
    std::string program_drives;                 // upper-case letters; empty: every drive
    bool path_arguments = true;
    // The host's values at start of the variables that change how the host
    // loads programs (see `changes_how_programs_load`).
    std::map<std::string, std::string> loader_variables;
    // A child's DOS variables held out of its host environment.
    std::vector<std::string> held_variables;

    bool may_start_host_programs_from(char drive_letter) const;

    // Reads the settings from the host environment. `program_folder` is the
    // host folder of the installed programs (the default read-only Z:).
    static machine_settings from_host_environment(const std::string& program_folder);
    // Parses a BRANNIX_DRIVES value; malformed entries are skipped.
    static std::vector<drive_config> parse_drives(const std::string& text);
    // Parses a BRANNIX_DEVICES value; names are upper-cased, and entries
    // that name no printer or serial port are skipped.
    static std::map<std::string, std::string> parse_devices(const std::string& text);
    // The variables a child needs to rebuild this machine, as NAME=value
    // (EXEC adds the live state: current directories, handles, tail).
    std::vector<std::string> to_host_environment() const;
};

// Checks every setting in the host environment (`read` is getenv): the
// first value that cannot be used, as one line "NAME=value: why; allowed:
// ...", or nothing when all can be used. An empty value counts as unset.
std::optional<std::string> check_settings(char* (*read)(const char*));

// True when a host variable name belongs to the platform and must not
// appear in the DOS environment.
bool is_platform_setting(const std::string& name);

}  // namespace platform
