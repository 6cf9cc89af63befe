/*
 * Brings the shell up from its program segment prefix (PSP) and takes it down again. start_up
 * saves the PSP fields it changes, finds the shell's own file, reads the command tail through
 * shell_option, sets up the environment and then runs the start file and a given command. It
 * returns 0 to go on, 1 when no shell file is found and 7 after help or a /C command in a shell
 * that may end. termination_cleanup puts back what start_up saved, and ask_shell_location lets the
 * user name the shell file; both it and start_up go through set_shell_location.
 */
#include "shell/core/start_up.h"

#include "shell/commands/settings_commands.h"
#include "shell/core/dispatch.h"
#include "shell/input/context_segment.h"
#include "shell/input/line_editor.h"
#include "shell/input/saved_history.h"
#include "shell/messages/build_texts.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/messages/resource_blocks.h"
#include "shell/nls/national_formats.h"
#include "shell/resident/resident.h"
#include "shell/resident/xms_swap.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_option = 1;
constexpr message_id too_many_parameters = 8;
constexpr message_id syntax_error = 31;
constexpr message_id buffer_length_unsupported = 56;
constexpr message_id input_length_unsupported = 57;
constexpr message_id cannot_open_file = 60;
constexpr message_id damaged_command_line = 75;
constexpr message_id quoted_command_option = 76;
constexpr message_id location_not_full = 77;
constexpr message_id file_not_found = 13;
constexpr message_id skipping_start_file = 170;
constexpr message_id command_help = 199;
constexpr message_id not_a_shell_file = 244;
constexpr message_id shell_is_a_device = 243;
constexpr size_t tail_capacity = 126;
constexpr size_t location_limit = 32767;
constexpr uint16_t environment_minimum_free = 256;

std::string upper_ascii(std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    return s;
}

// The option callback of the COMMAND command line. Flags toggle, so an
// option given twice is as good as not given.
int shell_option(shell_state& sh, std::string& name, char letter, int sign,
                 const std::optional<std::string>& value) {
    std::string long_name = upper_ascii(name);
    switch (letter) {
        case '?':
            sh.show_help = 1;
            return option_result::accepted;
        case '!':
            return option_result::accepted;
        case 'C':
            // /C and /K both end the option scan and leave the rest of the tail as the command.
            // They differ in this value, which start_up returns once the command has run.
            sh.start_result = 7;
            return option_result::command_follows;
        case 'K':
            return option_result::command_follows;
        case 'D':
            return set_boolean_option(sh, name, sign, value, sh.skip_autoexec, true);
        case 'E':
            return set_number_option(sh, name, value, sh.env_size);
        case 'F':
            return set_boolean_option(sh, name, sign, value, sh.autofail_critical, true);
        case 'L':
            return set_number_option(sh, name, value, sh.buffer_length);
        case 'U':
            return set_number_option(sh, name, value, sh.input_length);
        case 'P':
            if (value) {
                int r = set_string_option(sh, name, value, sh.autoexec_name);
                // A bad name returns before the next step, so the shell does not become permanent
                // by a failed /P.
                if (r != option_result::accepted) return r;
            }
            sh.may_terminate = 0;
            return option_result::accepted;
        case 'Y':
            return set_boolean_option(sh, name, sign, value, sh.trace_depth, true);
        case 'Z':
            return set_boolean_option(sh, name, sign, value, sh.show_exit_code, true);
        default:
            break;
    }
    if (letter == 0) {
        if (long_name == "LOW")
            return set_boolean_option(sh, name, sign, value, sh.low_memory_only, true);
        if (long_name == "MSG")
            return set_boolean_option(sh, name, sign, value, sh.keep_messages, true);
        if (long_name == "SWAP")
            return set_boolean_option(sh, name, sign, value, sh.swap_default, true);
        // A command written against its letter arrives as a long name: "/Cdir" comes here as
        // "CDIR" and counts as /C. The text itself is taken from the tail in start_up, so its case
        // is kept.
        if (!long_name.empty() && long_name[0] == 'C') {
            sh.start_result = 7;
            return option_result::command_follows;
        }
        if (!long_name.empty() && long_name[0] == 'K') return option_result::command_follows;
    }
    print_error(sh, invalid_option, {name});
    return option_result::error;
}

// The environment pointer must name a block of the DOS memory chain.
void check_environment_block(shell_state& sh) {
    platform::memory& m = sh.mem();
    uint16_t env = m.read16(sh.psp, platform::psp_offset::environment);
    if (!env) return;
    bool linked = m.get_umb_link();
    // Upper blocks are in the chain only while the link is on. The former state is put back after
    // the walk.
    if (m.has_upper_memory()) m.set_umb_link(true);
    uint16_t mcb = m.first_mcb();
    bool found = false, broken = false;
    // There are no more than 65536 segments, so the count ends the walk even if a damaged chain
    // runs in a circle.
    for (int guard = 0; guard < 0x10000; ++guard) {
        uint8_t sig = m.read8(mcb, platform::mcb_offset::signature);
        if (sig != 'M' && sig != 'Z') {
            broken = true;
            break;
        }
        // A block's control paragraph lies directly before it, so the environment at segment env
        // has its own at env - 1.
        if (mcb == uint16_t(env - 1)) {
            found = true;
            break;
        }
        if (sig == 'Z') break;
        // The size leaves out the control paragraph: one at 1000h with size 20h is followed by the
        // next at 1021h.
        mcb = uint16_t(mcb + 1 + m.read16(mcb, platform::mcb_offset::size));
    }
    if (m.has_upper_memory()) m.set_umb_link(linked);
    // The pointer is cleared only if no bad signature was met; a broken chain does not prove that
    // the block is missing.
    if (!found && !broken) m.write16(sh.psp, platform::psp_offset::environment, 0);
}

// The program's own path that DOS stores behind the environment strings.
std::optional<std::string> program_path(shell_state& sh) {
    // Needs the strings behind the environment, so it has to run before start_up clears them.
    if (!env_segment(sh)) return std::nullopt;
    uint16_t count = env_string_count(sh, 0, 0);
    for (uint16_t n = 0; n < count; ++n) {
        uint16_t off = env_string_at(sh, 0, n);
        if (!off) break;
        std::string s = env_entry_text(sh, 0, off);
        if (!s.empty()) return s;
    }
    return std::nullopt;
}

bool is_plain_file(shell_state& sh, const std::string& name) {
    auto attributes = sh.files().get_attributes(name);
    // A name whose attributes cannot be read counts as no file.
    return attributes.ok() &&
           !(attributes.value & (platform::attribute::directory | platform::attribute::volume));
}

// A permanent shell: the banner, then AUTOEXEC.BAT in the root of the boot
// drive (or the file /P named) as a batch file; without one the user is
// asked for the date and time, as at every boot.
void run_start_file(shell_state& sh) {
    print_banner(sh);
    std::string start_file;
    if (sh.autoexec_name) {
        start_file = *sh.autoexec_name;
    } else {
        // Drives count from 1 here: 3 gives 'A' + 3 - 1, which is C.
        start_file = std::string(1, char('A' + sh.files().boot_drive() - 1)) + ":\\autoexec.bat";
    }
    if (sh.skip_autoexec) {
        print_message(sh, skipping_start_file, {start_file});
    } else if (is_plain_file(sh, start_file)) {
        process_input(sh, 1, start_file);
    } else {
        // Only a file named with /P is reported as missing; without AUTOEXEC.BAT the shell goes
        // straight to the date and time.
        if (sh.autoexec_name) print_error(sh, file_not_found, {*sh.autoexec_name});
        std::string none;
        date_command(sh, none);
        // time_command has to start from empty text, whatever date_command left in the string.
        none.clear();
        time_command(sh, none);
    }
    sh.autoexec_name.reset();
}

}  // namespace

// Checks a path and stores it as the shell's file. Returns 0 when stored, 4 when the text is
// unusable or cannot be resolved, and otherwise the code of check_shell_file; unless it returns 0,
// the former location stays. `verbose` turns on the messages, so start_up can try a word quietly
// first.
int set_shell_location(shell_state& sh, bool verbose, std::string_view given) {
    if (given.empty() || given.size() >= location_limit) {
        if (verbose) print_error(sh, syntax_error);
        return 4;
    }
    std::string path(given);
    bool complete = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
    if (!complete) {
        auto full = sh.files().true_name(path);
        if (!full.ok()) return 4;
        path = full.value;
        if (verbose) print_error(sh, location_not_full, {path});
    }
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    auto attributes = sh.files().get_attributes(path);
    if (attributes.ok() && (attributes.value & platform::attribute::directory)) {
        // "C:\DOS\" has lost its last backslash above and gets one back, while "C:\" kept its own;
        // both then end in one backslash and COMMAND.COM.
        if (!path.ends_with("\\")) path += '\\';
        path += "COMMAND.COM";
    }
    int checked = check_shell_file(sh, path);
    if (checked != 0) {
        if (verbose) {
            message_id m = checked == 3   ? not_a_shell_file
                           : checked == 2 ? shell_is_a_device
                                          : cannot_open_file;
            print_error(sh, m, {path});
        }
        return checked;
    }
    sh.shell_location = path;
    // 0 stands for no swap extension; a real position is at least 1, being one past the dot.
    sh.swp_extension_at = 0;
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('\\');
    // The dot must stand behind the last backslash, or it belongs to a directory name.
    // "C:\DOS\SHELL.SWP" is stored as "C:\DOS\SHELL.COM" with the extension at 13.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
        upper_ascii(path.substr(dot + 1)) == "SWP") {
        sh.shell_location->replace(dot + 1, std::string::npos, "COM");
        sh.swp_extension_at = dot + 1;
    }
    return 0;
}

int start_up(shell_state& sh) {
    platform::memory& m = sh.mem();
    sh.psp = m.current_psp();
    // Both fields are saved before anything changes them, as termination_cleanup writes them back.
    sh.saved_terminate_address = m.read32(sh.psp, platform::psp_offset::terminate_address);
    sh.saved_parent_psp = m.read16(sh.psp, platform::psp_offset::parent);
    // DOS does not take a program that is its own parent out of memory when it terminates.
    m.write16(sh.psp, platform::psp_offset::parent, sh.psp);
    install_resident_handlers(sh);

    check_environment_block(sh);
    sh.trace_depth = 0;
    bool show_banner = true;

    // The shell's own path is the first choice of location; a word on the command line can replace
    // it below. It must be read before the next step clears the strings it comes from.
    if (auto own = program_path(sh)) set_shell_location(sh, false, *own);
    env_clear_strings(sh, 0);

    uint8_t tail_length = m.read8(sh.psp, platform::psp_offset::tail_length);
    std::string tail;
    // With a length of 127 or more the tail is not read at all, and the shell starts as if it had
    // no parameters.
    if (tail_length > tail_capacity) {
        print_error(sh, damaged_command_line);
    } else {
        tail.resize(tail_length);
        m.copy_out(sh.psp, platform::psp_offset::tail,
                   std::span(reinterpret_cast<uint8_t*>(tail.data()), tail.size()));
    }
    // Has to come before the scan, where /P sets it to 0.
    sh.may_terminate = 1;

    // The options, a location and a console device; then perhaps a command.
    std::optional<std::string> pending;
    bool location_taken = false, device_taken = false;
    size_t pos = 0;
    // Each round takes the options at `pos` and then one word, so options may also stand between
    // and behind the words.
    for (;;) {
        int r = scan_leading_options(
            sh, tail, pos,
            [&](std::string& name, char letter, int sign, const std::optional<std::string>& value) {
                return shell_option(sh, name, letter, sign, value);
            });
        if (r == option_result::command_follows) {
            if (pos < tail.size() && tail[pos] == switch_character(sh))
                pending = tail.substr(std::min(tail.size(), pos + 2));
            else
                print_error(sh, quoted_command_option);
            break;
        }
        if (r != 0 && r != option_result::not_an_option) {
            sh.show_help = 1;
            break;
        }
        if (pos >= tail.size()) break;
        size_t end = word_end(sh, tail, pos);
        std::string word = copy_unquoted(tail, pos, end);
        pos = end;
        if (location_taken && device_taken) {
            print_error(sh, too_many_parameters, {word});
            sh.show_help = 1;
            continue;
        }
        int located = set_shell_location(sh, false, word);
        // Code 2 means a device. Once a location is taken, the next word can only be the console:
        // in "C:\DOS CON" the first word is the location and CON goes to ctty_command.
        if ((located == 2 && !device_taken) || location_taken) {
            device_taken = true;
            ctty_command(sh, word);
        } else if (located == 0) {
            location_taken = true;
        } else {
            // Run again only for its message, since the first try was quiet.
            set_shell_location(sh, true, word);
        }
    }

    if (sh.autofail_critical) install_fail_always(sh);

    if (!sh.shell_location) {
        // While this is 1, ask_shell_location does not set COMSPEC; that is done further down,
        // once the environment has its size.
        sh.startup_phase = 1;
        load_catalogue(sh);
        // Tested again because a location may have been found while the catalogue was loading. If
        // not, the messages come from the built-in texts, as there is no file to load them from.
        if (!sh.shell_location) {
            print_text(sh, 2, sh.texts.executable_not_found);
            print_text(sh, 2, "\n");
            print_text(sh, 2, sh.texts.terminating);
            print_text(sh, 2, "\n");
            return 1;
        }
    }

    sh.context_strategy = sh.low_memory_only ? platform::strategy::last_fit
                                             : platform::strategy::upper_only | platform::strategy::last_fit;
    sh.env_alloc_flags = sh.low_memory_only ? 0x12 : 0x16;
    // Sizes from 17 to 32766 are used. With any other, the environment is moved only if it has
    // fewer than 256 bytes free.
    if (sh.env_size > 16 && sh.env_size < 32767) {
        env_set_size(sh, 0, sh.env_size);
    } else if (env_free_bytes(sh, 0) < environment_minimum_free) {
        env_relocate(sh, 0, 0x1B, environment_minimum_free);
    }

    if (env_set(sh, "COMSPEC", *sh.shell_location) != 0) {
        // For "C:\COMMAND.COM" this asks for 24 bytes: 14 for the path, 8 for "COMSPEC=", 1 for
        // the NUL and 1 to spare. If even that fails, the variable is removed rather than left
        // with an old path.
        env_resize(sh, 0, int32_t(sh.shell_location->size() + 10));
        if (env_set(sh, "COMSPEC", *sh.shell_location) != 0) env_set(sh, "COMSPEC", std::nullopt);
    }
    // From here on ask_shell_location keeps COMSPEC up to date itself.
    sh.startup_phase = 0;
    context_create(sh);
    xms_swap_init(sh);
    load_saved_history(sh);

    if (sh.buffer_length) print_error(sh, buffer_length_unsupported);
    if (sh.input_length) print_error(sh, input_length_unsupported);
    if (sh.trace_depth) show_banner = false;
    if (sh.show_help) print_help(sh, command_help);
    // Help ends a shell that may terminate, and a command given with it is not run. A permanent
    // shell has nowhere to return to and carries on.
    if ((sh.show_help || sh.exit_requested) && sh.may_terminate) return 7;

    // A permanent shell goes on to its main loop after the command too.
    if (!sh.may_terminate) {
        // Drops the 7 of a /C, so a permanent shell stays after its command.
        sh.start_result = 0;
        run_start_file(sh);
        show_banner = false;
    }
    // Tests whether a command was given, not whether it has text. The result is 7 after /C and 0
    // after /K or in a permanent shell.
    if (pending) {
        process_input(sh, 1, *pending);
        return sh.start_result;
    }
    if (show_banner) print_banner(sh);
    return 0;
}

void termination_cleanup(shell_state& sh) {
    save_history(sh);
    unload_catalogue(sh);
    // Without a PSP start_up has saved nothing, and writing the fields back would put zeros or
    // stray values into segment 0.
    if (!sh.psp) return;
    platform::memory& m = sh.mem();
    // The real parent has to be back before the shell terminates, or DOS would go on treating it
    // as its own parent.
    m.write16(sh.psp, platform::psp_offset::parent, sh.saved_parent_psp);
    m.write32(sh.psp, platform::psp_offset::terminate_address, sh.saved_terminate_address);
    xms_swap_free(sh);
}

// Returns false when the user gives up with an empty line or the read fails. True means only that
// something was typed: a rejected location has been reported but not stored.
bool ask_shell_location(shell_state& sh) {
    print_text(sh, 1,
               "Failed to load the strings resource into memory, the location\n"
               "pointed to in %COMSPEC% seems to be invalid. Please specify another\n"
               "location of Brannix to try to load the strings from, e.g.:\n"
               "C:\\COMMAND.COM\n"
               "or just hit enter to cancel to load the strings.\n\n");
    std::string answer;
    int echo = sh.echo_on;
    sh.echo_on = 0;
    bool got = read_command_line(sh, answer, 128);
    // Put back before the result is looked at, so both ways out leave echo as it was.
    sh.echo_on = echo;
    if (!got || answer.empty()) return false;
    if (set_shell_location(sh, true, answer) == 0 && sh.startup_phase == 0) {
        if (env_set(sh, "COMSPEC", *sh.shell_location) != 0) env_set(sh, "COMSPEC", std::nullopt);
    }
    return true;
}

}  // namespace shell
