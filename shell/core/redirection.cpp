/*
 * Takes a command line apart at its pipes and redirections and runs the stages one after another
 * with handles 0 and 1 pointed at files. run_redirected puts a redirected_run on the stack; its
 * run gets a plan from split_redirections, saves the handles it will change, opens the files and
 * gives each stage to dispatch_command. Pointing a handle at a file means closing it and then
 * opening the file, which relies on DOS giving out the lowest free handle, so no other handle may
 * be left open in between. The saved copies live in the shell state, and the destructor puts them
 * back.
 */
#include "shell/core/redirection.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/machine.h"
#include "shell/core/dispatch.h"
#include "shell/files/temp_files.h"
#include "shell/messages/catalogue.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id no_temp_file = 7;
constexpr message_id cannot_redirect_input = 47;
constexpr message_id cannot_redirect_output = 48;
constexpr message_id write_failure = 58;
constexpr uint16_t write_failure_level = 1;
constexpr uint16_t lfn_open_existing = 0x01, lfn_truncate = 0x02, lfn_create = 0x10;

// An operator directly behind a name ends it too, so "a>b>c" gives the output names b and then c.
bool ends_name(char c) {
    return c == '\0' || c == '<' || c == '>' || c == '|' || is_delimiter(uint8_t(c));
}

bool is_character_device(shell_state& sh, uint16_t handle) {
    auto info = sh.files().device_information(handle);
    return info.ok() && (info.value & platform::device_info::character_device);
}

// "PRN:" names the device PRN; "A:" or "X:FILE" keep their colon.
std::string without_device_colon(shell_state& sh, std::string_view name) {
    const size_t first = name.find_first_of(":\\/");
    // In "PRN:" the colon stands at 3 and 3 + 1 is the length, so it goes on to the probe; a colon
    // at 1 is a drive letter's.
    if (first == std::string_view::npos || name[first] != ':' || first + 1 != name.size() ||
        first == 1) {
        return std::string(name);
    }
    std::string bare(name.substr(0, first));
    platform::file_system& fs = sh.files();
    auto probe = fs.open(bare, platform::open_access::read);
    bool device = probe.ok() && is_character_device(sh, probe.value);
    // The probe takes the lowest free handle, which under run is the very 0 or 1 just closed. It
    // has to be free again before the real open.
    if (probe.ok()) fs.close(probe.value);
    return device ? bare : std::string(name);
}

// The short form of a long name, for the short-name calls.
std::string short_form(shell_state& sh, const std::string& name) {
    if (!sh.lfn_enabled) return name;
    auto s = sh.files().lfn_true_name(name, 1);
    // A name that cannot be resolved goes on unchanged, and the open that follows decides about
    // it.
    return s.ok() ? s.value : name;
}

int as_handle(const platform::dos_result<uint16_t>& r) {
    return r.ok() ? int(r.value) : -1;
}

// Creates (or empties) a file for writing, with attribute 0.
int create_for_writing(shell_state& sh, const std::string& name, bool keep_existing) {
    platform::file_system& fs = sh.files();
    if (sh.lfn_enabled) {
        const uint16_t action = lfn_create | (keep_existing ? lfn_open_existing : lfn_truncate);
        auto opened = fs.lfn_open(name, platform::open_access::write, 0, action);
        // Only a missing long-name call leads on to the short-name calls below. Any other error is
        // final, so a refused file is not tried a second way.
        if (opened.error != platform::dos_error::lfn_not_supported) return as_handle(opened);
    }
    if (keep_existing) {
        auto opened = fs.open(name, platform::open_access::write);
        // Only "file not found" may go on to the create, which would empty a file that exists but
        // could not be opened.
        if (opened.ok() || opened.error != platform::dos_error::file_not_found) {
            return as_handle(opened);
        }
    }
    auto created = fs.create(name, 0);
    if (!created.ok()) return -1;
    // Created for reading and writing; the redirection only writes.
    fs.close(created.value);
    return as_handle(fs.open(name, platform::open_access::write));
}

// The characters that end a run of plain text in a command line.
bool splits_line(char c) {
    static constexpr auto splitting = [] {
        std::array<bool, 256> table{};
        // The length 5 is given because the NUL belongs to the set; without it the view would stop
        // after the four visible characters.
        for (char s : std::string_view("\"|<>\0", 5)) table[uint8_t(s)] = true;
        return table;
    }();
    return splitting[uint8_t(c)];
}

}  // namespace

// Scans once from left to right, moving text into the current stage and names into the plan.
// "dir>a|sort>>b" gives the stages "dir" and "sort", output b and append true; a is replaced in
// the plan and so never opened.
redirection_plan split_redirections(std::string_view line) {
    redirection_plan plan;
    std::string stage;
    stage.reserve(line.size());
    size_t i = 0;
    while (i < line.size() && line[i] != '\0') {
        // Plain text up to the next quote, bar, angle bracket or NUL at once.
        size_t plain_end = i;
        while (plain_end < line.size() && !splits_line(line[plain_end])) ++plain_end;
        if (plain_end > i) {
            stage.append(line.substr(i, plain_end - i));
            i = plain_end;
            continue;
        }
        const char c = line[i];
        if (c == '"') {
            // Quoted text is copied unexamined, up to the closing quote.
            const size_t close = line.find('"', i + 1);
            // A quote that is not closed runs to the end of the line, so operators behind it stay
            // plain text.
            const size_t end = close == std::string_view::npos ? line.size() : close + 1;
            std::string_view quoted = line.substr(i, end - i);
            // A NUL ends the line even inside quotes: the text before it is kept and the scan
            // stops.
            stage.append(quoted.substr(0, quoted.find('\0')));
            if (quoted.find('\0') != std::string_view::npos) break;
            i = end;
            continue;
        }
        if (c == '|') {
            plan.stages.push_back(std::move(stage));
            stage.clear();
            ++i;
            continue;
        }
        if (c == '<' || c == '>') {
            ++i;
            bool append = false;
            if (c == '>' && i < line.size() && line[i] == '>') {
                append = true;
                ++i;
            }
            while (i < line.size() && line[i] != '\0' && is_delimiter(uint8_t(line[i]))) ++i;
            const size_t start = i;
            while (i < line.size() && !ends_name(line[i])) ++i;
            // An operator without a name leaves an empty string here, not an empty optional, so
            // run still tries to open it.
            std::string name(line.substr(start, i - start));
            if (c == '<') {
                plan.input = std::move(name);
            } else {
                plan.output = std::move(name);
                // Set together with the name, so in "a>>b>c" the last operator decides and append
                // ends up false.
                plan.append = append;
            }
            continue;
        }
        stage += c;
        ++i;
    }
    // Pushed even when empty: "dir|" gives "dir" and "". This is why run can use stages.back()
    // without a test.
    plan.stages.push_back(std::move(stage));
    return plan;
}

int open_redirect(shell_state& sh, std::string_view given, redirect_mode mode) {
    const std::string name = without_device_colon(sh, given);
    platform::file_system& fs = sh.files();
    switch (mode) {
        case redirect_mode::read:
            return as_handle(fs.open(short_form(sh, name), platform::open_access::read));
        case redirect_mode::write:
            return create_for_writing(sh, name, false);
        case redirect_mode::append: {
            const int handle = create_for_writing(sh, name, true);
            // The test for -1 comes first, as the cast would turn it into handle 65535. A device
            // has no end to append to.
            if (handle >= 0 && !is_character_device(sh, uint16_t(handle))) {
                fs.set_append_mode(uint16_t(handle));
            }
            return handle;
        }
    }
    return -1;
}

namespace {

// One run of a redirected line: what it changed, undone on every way out.
class redirected_run {
  public:
    explicit redirected_run(shell_state& sh) : sh_(sh), fs_(sh.files()) {}
    // A copy would restore the handles and close the saved ones a second time.
    redirected_run(const redirected_run&) = delete;
    redirected_run& operator=(const redirected_run&) = delete;

    ~redirected_run() {
        // Handles 0 and 1 come back; a run inside another redirected
        // command leaves the outer one's saved handles as they were.
        if (took_input_) restore(0, sh_.saved_stdin, outer_stdin_);
        if (took_output_) restore(1, sh_.saved_stdout, outer_stdout_);
        // The temporary files go after the handles are restored, since 0 or 1 may still have one
        // of them open. writing_ is set here only if a stage broke off before its file became the
        // next input.
        if (writing_) remove_temp_file(sh_, *writing_);
        if (reading_) remove_temp_file(sh_, *reading_);
    }

    void run(std::string_view line) {
        redirection_plan plan = split_redirections(line);
        const bool pipe = plan.stages.size() > 1;
        // A pipe needs handle 0 saved even without "<", because the later stages read from it.
        if (plan.input || pipe) {
            if (!save(0, sh_.saved_stdin, outer_stdin_, took_input_)) return;
        }
        if (plan.input) {
            fs_.close(0);
            if (!reopened(0, open_redirect(sh_, *plan.input, redirect_mode::read))) {
                print_error(sh_, cannot_redirect_input, {*plan.input});
                return;
            }
        }
        if (plan.output || pipe) {
            if (!save(1, sh_.saved_stdout, outer_stdout_, took_output_)) return;
        }
        // For "a|b|c", a writes a first file; b reads it and writes a second; the first is
        // removed, and c runs below the loop reading the second. A single stage skips the loop.
        for (size_t s = 0; s + 1 < plan.stages.size(); ++s) {
            fs_.close(1);
            writing_ = temp_file_name(sh_);
            if (!writing_) return;
            if (!reopened(1, as_handle(fs_.open(*writing_, platform::open_access::write)))) {
                print_error(sh_, no_temp_file);
                return;
            }
            const bool written = run_into_file(plan.stages[s]);
            fs_.close(1);
            // Handle 1 is the saved output again between stages, while saved_stdout stays open for
            // the next round.
            fs_.force_duplicate(uint16_t(sh_.saved_stdout), 1);
            // The finished stage's input is closed before its file is removed.
            fs_.close(0);
            if (reading_) remove_temp_file(sh_, *reading_);
            reading_ = std::move(writing_);
            // A moved-from optional still holds a value; without the reset the destructor would
            // take it for a file to remove.
            writing_.reset();
            if (!reopened(0, as_handle(fs_.open(*reading_, platform::open_access::read)))) {
                print_error(sh_, no_temp_file);
                return;
            }
            // A stage whose output was lost gives the next nothing to work on.
            if (!written) return;
        }
        if (plan.output) {
            fs_.close(1);
            const redirect_mode mode = plan.append ? redirect_mode::append : redirect_mode::write;
            if (!reopened(1, open_redirect(sh_, *plan.output, mode))) {
                print_error(sh_, cannot_redirect_output, {*plan.output});
                return;
            }
            run_into_file(plan.stages.back());
            return;
        }
        if (took_output_) {
            restore(1, sh_.saved_stdout, outer_stdout_);
            // Restored early so the last stage writes to the real output. Were the flag left set,
            // the destructor would restore again and use up the handle that an outer command
            // saved.
            took_output_ = false;
        }
        dispatch_command(sh_, plan.stages.back());
    }

  private:
    // Runs a stage whose standard output is a file. A write that failed or
    // fell short is reported once, when the stage is done, and leaves
    // ERRORLEVEL 1: nothing counts as written that was not. False then.
    bool run_into_file(std::string_view stage) {
        // The flag is set aside so that a failure inside this stage does not count against an
        // outer stage that is still running.
        const bool outer_failed = sh_.output_write_failed;
        sh_.output_write_failed = false;
        dispatch_command(sh_, stage);
        const bool failed = sh_.output_write_failed;
        sh_.output_write_failed = outer_failed;
        if (!failed) return true;
        print_error(sh_, write_failure);
        sh_.errorlevel = write_failure_level;
        return false;
    }

    // Duplicates the handle and keeps the previously saved one in `outer`. On failure nothing is
    // changed and `took` stays false, so the destructor leaves the handle alone.
    bool save(uint16_t handle, int& saved, int& outer, bool& took) {
        auto copy = fs_.duplicate(handle);
        if (!copy.ok()) return false;
        outer = saved;
        saved = copy.value;
        took = true;
        return true;
    }

    void restore(uint16_t handle, int& saved, int outer) {
        if (saved != -1) {
            fs_.close(handle);
            fs_.force_duplicate(uint16_t(saved), handle);
            fs_.close(uint16_t(saved));
        }
        // With 5 saved by an outer command and 6 by this one, 6 is copied back and closed, and 5
        // is the saved handle again.
        saved = outer;
    }

    // The file opened must have taken the handle just closed.
    bool reopened(uint16_t handle, int got) {
        // Another number means that a lower handle was free, for instance 0 while opening for 1.
        // That file is closed again and the redirection fails.
        if (got == int(handle)) return true;
        if (got >= 0) fs_.close(uint16_t(got));
        return false;
    }

    shell_state& sh_;
    platform::file_system& fs_;
    int outer_stdin_ = -1, outer_stdout_ = -1;
    bool took_input_ = false, took_output_ = false;
    std::optional<std::string> writing_, reading_;
};

}  // namespace

void run_redirected(shell_state& sh, std::string& line) {
    redirected_run run(sh);
    run.run(line);
}

}  // namespace shell
