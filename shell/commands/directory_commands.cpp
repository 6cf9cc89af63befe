// MD, RD, CD and CDD: making, removing, showing and changing directories.
#include <optional>
#include <string>
#include <string_view>

#include "shell/commands/file_commands.h"
#include "shell/files/file_names.h"
#include "shell/input/context_segment.h"
#include "shell/input/directory_change.h"
#include "shell/messages/catalogue.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_drive = 15;
constexpr message_id action_failed = 23;
constexpr message_id syntax_error = 31;
constexpr message_id drive_not_ready = 80;

bool starts_with_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Trailing backslashes go, but a root keeps its own ("C:\", "\").
void cut_trailing_backslashes(std::string& name) {
    // "C:\TEMP\" becomes "C:\TEMP", while "C:\" with 3 characters and "\" with 1 are already at
    // their limit.
    const size_t root = starts_with_drive(name) ? 3 : 1;
    while (name.size() > root && name.back() == '\\') name.pop_back();
}

// The one word of a command that takes exactly one; none after the error.
std::optional<std::string> single_word(shell_state& sh, const std::string& args) {
    // A refused switch and a wrong number of words both end in none, so the caller only has to
    // return 1.
    auto words = parse_arguments(sh, args, {});
    if (!words) return std::nullopt;
    if (words->size() != 1) {
        print_error(sh, syntax_error);
        return std::nullopt;
    }
    return std::move(words->front());
}

int directory_action(shell_state& sh, const std::string& args, bool make) {
    auto word = single_word(sh, args);
    if (!word) return 1;
    cut_trailing_backslashes(*word);
    // Both calls return nonzero on failure, which lets one error path serve MD and RD.
    const int failed = make ? make_directory(sh, *word) : remove_directory(sh, *word);
    if (failed) {
        print_error(sh, action_failed, {make ? "MKDIR" : "RMDIR", *word});
        return 1;
    }
    return 0;
}

// Prints "X:\PATH" of a drive (0 the current one, 1 A) and a newline.
int show_directory(shell_state& sh, uint8_t drive) {
    platform::file_system& fs = sh.files();
    // `drive` counts from 1 for A but current_drive() from 0, so only the former loses one: 3
    // gives 'C', and so does a current drive of 2.
    const char letter = char('A' + (drive ? drive - 1 : fs.current_drive()));
    // Starting out as a failure makes the plain call below run both when long names are off and
    // when the long-name call fails.
    platform::dos_result<std::string> directory =
        platform::dos_result<std::string>::failure(platform::dos_error::lfn_not_supported);
    if (sh.lfn_enabled) directory = fs.lfn_current_directory(drive);
    if (!directory.ok()) directory = fs.current_directory(drive);
    if (!directory.ok()) {
        print_error(sh, drive_not_ready, {letter});
        return 1;
    }
    // The format supplies the backslash after the colon.
    print_formatted(sh, 1, "%c:\\%s\n", {letter, directory.value});
    return 0;
}

// Clearing bit 0x20 turns a lower-case ASCII letter into a capital, so 'c' and 'C' both give 3.
// The argument must be a letter, which starts_with_drive() establishes for the caller here.
uint8_t drive_number(char letter) {
    return uint8_t((letter & ~0x20) - 'A' + 1);
}

// Steps of CD and CDD for the one word given.
int change_to(shell_state& sh, std::string name, bool change_drive) {
    const char* command = change_drive ? "CDD" : "CHDIR";
    if (change_drive &&
        (attribute_query(sh, short_name(sh, name)) & attribute_query_bits::ordinary)) {
        // CDD to a file goes to the directory that holds it.
        const size_t backslash = name.rfind('\\');
        if (backslash != std::string::npos) {
            // The backslash stays for now: "C:\EDIT.COM" must become "C:\", as a bare "C:" would
            // only select the drive. For "C:\DOS\EDIT.COM" the trimming below then leaves
            // "C:\DOS".
            name.resize(backslash + 1);
        } else if (starts_with_drive(name)) {
            // "C:EDIT.COM" shrinks to "C:", and the step for a lone drive below finishes the job.
            name.resize(2);
        } else {
            // The file is in the current directory, so there is nowhere to go; returning here also
            // leaves the remembered directory untouched.
            return 0;
        }
    }
    cut_trailing_backslashes(name);

    std::optional<std::string> back_to;
    const bool go_back = name == "-";
    // Fetched before the save below, which records the directory being left and would otherwise
    // take the place of the one "-" means.
    if (go_back) back_to = last_directory_get(sh);
    // The directory left is remembered even when the change then fails.
    last_directory_save(sh);
    if (go_back) {
        // Without a remembered directory "-" changes nothing and still counts as done.
        if (!back_to) return 0;
        name = *back_to;
    }

    if (starts_with_drive(name)) {
        const uint8_t drive = drive_number(name[0]);
        if (change_drive) {
            platform::file_system& fs = sh.files();
            // select_drive() counts from 0 for A, drive_number() from 1. The selection is
            // confirmed by reading the current drive back.
            fs.select_drive(uint8_t(drive - 1));
            if (fs.current_drive() != drive - 1) {
                print_error(sh, invalid_drive, {char(name[0] & ~0x20)});
                return 1;
            }
            if (name.size() == 2) return 0;
        } else if (name.size() == 2) {
            // For CD a lone "D:" is a question, not a change: it prints that drive's directory.
            return show_directory(sh, drive);
        }
    }
    if (change_directory(sh, name) != 0) {
        print_error(sh, action_failed, {command, name});
        return 1;
    }
    return 0;
}

int change_directory_command(shell_state& sh, const std::string& args, bool change_drive) {
    auto words = parse_arguments(sh, args, {});
    if (!words) return 1;
    // No word at all shows the current drive's directory, for CDD as well as CD.
    if (words->empty()) return show_directory(sh, 0);
    if (words->size() > 1) {
        print_error(sh, syntax_error);
        return 1;
    }
    return change_to(sh, words->front(), change_drive);
}

}  // namespace

int md_command(shell_state& sh, std::string& args) {
    return directory_action(sh, args, true);
}

int rd_command(shell_state& sh, std::string& args) {
    return directory_action(sh, args, false);
}

int cd_command(shell_state& sh, std::string& args) {
    return change_directory_command(sh, args, false);
}

int cdd_command(shell_state& sh, std::string& args) {
    return change_directory_command(sh, args, true);
}

// Does what CDD does with one word, but without parse_arguments(): `word` is taken whole, with no
// switches or further words split off.
int change_drive_and_directory(shell_state& sh, std::string_view word) {
    return change_to(sh, std::string(word), true);
}

}  // namespace shell
