// What the shell's fuzz targets share: a fresh headless machine for every
// input, its C: an empty host folder, its Z: holding a copy of the built
// COMMAND.COM without its run bit (the catalogue is read from it, but no
// input can start a host program), and a console that breaks runaway
// batch loops the way a user at the keyboard would, and a clock that
// moves only when it is looked at.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/console.h"
#include "shell/resident/resident.h"
#include "shell/state/shell_state.h"
#include "tests/shell/shell_fixture.h"

namespace fuzz {

// After `budget` looks at the keyboard or writes, the console reports a
// Ctrl-C typed on the keyboard, as a user breaking a runaway loop would;
// with the scripted keys used up, the Ctrl-Break question then sees the
// input's end and stops every batch file, so a GOTO loop ends instead of
// timing out. A loop that has already read to the input's end (a command
// waiting for a line, in a batch file that starts itself again) looks at
// no keys any more, so the user's Ctrl-C comes as the key read once the
// script is used up. After 64 breaks only the script is left.
class breaking_backend : public platform::headless_backend {
  public:
    explicit breaking_backend(unsigned budget) : budget_(budget) {}

    std::optional<uint16_t> read_key(const platform::code_page& cp) override {
        auto k = headless_backend::read_key(cp);
        if (!k && breaks_ < 64) {
            ++breaks_;
            return platform::key::ctrl_c;
        }
        return k;
    }
    bool key_ready(const platform::code_page& cp) override {
        ++used_;
        return headless_backend::key_ready(cp);
    }
    bool take_typed_break(const platform::code_page& cp) override {
        if (breaks_ < 64 && ++used_ > budget_) {
            ++breaks_;
            used_ = 0;
            return true;
        }
        return headless_backend::take_typed_break(cp);
    }
    void write_utf8(platform::console_stream stream, std::string_view utf8) override {
        ++used_;
        // What the shell writes is of no interest past a point; keeping all
        // of it would only cost memory on long loops.
        if (output_utf8.size() + error_utf8.size() < 1 << 16)
            headless_backend::write_utf8(stream, utf8);
    }

  private:
    unsigned budget_;
    unsigned used_ = 0;
    unsigned breaks_ = 0;
};

// The folder behind Z:, made once per process and removed at its end.
class z_folder_holder {
  public:
    z_folder_holder() {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "brannix-fuzz-z-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
        fs::copy_file(fs::path(BRANNIX_BIN_DIR) / "COMMAND.COM", path_ / "COMMAND.COM");
        chmod((path_ / "COMMAND.COM").c_str(), 0444);
    }
    ~z_folder_holder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

inline std::string z_folder() {
    static const z_folder_holder folder;
    return folder.path();
}

class fuzz_machine {
  public:
    explicit fuzz_machine(unsigned budget = 2000) {
        shell_test::machine_options options;
        options.z_folder = z_folder();
        options.environment = {"PATH=Z:\\", "COMSPEC=Z:\\COMMAND.COM", "PROMPT=$P$G", "TEMP=C:\\",
                               "DIRCMD=/O"};
        auto backend = std::make_unique<breaking_backend>(budget);
        backend_ = backend.get();
        machine_ = std::make_unique<shell_test::shell_machine>(options, std::move(backend));
        // Time moves a second at every look at the clock, from a fixed
        // start: a beep's wait on the DOS clock ends at its first look
        // instead of costing 300 ms of the input, and runs repeat exactly.
        machine_->machine().clk().set_host_source(
            [now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000))]() mutable {
                return now += std::chrono::seconds(1);
            });
    }
    // The shell loaded without start-up, its resident routines installed
    // as start-up leaves them (a Ctrl-C is counted and asked about).
    shell::shell_state& loaded() {
        shell::shell_state& sh = machine_->loaded();
        shell::install_resident_handlers(sh);
        return sh;
    }
    shell_test::shell_machine& operator*() { return *machine_; }
    shell_test::shell_machine* operator->() { return machine_.get(); }
    breaking_backend& console() { return *backend_; }

  private:
    breaking_backend* backend_ = nullptr;
    std::unique_ptr<shell_test::shell_machine> machine_;
};

}  // namespace fuzz
