// COPY's command line: the switches (COPYCMD first), the groups of names
// joined with "+", the destination, and each group handed to the engine.
#include <optional>
#include <string>
#include <vector>

#include "shell/commands/copy/copy_engine.h"
#include "shell/commands/file_commands.h"
#include "shell/files/file_name_parts.h"
#include "shell/files/file_names.h"
#include "shell/messages/catalogue.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id bad_switch = 1;
constexpr message_id bad_parameter = 10;
constexpr message_id out_of_memory = 17;
constexpr message_id copy_onto_itself = 33;
constexpr message_id plus_before_argument = 63;
constexpr message_id plus_after_argument = 64;
constexpr message_id nothing_to_do = 65;
constexpr message_id plus_in_destination = 238;
constexpr message_id drive_not_ready = 80;

// /Y and /V wherever they stand; /A and /B are left in place, as their
// position says which names they apply to.
option_callback first_pass(shell_state& sh, copy_options& options) {
    // The callback holds references to both arguments, so it must not outlive them. Unlike /A and
    // /B, these two switches hold for the whole command, whichever name they stand beside.
    return [&sh, &options](std::string& name, char letter, int sign,
                           const std::optional<std::string>& value) {
        switch (letter) {
            case 'Y':
                return set_boolean_option(sh, name, sign, value, options.assume_yes, true);
            case 'V':
                return set_boolean_option(sh, name, sign, value, options.verify, true);
            case 'A':
            case 'B':
                // Refusing the switch here keeps it among the returned words, where read_groups
                // meets it again in its place between the names.
                return option_result::not_an_option;
            default:
                print_error(sh, bad_switch, {name});
                return option_result::error;
        }
    };
}

// /A and /B: setting one clears the other.
option_callback second_pass(shell_state& sh, copy_options& options) {
    return [&sh, &options](std::string& name, char letter, int sign,
                           const std::optional<std::string>& value) {
        // An unknown letter leaves this value unchanged, so the caller stops after the message.
        int r = option_result::error;
        if (letter == 'A') {
            r = set_boolean_option(sh, name, sign, value, options.ascii, true);
            // The other mode is cleared only if this one ended up set; a switch that turns ASCII
            // off leaves binary as it was.
            if (options.ascii) options.binary = 0;
        } else if (letter == 'B') {
            r = set_boolean_option(sh, name, sign, value, options.binary, true);
            if (options.binary) options.ascii = 0;
        } else {
            print_error(sh, bad_switch, {name});
        }
        return r;
    };
}

// Takes a snapshot of the two flags for one name; 0 means that neither mode was asked for.
uint16_t mode_of(const copy_options& options) {
    return uint16_t((options.ascii ? copy_mode::ascii : 0) |
                    (options.binary ? copy_mode::binary : 0));
}

// Cuts the words into groups; none after the error was printed.
std::optional<std::vector<copy_group>> read_groups(shell_state& sh, copy_options& options,
                                                   const std::vector<std::string>& words) {
    // A word without a leading plus opens a group, and pieces joined by a plus stay in it: "a+b c"
    // gives {a, b} and {c}. Each group receives its first item in the same step that creates it,
    // so none is ever empty.
    std::vector<copy_group> groups;
    // Points at the item added last. Adding another may move the items of a group, so it is set
    // again after every push_back.
    copy_item* current = nullptr;
    bool pending_plus = false;
    const char sw = switch_character(sh);
    const option_callback switches = second_pass(sh, options);
    for (const std::string& word : words) {
        if (!word.empty() && word[0] == sw) {
            size_t pos = 0;
            const int r = scan_leading_options(sh, word, pos, switches);
            if (r != option_result::accepted && r != option_result::not_an_option) {
                return std::nullopt;
            }
            // A switch reaches back to the name just before it and stays in force for those after
            // it. In "/A x /B y", x is first stored as ASCII, then changed to binary by /B, and y
            // starts out binary.
            if (current) current->mode = mode_of(options);
            continue;
        }
        std::string_view names = word;
        if (names.starts_with('+')) {
            pending_plus = true;
            // Strips the whole run of leading pluses. A word of nothing but pluses becomes empty,
            // and pending_plus then carries the join over to the next name, as in "a + b".
            names.remove_prefix(names.find_first_not_of('+') == std::string_view::npos
                                    ? names.size()
                                    : names.find_first_not_of('+'));
            if (names.empty()) continue;
        }
        bool first = true;
        // The last piece sets pos to one past the size, which ends the loop. Empty pieces are
        // skipped, so "a++b" yields just a and b.
        for (size_t pos = 0; pos <= names.size();) {
            size_t end = names.find('+', pos);
            if (end == std::string_view::npos) end = names.size();
            std::string_view name = names.substr(pos, end - pos);
            pos = end + 1;
            if (name.empty()) continue;
            // Only the first piece of a word can open a group or use up a pending plus; later
            // pieces join the group that the first one settled.
            if (first && !pending_plus) {
                groups.emplace_back();
            } else if (first) {
                if (!current) {
                    print_error(sh, plus_before_argument);
                    return std::nullopt;
                }
                pending_plus = false;
            }
            first = false;
            groups.back().push_back({std::string(name), mode_of(options)});
            current = &groups.back().back();
        }
    }
    // A plus still waiting after the last word has no name to join.
    if (pending_plus) {
        print_error(sh, plus_after_argument);
        return std::nullopt;
    }
    if (groups.empty()) {
        print_error(sh, nothing_to_do);
        return std::nullopt;
    }
    return groups;
}

// A drive without its disk answers every DOS call with the critical-error
// question, and a copy makes many. So each drive the command names is
// asked once, before anything else: a Fail (or Ignore) ends COPY with one
// message, Retry waits for the disk.
bool drives_answer(shell_state& sh, const std::vector<copy_group>& groups) {
    platform::file_system& fs = sh.files();
    uint32_t asked = 0;
    for (const copy_group& group : groups) {
        for (const copy_item& item : group) {
            const std::string_view name = item.name;
            const bool lettered = name.size() >= 2 && name[1] == ':' &&
                                  ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z');
            // Setting bit 0x20 folds the letter to lower case: "B:x" gives drive 1, which is bit 1
            // in asked, 2 for free_space and 'B' in the message. Names without a letter count
            // against the current drive.
            const uint8_t drive = lettered ? uint8_t((name[0] | 0x20) - 'a') : fs.current_drive();
            if (asked & (1u << drive)) continue;
            asked |= 1u << drive;
            auto space = fs.free_space(uint8_t(drive + 1));
            // A drive that is not there at all is reported where it is used.
            if (space.ok() || space.error == platform::dos_error::invalid_drive) continue;
            print_error(sh, drive_not_ready, {char('A' + drive)});
            return false;
        }
    }
    return true;
}

bool opens_as_device(shell_state& sh, const std::string& name) {
    platform::file_system& fs = sh.files();
    auto opened = fs.open(name, platform::open_access::read);
    if (!opened.ok()) return false;
    auto info = fs.device_information(opened.value);
    // The handle is closed before the answer is examined, so no outcome leaves it open.
    fs.close(opened.value);
    return info.ok() && (info.value & platform::device_info::character_device);
}

// A directory (or a drive) stands for every file in it; a name ending in
// a colon that is no drive must be a device. False after message 10.
bool normalise(shell_state& sh, std::string& name) {
    const bool closing = name.ends_with('\\') || name.ends_with('/');
    // A closing slash settles the matter without a query to the disk.
    if (closing || (attribute_query(sh, short_name(sh, name)) & attribute_query_bits::directory)) {
        name = merge_path(std::nullopt, name, "*", "*");
        return true;
    }
    // The device is tried without its colon, "CON:" as "CON", while the name itself keeps it.
    if (name.ends_with(':') && !opens_as_device(sh, name.substr(0, name.size() - 1))) {
        print_error(sh, bad_parameter, {name});
        return false;
    }
    return true;
}

// False when the group failed (reported).
bool copy_one_group(shell_state& sh, copy_options& options, const copy_target& target,
                    copy_group& group) {
    const std::string& first = group.front().name;
    // Negative means the comparison ran out of memory, 0 that the names differ, and anything else
    // that source and destination are the same file.
    const int same = same_true_name(sh, first, target.pattern);
    if (same < 0) {
        print_error(sh, out_of_memory);
        return false;
    }
    if (same == 0) {
        return run_copy_engine(sh, options, target, first, group, copy_action::create);
    }
    if (group.size() > 1) {
        // The first source is already the destination, so only the rest is added to it: "a+b" onto
        // a keeps a and appends b.
        return run_copy_engine(sh, options, target, first, std::span(group).subspan(1),
                               copy_action::append);
    }
    print_error(sh, copy_onto_itself, {target.pattern});
    return false;
}

}  // namespace

// Switches are read first, then the groups, then the drives are asked, and only then are names
// looked up and copied. Errors in the switches or the grouping return 1; from the drive check
// onwards the result is 0 even when something failed.
int copy_command(shell_state& sh, std::string& args) {
    copy_options options;
    std::string copycmd_name = "COPYCMD";
    if (const std::string* preset = env_get(sh, copycmd_name)) {
        const std::string copycmd = *preset;
        // Only the switches take effect from here: the words returned are tested for failure and
        // dropped, so a name, /A or /B in COPYCMD does nothing.
        if (!parse_arguments(sh, copycmd, first_pass(sh, options))) return 1;
    }
    // The same options are filled again, so the command line has the last word over COPYCMD.
    auto words = parse_arguments(sh, args, first_pass(sh, options));
    if (!words) return 1;
    auto groups = read_groups(sh, options, *words);
    if (!groups) return 1;
    if (!drives_answer(sh, *groups)) return 0;
    // The destination is still among the groups at this point, so a directory given as the target
    // becomes a pattern too.
    for (copy_group& group : *groups) {
        for (copy_item& item : group) {
            if (!normalise(sh, item.name)) return 0;
        }
    }
    // With a single group the files go to the current directory, in the mode of the first name.
    copy_target target{".\\*.*", groups->front().front().mode};
    // The last of several groups is the destination: "a b c" copies a to c, then b to c.
    if (groups->size() >= 2) {
        const copy_group& last = groups->back();
        if (last.size() != 1) {
            print_error(sh, plus_in_destination);
            return 0;
        }
        target = {last.front().name, last.front().mode};
        // Removed only after the target has been filled, because last refers into this vector.
        groups->pop_back();
    }
    for (copy_group& group : *groups) {
        // The first group that fails ends the command; groups copied before it stay copied.
        if (!copy_one_group(sh, options, target, group)) break;
    }
    return 0;
}

}  // namespace shell
