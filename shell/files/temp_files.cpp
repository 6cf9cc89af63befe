/*
 * Makes the shell's temporary files and keeps each one recorded in two places, the shell state's
 * list and the machine. temp_file_name gathers candidate folders, walks them in order and records
 * the first file it manages to create. remove_temp_file undoes this, taking the name out of both
 * records and deleting the file.
 */
#include "shell/files/temp_files.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/machine.h"
#include "shell/messages/catalogue.h"
#include "shell/state/environment.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id no_temp_file = 7;
constexpr unsigned last_temp_number = 0xFFFF;

}  // namespace

std::optional<std::string> temp_file_name(shell_state& sh) {
    platform::file_system& fs = sh.files();
    std::vector<std::string> folders;
    for (const char* variable : {"TEMP", "TMP", "TEMPDIR", "TMPDIR"}) {
        std::string name = variable;
        if (const std::string* value = env_get(sh, name)) folders.push_back(*value);
    }
    folders.insert(folders.end(), {"\\TEMP", "\\TMP", "."});
    // boot_drive counts from 1, so 3 gives C:\.
    folders.push_back(std::string{char('A' + fs.boot_drive() - 1), ':', '\\'});

    for (const std::string& folder : folders) {
        auto full = fs.true_name(folder);
        if (!full.ok()) continue;
        std::string base = full.value;
        if (!base.ends_with('\\')) base += '\\';
        // A taken name leads to the next number, CMD0, CMD1 and so on to CMDFFFF; another error
        // gives up the folder at once.
        for (unsigned n = 0; n <= last_temp_number; ++n) {
            char number[8];
            std::snprintf(number, sizeof number, "%X", n);
            const std::string candidate = base + "CMD" + number;
            // Created only when the name is new: no other program's file
            // is ever taken over, however the two race.
            auto created = fs.create_new(candidate, 0);
            if (created.ok()) {
                fs.close(created.value);
                sh.temp_files.push_back(candidate);
                sh.machine.note_temporary_file(candidate);
                return candidate;
            }
            if (created.error != platform::dos_error::file_exists) break;
        }
    }
    print_error(sh, no_temp_file);
    return std::nullopt;
}

void remove_temp_file(shell_state& sh, const std::string& name) {
    sh.machine.forget_temporary_file(name);
    sh.files().remove(name);
    // Whole strings are compared, so the name must be passed exactly as temp_file_name returned
    // it.
    std::erase(sh.temp_files, name);
}

}  // namespace shell
