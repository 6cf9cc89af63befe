// The shell-wide state: everything the shell keeps between two command
// lines, in one record that every routine receives by reference.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "shell/state/country_info.h"
#include "shell/state/environment_index.h"

namespace shell {

// The record is the ground every folder stands on, so it names the parts
// that higher folders define only by declaration: the batch engine frees
// its contexts, the resident part is built by the top (core/shell_state.cpp),
// and the build's texts come from the language build.
struct batch_context;
struct build_texts;
struct resident_part;

// Frees whatever is still on the batch stack when the shell state goes
// away (EXIT inside a batch file leaves its contexts behind); defined by
// the batch engine.
struct batch_stack_owner {
    batch_context*& top;
    ~batch_stack_owner();
};

// One row of the context segment's tag table: the kind's limit, the bytes
// its entries use, the newest item's number and the number just below the
// oldest.
struct context_kind {
    uint16_t limit = 0;
    uint16_t used = 0;
    uint16_t newest = 0;
    uint16_t base = 0;
};

// The tags of the context segment's kinds (control codes, so they never
// collide with alias names).
namespace context_tag {
inline constexpr uint8_t history = 2;
inline constexpr uint8_t directory_stack = 3;
inline constexpr uint8_t batch_nesting = 4;
inline constexpr uint8_t last_directory = 5;
inline constexpr uint8_t swap_information = 6;
inline constexpr uint8_t aliases = 7;
}  // namespace context_tag
inline constexpr size_t context_tag_count = 8;  // indexed by tag; 0 and 1 unused

constexpr std::array<context_kind, context_tag_count> initial_context_kinds() {
    std::array<context_kind, context_tag_count> kinds{};
    kinds[context_tag::history].limit = 256;
    kinds[context_tag::directory_stack].limit = 256;
    kinds[context_tag::batch_nesting].limit = 5;
    kinds[context_tag::last_directory].limit = 0xFFFF;
    kinds[context_tag::swap_information].limit = 0xFFFF;
    kinds[context_tag::aliases].limit = 1024;
    return kinds;
}

// The non-local return to the shell's entry: a fatal condition throws it and
// `shell_main` ends the shell with its code.
struct shell_abort {
    int code;
};

struct shell_state {
    shell_state(platform::machine& m, const build_texts& build);
    ~shell_state();
    shell_state(const shell_state&) = delete;
    shell_state& operator=(const shell_state&) = delete;

    platform::machine& machine;
    const build_texts& texts;

    // Main loop.
    int echo_on = 1;
    int trace_depth = 0;
    int exit_requested = 0;
    uint8_t may_terminate = 1;
    uint16_t errorlevel = 0;
    int line_from_keyboard = 0;
    uint16_t current_help_id = 0;
    uint8_t lfn_enabled = 1;
    int swap_next = 0;
    int swap_default = 0;
    int saved_stdin = -1;
    int saved_stdout = -1;

    // Start-up.
    std::optional<std::string> shell_location;
    size_t swp_extension_at = 0;
    int startup_phase = 2;
    int show_help = 0;
    int start_result = 0;
    std::optional<std::string> autoexec_name;
    int skip_autoexec = 0;
    int autofail_critical = 0;
    int low_memory_only = 0;
    int keep_messages = 0;
    bool answer_letters_given = false;  // to DOS, for AX=6523h (give_answer_letters)
    int show_exit_code = 0;
    uint16_t env_size = 0;
    uint16_t buffer_length = 0;
    uint16_t input_length = 0;
    uint16_t psp = 0;  // the shell's own PSP segment
    uint32_t saved_terminate_address = 0;
    uint16_t saved_parent_psp = 0;

    // Environment.
    uint8_t env_alloc_flags = 4;
    std::array<std::unique_ptr<std::string>, 3> lookup_ring;
    env_index env_names;  // where the entries of the block start

    // Catalogue.
    uint16_t catalogue_segment = 0;
    uint16_t catalogue_count = 0;
    int catalogue_guard = 1;

    // Swapping to XMS: 0 not yet tried, 1 tried without success (or being
    // set up), 2 ready; the paragraphs and messages of the catalogue copy
    // kept in the XMS block (0: none).
    uint8_t swap_state = 0;
    uint16_t catalogue_in_xms = 0;
    uint16_t catalogue_in_xms_messages = 0;

    // National information cache.
    nls_info nls;
    bool nls_valid = false;

    // Batch files and FOR loops, innermost first.
    batch_context* current_batch = nullptr;
    int stop_all_batches = 0;
    batch_stack_owner batch_owner{current_batch};

    // Resident part: the Ctrl-Break counter, and the routines DOS calls.
    uint16_t break_count = 0;
    std::unique_ptr<resident_part> resident;

    // Programs: how the last one ended (0 normally, 1 Ctrl-Break, 2
    // critical error, 3 resident, -1 it could not start), and whether the
    // context segment is set aside while one runs.
    int16_t exit_reason = 0;
    int release_context_on_exec = 1;

    // Redirection: the temporary files that exist now, for the clean-up
    // when DOS ends the shell in the middle of a pipe.
    std::vector<std::string> temp_files;
    // A write to standard output took less than it was given (a full disk,
    // a device that failed): the redirection reports it when the command
    // is done.
    bool output_write_failed = false;

    // Context segment: the block of aliases, history, directory stack and
    // last directory (0: none), the accounting of each kind by its tag, the
    // contents while a program runs, and where the block may be allocated
    // (DOS strategy 42h upper memory first, last fit; 02h with /LOW).
    uint16_t context_segment = 0;
    std::array<context_kind, context_tag_count> context_kinds = initial_context_kinds();
    std::vector<uint8_t> context_heap_copy;
    uint16_t context_strategy = 0x42;
    // Lines entered in this session not yet in the history file (when one
    // is set): each goes behind what the file holds as it is entered, and
    // what could not be written is tried again with the next line and at
    // exit. A failure is said once.
    std::vector<std::string> history_session_lines;
    bool history_write_failure_said = false;

    // Settings commands.
    uint8_t lfnfor_flag = 0;
    uint8_t lfn_complete_flag = 0;

    platform::file_system& files() { return machine.files(); }
    platform::memory& mem() { return machine.mem(); }
};

}  // namespace shell
