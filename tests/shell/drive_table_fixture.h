// A headless machine with a drive table of the test's choosing (drives
// without a disk, write-protected ones), the shell loaded on it and its
// resident handlers installed, as start-up leaves them.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "shell/messages/build_texts.h"
#include "shell/resident/resident.h"
#include "shell/state/shell_state.h"
#include "shell_fixture.h"

namespace shell_test {

// One drive of the table to build. no_disk leaves the drive present but without a host folder;
// read_only is passed on to the drive's configuration.
struct drive_spec {
    char letter;
    bool no_disk = false;
    bool read_only = false;
};

// Keys that are typed only once the program waits for one: a prompt that
// drops what was typed ahead still gets them.
class typed_when_asked_backend : public platform::headless_backend {
  public:
    // Reports no waiting key even when type() has queued some, so code that polls and discards
    // typed-ahead keys finds nothing to discard.
    bool key_ready(const platform::code_page&) override { return false; }
};

// Builds everything in its constructor, in a fixed order: host folders, machine, loaded program,
// shell state, resident handlers. Tests then queue keys with type(), act through state() and read
// out() and err().
class drive_table_machine {
  public:
    // Each drive with a disk gets a fresh host folder; C: is current.
    explicit drive_table_machine(const std::vector<drive_spec>& drives,
                                 std::vector<std::string> environment = {"PATH=Z:\\"}) {
        platform::machine_settings settings;
        for (const drive_spec& d : drives) {
            platform::drive_config c;
            c.letter = d.letter;
            c.no_disk = d.no_disk;
            c.read_only = d.read_only;
            // A drive without a disk gets no entry in folders_, so host(), put_file() and file()
            // throw std::out_of_range for it.
            if (!d.no_disk) {
                folders_[d.letter] = root_.path() / std::string(1, d.letter);
                std::filesystem::create_directories(folders_[d.letter]);
                c.host_folder = folders_[d.letter].string();
            }
            settings.drives.push_back(c);
        }
        platform::drive_config z;
        z.letter = 'Z';
        z.host_folder = BRANNIX_BIN_DIR;
        z.read_only = true;
        settings.drives.push_back(z);
        settings.current_dirs = "C:\\";
        auto backend = std::make_unique<typed_when_asked_backend>();
        // The machine takes over the backend on the next statement, so the plain pointer has to be
        // fetched first; it stays valid while machine_ lives.
        keys_ = backend.get();
        machine_ = std::make_unique<platform::machine>(settings, std::move(backend),
                                                       shell::polish_build_texts().country);
        // Callers give the environment in UTF-8. The machine has to exist before the strings can
        // be converted, because the code page comes from its console.
        const platform::code_page& cp = machine_->con().active_code_page();
        std::vector<std::string> env;
        for (const auto& e : environment) env.push_back(cp.from_utf8(e));
        machine_->load_program({"Z:\\COMMAND.COM", "COMMAND", 0x1400}, env, "");
        state_ = std::make_unique<shell::shell_state>(*machine_, shell::polish_build_texts());
        // Read after load_program, so that the shell works with the PSP of the program just
        // loaded.
        state_->psp = machine_->mem().current_psp();
        state_->shell_location = "Z:\\COMMAND.COM";
        state_->startup_phase = 0;
        shell::install_resident_handlers(*state_);
    }

    std::filesystem::path host(char drive, const std::string& relative) {
        return folders_.at(drive) / relative;
    }
    void put_file(char drive, const std::string& relative, const std::string& bytes) {
        std::filesystem::create_directories(host(drive, relative).parent_path());
        std::ofstream(host(drive, relative), std::ios::binary) << bytes;
    }
    std::string file(char drive, const std::string& relative) {
        std::ifstream in(host(drive, relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void type(std::string_view utf8) { keys_->type(utf8); }
    std::string out() const { return replace_all(keys_->output_utf8, "\r\n", "\n"); }
    std::string err() const { return replace_all(keys_->error_utf8, "\r\n", "\n"); }
    platform::headless_backend& keys() { return *keys_; }
    platform::machine& machine() { return *machine_; }
    shell::shell_state& state() { return *state_; }

  private:
    // Members are destroyed from the last to the first: the shell state, which refers to the
    // machine, goes before the machine, and the host folders go after both.
    temp_folder root_;
    std::map<char, std::filesystem::path> folders_;
    platform::headless_backend* keys_ = nullptr;
    std::unique_ptr<platform::machine> machine_;
    std::unique_ptr<shell::shell_state> state_;
};

}  // namespace shell_test
