// One machine: the memory, drives and handles, console, clock and country
// of the small DOS a program runs on. Programs get it by reference; there
// are no globals, so tests run many machines in one process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/country.h"
#include "platform/exec.h"
#include "platform/file_system.h"
#include "platform/interrupt_vectors.h"
#include "platform/memory.h"
#include "platform/multiplex.h"
#include "platform/settings.h"
#include "platform/xms.h"

namespace platform {

class cpu;

// INT 21h AH=30h: the DOS version and the OEM number of the kernel. FDh
// is the number of the distribution's own kernel; BL FFh says it has no
// version text of its own (AX=33FFh).
struct dos_version_info {
    uint8_t major = 7, minor = 10;
    uint8_t oem = 0xFD;
    uint8_t revision = 0xFF;
};

// What the platform needs to know of the program it starts.
struct program_image {
    std::string dos_path;             // e.g. "Z:\COMMAND.COM", code page bytes
    std::string mcb_name;             // e.g. "COMMAND"
    uint16_t image_paragraphs = 0x1000;  // size of the program's memory block
};

// The host path of the running program's own executable; empty when the
// host does not tell.
std::string own_host_executable();
// The host folder of a host file path ("/" for a file in the root).
std::string host_folder_of(const std::string& host_path);

class machine {
public:
    // `build_country` is the country of the program's language build, used
    // unless the settings name another.
    machine(const machine_settings& settings, std::unique_ptr<console_backend> backend,
            uint16_t build_country);
    ~machine();
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    memory& mem() { return memory_; }
    console& con() { return *console_; }
    file_system& files() { return *files_; }
    class clock& clk() { return clock_; }
    country& nls() { return *country_; }
    const machine_settings& settings() const { return settings_; }
    dos_version_info dos_version() const { return {}; }
    multiplex& mux() { return multiplex_; }
    interrupt_vectors& vectors() { return vectors_; }
    xms_driver& xms() { return xms_; }

    // AX=6602h: makes `number` the active code page of the whole machine:
    // the country tables, what the console converts output and typed input
    // through, DOS names on the drives, and what the programs it starts
    // get. 0 done; error 2 for a code page the machine does not carry.
    uint16_t set_code_page(uint16_t number);

    // AH=54h and AH=2Eh: the verify-after-write flag. Every write to a
    // host file is a write the host has taken, so there is nothing more to
    // check; the flag is kept for those who ask.
    bool verify_flag() const { return verify_; }
    void set_verify_flag(bool on) { verify_ = on; }
    // AX=3300h and AX=3301h: extended Ctrl-Break checking. Ctrl-C is seen
    // at console reads and writes either way.
    bool break_checking() const { return break_checking_; }
    void set_break_checking(bool on) { break_checking_ = on; }

    // AX=4B00h: runs the program at the DOS path `path` to its end (see
    // exec.h). 0 when it ran, else the DOS error of the failed start: 2 or
    // 3 not found, 5 a directory or refused by the host, 8 too little DOS
    // memory for its environment and PSP, 11 not a program this machine
    // runs.
    uint16_t exec(std::string_view path, const exec_parameters& parameters);
    // A file the program makes only for a while (a pipe's temporary file):
    // removed when the host ends the program (SIGTERM, SIGHUP) before the
    // program removes it itself; see host_signals.h. Forgotten again by
    // `forget_temporary_file`, before the program removes it.
    void note_temporary_file(std::string_view dos_path);
    void forget_temporary_file(std::string_view dos_path);

    // AH=4Dh: how the last program EXEC ran ended.
    program_return return_code() const { return last_return_; }
    void set_return_code(const program_return& r) { last_return_ = r; }
    // The x86 processor DOS programs run on, made the first time one runs.
    class cpu& processor();
    // AH=4Ch of the first program: the terminal goes back to the user and
    // the host process ends with `code`.
    [[noreturn]] void terminate_process(uint8_t code);

    // Loads a program the way DOS EXEC leaves it: an environment block made
    // of `environment` (NAME=value strings, code page bytes) followed by the
    // program's own path, a memory block of the image size with its PSP, the
    // command tail and the standard handles. A tail longer than the 126
    // bytes of the PSP is cut there and given whole in CMDLINE, the way the
    // shell passes long tails to its own children. Returns the PSP segment,
    // 0 when memory is short.
    uint16_t load_program(const program_image& image, const std::vector<std::string>& environment,
                          std::string_view command_tail);

    // The DOS environment of a program started from a host shell: every host
    // variable as it stands (converted to the code page), except the
    // platform's own settings, and PATH and COMSPEC, which take the DOS
    // defaults of the program folder drive. A program EXEC started gets its
    // parent's block back: the variables as they stand, PATH the parent's.
    std::vector<std::string> environment_from_host(char** host_environ) const;
    // The command tail of a program started from a host shell: its
    // arguments joined by blanks, converted to the code page. A program
    // EXEC started gets the tail its parent passed, quotes and all.
    std::string command_tail_from_host(int argc, char** argv) const;
    // The DOS path of a host file when it lies on a mapped drive.
    std::optional<std::string> dos_path_of_host(const std::string& host_path) const;

private:
    machine_settings settings_;
    memory memory_;
    std::unique_ptr<console> console_;
    std::unique_ptr<file_system> files_;
    class clock clock_;
    std::unique_ptr<country> country_;
    multiplex multiplex_;
    interrupt_vectors vectors_;
    xms_driver xms_;
    program_return last_return_;
    std::map<std::string, int, std::less<>> temporary_files_;  // DOS path -> slot held
    std::unique_ptr<class cpu> cpu_;
    bool verify_ = false;
    bool break_checking_ = false;
};

}  // namespace platform
