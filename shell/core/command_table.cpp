/*
 * Holds the table of internal commands and finds a row by its name. A row joins a name to its
 * flags, its handler and the number of its help text; the dispatcher uses the flags to judge what
 * may stand right behind the name, then calls the handler. Alternative names such as CD and CHDIR
 * are separate rows with the same handler and help number, so a change to one has to be repeated
 * in the other.
 */
#include "shell/commands/command_table.h"

#include <array>
#include <cstdint>
#include <vector>

#include "shell/batch/flow_commands.h"
#include "shell/batch/for_loop.h"
#include "shell/commands/dir/dir_command.h"
#include "shell/commands/file_commands.h"
#include "shell/commands/settings_commands.h"
#include "shell/core/loadhigh.h"
#include "shell/files/file_names.h"
#include "shell/input/context_commands.h"
#include "shell/input/prompt.h"
#include "shell/nls/national_formats.h"

namespace shell {

namespace {

// In the order "?" lists them.
constexpr command_entry table[] = {
    {"ALIAS", 0, alias_command, 191},
    {"BEEP", 0, beep_command, 192},
    {"BREAK", 0, break_command, 193},
    {"CALL", 6, call_command, 194},
    {"CD", flag_path_follower, cd_command, 195},
    {"CHDIR", flag_path_follower, cd_command, 195},
    {"CDD", flag_path_follower, cdd_command, 196},
    {"CHCP", 0, chcp_command, 197},
    {"CLS", 0, cls_command, 198},
    {"COPY", flag_path_follower, copy_command, 200},
    {"CTTY", 0, ctty_command, 201},
    {"DATE", 0, date_command, 202},
    {"DEL", flag_path_follower, del_command, 203},
    {"DIR", flag_path_follower, dir_command, 204},
    {"DIRS", 0, dirs_command, 222},
    {"DOSKEY", 0, doskey_command, 205},
    {"ECHO", flag_any_follower, echo_command, 207},
    {"ERASE", flag_path_follower, del_command, 203},
    {"EXIT", 0, exit_command, 208},
    {"FOR", 0, for_command, 209},
    {"GOTO", 4, goto_command, 210},
    {"HISTORY", 0, history_command, 211},
    {"IF", 0, if_command, 212},
    {"LFNFOR", 0, lfnfor_command, 213},
    {"LH", flag_path_follower, loadhigh_command, 214},
    {"LOADHIGH", flag_path_follower, loadhigh_command, 214},
    {"LOADFIX", flag_path_follower, loadfix_command, 215},
    {"MEMORY", 0, memory_command, 237},
    {"MD", flag_path_follower, md_command, 216},
    {"MKDIR", flag_path_follower, md_command, 216},
    {"PATH", flag_any_follower, path_command, 217},
    {"PAUSE", 0, pause_command, 218},
    {"PROMPT", 0, prompt_command, 219},
    {"PUSHD", flag_path_follower, pushd_command, 220},
    {"POPD", 0, popd_command, 221},
    {"RD", flag_path_follower, rd_command, 223},
    {"REM", 0, rem_command, 224},
    {"REN", flag_path_follower, ren_command, 225},
    {"RENAME", flag_path_follower, ren_command, 225},
    {"RMDIR", flag_path_follower, rd_command, 223},
    {"SET", 0, set_command, 226},
    {"SHIFT", 4, shift_command, 227},
    {"TIME", 0, time_command, 228},
    {"TRUENAME", flag_path_follower, truename_command, 229},
    {"TYPE", flag_path_follower, type_command, 230},
    {"VER", 0, ver_command, 231},
    {"VERIFY", 0, verify_command, 232},
    {"VOL", 0, vol_command, 234},
    {"?", 0, help_list_command, 235},
    {"WHICH", 0, which_command, 236},
};

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole run.
std::span<const command_entry> command_table() {
    return table;
}

// Compares names exactly as they are written in the table, in capitals, so the caller has to
// convert the name first: "dir" finds nothing. The pointer returned leads into the constant table
// and needs no release.
const command_entry* find_command(std::string_view name) {
    // Asked for every command line: only the rows of its first letter are
    // compared.
    static const auto rows_by_letter = [] {
        // Built once, on the first call. There is a slot for each value of a byte, so a name
        // starting with any character has a valid, perhaps empty, list.
        std::array<std::vector<const command_entry*>, 256> rows;
        // The cast keeps the index from going negative where char is signed. Rows keep their table
        // order within a letter.
        for (const auto& row : table) rows[uint8_t(row.name[0])].push_back(&row);
        return rows;
    }();
    // Has to come before name[0] is read, as an empty view has no first character.
    if (name.empty()) return nullptr;
    // For "CHDIR" the eight rows under C are candidates, and the third one matches.
    for (const command_entry* row : rows_by_letter[uint8_t(name[0])])
        if (row->name == name) return row;
    return nullptr;
}

}  // namespace shell
