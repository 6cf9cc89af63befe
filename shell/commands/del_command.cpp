// DEL and ERASE: delete the files that match each name, asking before a
// whole directory goes, or for each file with /P.
#include <optional>
#include <string>
#include <string_view>

#include "shell/commands/file_commands.h"
#include "shell/files/file_names.h"
#include "shell/messages/catalogue.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id bad_switch = 1;
constexpr message_id parameter_missing = 14;
constexpr message_id file_not_found = 13;
constexpr message_id name_too_long = 32;
constexpr message_id delete_all_question = yes_no_question;
constexpr message_id delete_each_question = 119;
constexpr message_id nothing_deleted = 149;
constexpr message_id one_deleted = 150;
constexpr message_id count_deleted = 151;
constexpr message_id deleting_file = 239;

// The path buffer holds an expanded name of at most 259 characters.
constexpr size_t longest_expansion = 259;
// DEL finds normal, read-only and archive files only.
constexpr uint8_t delete_mask = 0x20;

// Shared by all names of one command. A result of -1 marks an error already printed, after which
// del_command leaves out the count and returns 2.
struct del_state {
    int prompt_each = 0;
    int verbose = 0;
    uint16_t deleted = 0;
    int result = 0;
};

// *, *.* and *A.* name every file of a directory; *.TXT does not.
bool names_every_file(std::string_view pattern) {
    // The star must come first, and either no dot follows or the last dot is followed by another
    // star. "*." is therefore not taken as every file.
    if (!pattern.starts_with('*')) return false;
    const size_t dot = pattern.rfind('.');
    return dot == std::string_view::npos || (dot + 1 < pattern.size() && pattern[dot + 1] == '*');
}

// False when DEL is to end (result set).
bool delete_matches(shell_state& sh, del_state& del, const std::string& word) {
    auto expanded = full_path(sh, short_name(sh, word));
    if (!expanded) {
        del.result = -1;  // the error is printed; DEL ends without its count
        return false;
    }
    if (expanded->size() > longest_expansion) {
        print_error(sh, name_too_long, {*expanded});
        del.result = 2;
        return false;
    }
    std::string path = *expanded;
    if ((attribute_query(sh, short_name(sh, path)) & attribute_query_bits::directory) &&
        !path.ends_with('\\')) {
        path += '\\';
    }
    if (path.ends_with('\\')) path += "*.*";
    // Where the last part of the path starts. The text before it never changes in the loop, so
    // each name found can be put in at the same place.
    const size_t name_at = path.rfind('\\') + 1;
    const std::string pattern = path.substr(name_at);

    // With /P each file is asked about anyway, so this question is left out. Any answer but yes
    // ends the whole command, including names still to come.
    if (!del.prompt_each && names_every_file(pattern) &&
        user_prompt(sh, delete_all_question, {pattern}) != answer_yes) {
        del.result = 2;
        return false;
    }
    find_record found;
    if (find_first(sh, path, found, delete_mask) != 0) {
        print_error(sh, file_not_found, {path});
        // A name without matches is reported but does not keep the following names from being
        // handled.
        return true;
    }
    bool go_on = true;
    do {
        path.replace(name_at, std::string::npos, found.name);
        if (del.prompt_each) {
            const int answer = user_prompt(sh, delete_each_question, {path});
            if (answer == answer_quit) {
                del.result = 3;
                go_on = false;
                break;
            }
            // In this do loop, continue goes to the find_next test, so a refused file is passed
            // over and the search moves on.
            if (answer != answer_yes && answer != answer_all) continue;
            // Cleared for the rest of the command: this file and those after it go without a
            // question, and later names are treated as if /P had not been given.
            if (answer == answer_all) del.prompt_each = 0;
        } else if (check_ctrl_break(sh, break_mode::command)) {
            del.result = 3;
            go_on = false;
            break;
        }
        if (del.verbose && !del.prompt_each) print_message(sh, deleting_file, {path});
        // A file that cannot be deleted is reported and not counted, and the search goes on with
        // the next one.
        if (uint16_t error = delete_file(sh, path)) {
            print_error(sh, dos_error_message(error), {path});
        } else {
            ++del.deleted;
        }
    } while (find_next(sh, found) == 0);
    // The early ends above use break and go_on instead of a return, so that the search is closed
    // on those ways out too.
    find_close(sh, found);
    return go_on;
}

}  // namespace

// Folds DOS error codes into three messages: one for files that are protected or in use, one for
// files or paths not found, and one for everything else.
message_id dos_error_message(uint16_t error) {
    switch (error) {
        case platform::dos_error::access_denied:
        case platform::dos_error::current_directory:
        case platform::dos_error::sharing_violation:
        case 33:  // lock violation
            return 92;
        case platform::dos_error::file_not_found:
        case platform::dos_error::path_not_found:
        case platform::dos_error::no_more_files:
            return 93;
        default:
            return 94;
    }
}

int del_command(shell_state& sh, std::string& args) {
    del_state del;
    // The callback writes straight into del while the arguments are parsed, so the switches are in
    // force before the first name is handled.
    const option_callback options = [&](std::string& name, char letter, int sign,
                                        const std::optional<std::string>& value) {
        if (letter == 'P') return set_boolean_option(sh, name, sign, value, del.prompt_each, true);
        if (letter == 'V') return set_boolean_option(sh, name, sign, value, del.verbose, true);
        print_error(sh, bad_switch, {name});
        return option_result::error;
    };
    auto words = parse_arguments(sh, args, options);
    if (!words) return 2;
    if (words->empty()) {
        print_error(sh, parameter_missing);
        // The word list is empty, so the loop below does nothing; with echo on, the message that
        // nothing was deleted still follows.
        del.result = 1;
    }
    for (const std::string& word : *words) {
        if (word.empty()) break;
        if (!delete_matches(sh, del, word)) break;
    }
    // Tested before the count is printed, so files deleted for earlier names are not reported in
    // this case.
    if (del.result < 0) return 2;
    if (sh.echo_on) {
        if (del.deleted == 0) {
            print_message(sh, nothing_deleted);
        } else if (del.deleted == 1) {
            print_message(sh, one_deleted);
        } else {
            print_message(sh, count_deleted, {unsigned(del.deleted)});
        }
    }
    return del.result;
}

}  // namespace shell
