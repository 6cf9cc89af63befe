/*
 * Turns DIR's switches into a dir_options. read_dir_switches resets the struct and hands the
 * scanner the same callback for both passes, first over DIRCMD and then over the typed arguments,
 * so typed switches act on top of the defaults. dir_switch sends on/off switches to
 * set_boolean_option and the A and O lists to set_attribute_filter and set_sort_order. Those two
 * rebuild their fields from scratch, so a later list replaces an earlier one instead of adding to
 * it.
 */
#include "shell/commands/dir/dir_options.h"

#include "shell/messages/catalogue.h"
#include "shell/state/environment.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_option = 1;
constexpr message_id malformed_option = 2;

constexpr uint16_t every_attribute = 0x37;  // read-only, hidden, system, directory, archive

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

// Only name is folded to upper case, so wanted must be given in capitals.
bool is_whole_name(std::string_view name, std::string_view wanted) {
    if (name.size() != wanted.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (ascii_upper(name[i]) != wanted[i]) return false;
    return true;
}

// The DOS attribute bit for a letter; 0 marks a letter that set_attribute_filter rejects.
uint8_t attribute_bit(char letter) {
    switch (letter) {
        case 'R':
            return 0x01;
        case 'H':
            return 0x02;
        case 'S':
            return 0x04;
        case 'D':
            return 0x10;
        case 'A':
            return 0x20;
        default:
            return 0;
    }
}

// 0 stands for an unknown letter and also ends the key list, so no real code may be 0.
uint8_t sort_code(char letter) {
    switch (letter) {
        case 'S':
            return sort_key::size;
        case 'D':
            return sort_key::date;
        case 'N':
            return sort_key::name;
        case 'E':
            return sort_key::extension;
        default:
            return 0;
    }
}

// Takes `code` out of the key list (the keys behind it move up) and puts
// `key` behind the last one.
void append_sort_key(std::array<uint8_t, 5>& keys, uint8_t code, uint8_t key) {
    size_t used = 0;
    while (used < keys.size() && keys[used]) ++used;
    // A code named again gives up its old place: for N, S, N the list goes from N, S to S and then
    // to S, N.
    for (size_t i = 0; i < used; ++i) {
        if ((keys[i] & sort_key::code_bits) != code) continue;
        for (size_t j = i; j + 1 < used; ++j) keys[j] = keys[j + 1];
        keys[--used] = 0;
        break;
    }
    // Four codes exist, so a fifth byte is always left as the end mark.
    if (used + 1 < keys.size()) keys[used] = key;
}

// DIR's option routine for the scanner.
int dir_switch(shell_state& sh, dir_options& o, std::string& name, char letter, int sign,
               const std::optional<std::string>& value) {
    // /AHS, /O-D: the value of A or O glued to its letter.
    if (!letter && sign == 0 && !value && name.size() > 1) {
        // At least one character follows the first letter here, so the setters get a non-empty
        // list.
        char first = ascii_upper(name[0]);
        if (first == 'A') return set_attribute_filter(sh, o, std::string_view(name).substr(1));
        if (first == 'O') return set_sort_order(sh, o, std::string_view(name).substr(1));
    }
    if (is_whole_name(name, "LFN"))
        return set_boolean_option(sh, name, sign, value, o.long_names, true);
    switch (letter) {
        case 'Y':
        case '4':
            return set_boolean_option(sh, name, sign, value, o.four_digit_year, true);
        case 'W':
            return set_boolean_option(sh, name, sign, value, o.wide, true);
        case 'S':
            return set_boolean_option(sh, name, sign, value, o.subdirs, true);
        case 'L':
            return set_boolean_option(sh, name, sign, value, o.lower, true);
        case 'B':
            return set_boolean_option(sh, name, sign, value, o.bare, true);
        // A repeated plain /P still pauses.
        case 'P':
            return set_boolean_option(sh, name, sign, value, o.pause, false);
        case 'A':
        case 'O':
            // A signed A or O ends in the invalid-option error. Without a value, the empty string
            // makes the filter pass every entry and gives the sort its default order.
            if (sign != 0) break;
            return letter == 'A' ? set_attribute_filter(sh, o, value.value_or(""))
                                 : set_sort_order(sh, o, value.value_or(""));
        default:
            break;
    }
    print_error(sh, invalid_option, {name});
    return option_result::error;
}

}  // namespace

// For -DH, attr_specified becomes 0x12 and attr_required 0x02, and the mask drops from 0x37 to
// 0x27. The mask only widens what DOS returns, so list_entries still has to compare each entry's
// specified bits with attr_required.
int set_attribute_filter(shell_state& sh, dir_options& o, std::string_view value) {
    o.find_mask = every_attribute;
    o.attr_specified = 0;
    o.attr_required = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = ascii_upper(value[i]);
        if (c == '-') continue;
        uint8_t bit = attribute_bit(c);
        if (!bit) {
            print_error(sh, malformed_option, {value.substr(i)});
            return option_result::error;
        }
        o.attr_specified |= bit;
        // The last mention of a letter decides: H-H sets bit 0x02 in attr_required and then clears
        // it.
        if (i > 0 && value[i - 1] == '-')
            o.attr_required &= uint16_t(~bit);
        else
            o.attr_required |= bit;
    }
    // A negated letter also leaves the mask DOS is given: /A-D asks DOS
    // for no directories at all.
    o.find_mask &= uint16_t(~o.attr_specified | o.attr_required);
    return option_result::accepted;
}

int set_sort_order(shell_state& sh, dir_options& o, std::string_view value) {
    o.sort_keys.fill(0);
    o.group_mode = group_mode::none;
    if (value.empty()) value = "NG";
    for (size_t i = 0; i < value.size(); ++i) {
        // A minus affects just the letter right behind it: in -SN size is descending and name
        // ascending.
        bool descending = i > 0 && value[i - 1] == '-';
        char c = ascii_upper(value[i]);
        if (c == '-') continue;
        // U wipes the keys and grouping gathered so far, but letters behind it still count: NUS
        // sorts by size alone.
        if (c == 'U') {
            o.sort_keys.fill(0);
            o.group_mode = group_mode::none;
        } else if (c == 'G') {
            o.group_mode =
                descending ? group_mode::directories_last : group_mode::directories_first;
        } else if (uint8_t code = sort_code(c)) {
            append_sort_key(o.sort_keys, code,
                            uint8_t(code | (descending ? sort_key::descending : 0)));
        } else {
            print_error(sh, malformed_option, {value.substr(i)});
            return option_result::error;
        }
    }
    // Keys are packed from the front, so sort_keys[0] is 0 exactly when there are none. With no
    // grouping either, sorting is 0 and list_entries prints entries as they are found.
    o.sorting = uint16_t(o.sort_keys[0] | o.group_mode);
    return option_result::accepted;
}

std::optional<std::vector<std::string>> read_dir_switches(shell_state& sh, dir_options& o,
                                                          std::string_view args) {
    o = dir_options{};
    option_callback routine = [&](std::string& name, char letter, int sign,
                                  const std::optional<std::string>& value) {
        return dir_switch(sh, o, name, letter, sign, value);
    };
    std::string variable = "DIRCMD";
    if (const std::string* defaults = env_get(sh, variable)) {
        // Words of DIRCMD that are not switches are dropped.
        std::string text = *defaults;
        // A failed parse of DIRCMD ends the command before the typed arguments are looked at.
        if (!parse_arguments(sh, text, routine)) return std::nullopt;
    }
    o.line_count = 0;
    return parse_arguments(sh, args, routine);
}

}  // namespace shell
