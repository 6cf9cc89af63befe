// A fresh machine with the shell loaded on it, headless: C: is a new host
// folder, Z: the folder of the built programs, keys are scripted and the
// console's output is recorded.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "shell/core/dispatch.h"
#include "shell/messages/build_texts.h"
#include "shell/state/shell_state.h"

namespace shell_test {

namespace fs = std::filesystem;

inline std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

class temp_folder {
  public:
    temp_folder() {
        std::string tmpl = (fs::temp_directory_path() / "brannix-test-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~temp_folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct machine_options {
    // NAME=value entries and the COMMAND command line (" /C echo x"), in UTF-8.
    std::vector<std::string> environment = {"PATH=Z:\\", "COMSPEC=Z:\\COMMAND.COM"};
    std::string tail;
    bool lfn = true;
    bool memory_arena_report = true;
    bool batch_utf8 = true;
    uint32_t xms_kib = 16384;  // as BRANNIX_XMS gives it, 0 for no driver
    bool upper_memory = true;  // BRANNIX_UMB
    std::string history_file;  // host path of BRANNIX_HISTORY, empty for none
    std::string z_folder = BRANNIX_BIN_DIR;
    std::map<std::string, std::string> device_targets;  // as BRANNIX_DEVICES gives them
};

class shell_machine {
  public:
    // `backend` replaces the plain scripted console (a fuzz harness brings
    // one that breaks runaway loops).
    explicit shell_machine(const machine_options& options = {},
                           std::unique_ptr<platform::headless_backend> backend = nullptr)
        : options_(options) {
        platform::machine_settings settings;
        platform::drive_config c;
        c.letter = 'C';
        c.host_folder = drive_c_.path().string();
        c.volume_label = "BRANNIX";
        c.serial = 0x12345678;
        settings.drives.push_back(c);
        platform::drive_config z;
        z.letter = 'Z';
        z.host_folder = options.z_folder;
        z.read_only = true;
        settings.drives.push_back(z);
        settings.current_dirs = "C:\\";
        settings.lfn = options.lfn;
        settings.device_targets = options.device_targets;
        settings.memory_arena_report = options.memory_arena_report;
        settings.batch_utf8 = options.batch_utf8;
        settings.xms_kib = options.xms_kib;
        settings.upper_memory = options.upper_memory;
        settings.history_file = options.history_file;
        if (!backend) backend = std::make_unique<platform::headless_backend>();
        keys_ = backend.get();
        machine_ = std::make_unique<platform::machine>(settings, std::move(backend),
                                                       shell::polish_build_texts().country);
    }

    // Host path of a file on C: (forward slashes relative to the root).
    fs::path host(const std::string& relative) const { return drive_c_.path() / relative; }
    void put_file(const std::string& relative, const std::string& bytes) {
        fs::create_directories(host(relative).parent_path());
        std::ofstream(host(relative), std::ios::binary) << bytes;
    }

    // Text the user types (UTF-8); "\r" is Enter.
    void type(std::string_view utf8) { keys_->type(utf8); }
    void press(uint16_t bios_key) { keys_->push_key(bios_key); }

    // Loads the shell with the command line and runs it until it ends
    // (EXIT, /C done, or the scripted keys are used up).
    int run() {
        if (!load()) return -1;
        state_ = std::make_unique<shell::shell_state>(*machine_, shell::polish_build_texts());
        return shell::shell_main(*state_);
    }

    // Loads the shell without running start-up, for tests of single routines.
    shell::shell_state& loaded() {
        load();
        state_ = std::make_unique<shell::shell_state>(*machine_, shell::polish_build_texts());
        state_->psp = machine_->mem().current_psp();
        state_->shell_location = "Z:\\COMMAND.COM";
        state_->startup_phase = 0;
        return *state_;
    }

    bool load() {
        const platform::code_page& cp = machine_->con().active_code_page();
        std::vector<std::string> environment;
        for (const auto& e : options_.environment) environment.push_back(cp.from_utf8(e));
        platform::program_image image{"Z:\\COMMAND.COM", "COMMAND", 0x1400};
        return machine_->load_program(image, environment, cp.from_utf8(options_.tail)) != 0;
    }

    // Console output as UTF-8 with CR LF turned into LF.
    std::string out() const { return replace_all(keys_->output_utf8, "\r\n", "\n"); }
    std::string err() const { return replace_all(keys_->error_utf8, "\r\n", "\n"); }
    void clear_output() {
        keys_->output_utf8.clear();
        keys_->error_utf8.clear();
    }
    platform::machine& machine() { return *machine_; }
    shell::shell_state& state() { return *state_; }
    platform::headless_backend& keys() { return *keys_; }

  private:
    machine_options options_;
    temp_folder drive_c_;
    platform::headless_backend* keys_ = nullptr;
    std::unique_ptr<platform::machine> machine_;
    std::unique_ptr<shell::shell_state> state_;
};

}  // namespace shell_test
