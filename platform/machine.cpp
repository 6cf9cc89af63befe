#include "platform/machine.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/cpu.h"
#include "platform/exec_child.h"
#include "platform/host_signals.h"

namespace platform {

namespace {

std::string without_trailing_slash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string host_current_folder() {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) return buf;
    return "/";
}

constexpr size_t psp_tail_capacity = 126;

// Host text (arguments, variables) in the code page: what the page lacks
// becomes the stand-in a typed character gets, never a '?' that a command
// would take for a wildcard.
std::string dos_text(const code_page& cp, std::string_view utf8) {
    return cp.from_utf8(utf8, missing_character);
}

// The largest environment a DOS program is given (COMMAND /E goes up to
// it). The block holds 16-bit offsets, so what a host shell passes beyond
// it could not be read at all: a host variable that does not fit is left
// out, PATH and COMSPEC never.
constexpr size_t environment_block_limit = 32768;

bool kept_whatever_the_size(const std::string& entry) {
    return entry.starts_with("PATH=") || entry.starts_with("COMSPEC=");
}

// The entries that fit the block beside the program's own path, in their
// order; an entry too large for what is left is passed over, a later
// smaller one may still come in.
std::vector<std::string> fitting_environment(const std::vector<std::string>& env,
                                             std::string_view program_path) {
    // The empty string, the string count and the program path behind it.
    size_t used = 1 + 2 + program_path.size() + 1;
    for (const auto& e : env)
        if (kept_whatever_the_size(e)) used += e.size() + 1;
    std::vector<std::string> kept;
    for (const auto& e : env) {
        if (!kept_whatever_the_size(e)) {
            if (used + e.size() + 1 > environment_block_limit) continue;
            used += e.size() + 1;
        }
        kept.push_back(e);
    }
    return kept;
}

}  // namespace

std::string joined_arguments(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += '\x1F';
        out += a;
    }
    return out;
}

std::string own_host_executable() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, size_t(n));
}

std::string host_folder_of(const std::string& host_path) {
    size_t slash = host_path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : host_path.substr(0, slash);
}

machine::machine(const machine_settings& settings, std::unique_ptr<console_backend> backend,
                 uint16_t build_country)
    : settings_(settings),
      memory_(memory_layout{settings.upper_memory}),
      xms_(settings.xms_kib, memory_) {
    uint16_t country_code = settings_.country ? settings_.country : build_country;
    country_ = std::make_unique<platform::country>(memory_, country_code, settings_.code_page);
    const code_page& cp = country_->active_code_page();
    console_ = std::make_unique<console>(memory_, std::move(backend), cp);
    console_->set_ansi(settings_.ansi);
    files_ = std::make_unique<file_system>(memory_, *console_, cp);
    files_->set_lfn_available(settings_.lfn);
    files_->set_clock(&clock_);
    files_->set_device_targets(settings_.device_targets);
    files_->set_console_descriptors(settings_.console_descriptors);
    for (const auto& d : settings_.drives) files_->mount(d);

    // The current drive and directories: given by a parent, or the host
    // folder the program was started in, when it lies on a mapped drive.
    std::string current = settings_.current_dirs;
    if (current.empty()) {
        if (auto here = dos_path_of_host(host_current_folder())) current = *here;
    }
    bool first = true;
    size_t pos = 0;
    while (pos < current.size()) {
        size_t end = current.find(';', pos);
        if (end == std::string::npos) end = current.size();
        std::string entry = current.substr(pos, end - pos);
        pos = end + 1;
        if (entry.size() < 2 || entry[1] != ':') continue;
        uint8_t drive = uint8_t((entry[0] & ~0x20) - 'A');
        uint8_t before = files_->current_drive();
        files_->select_drive(drive);
        if (files_->current_drive() != drive) continue;
        std::string dir = entry.substr(2);
        if (dir.empty()) dir = "\\";
        files_->change_directory(dir);
        if (!first) files_->select_drive(before);
        first = false;
    }
    // From here on the drives raise their critical errors.
    files_->set_interrupts(&vectors_);
}

machine::~machine() {
    for (const auto& [dos_path, slot] : temporary_files_) keep_if_ended(slot);
}

cpu& machine::processor() {
    if (!cpu_) cpu_ = std::make_unique<cpu>(memory_);
    return *cpu_;
}

uint16_t machine::set_code_page(uint16_t number) {
    const uint16_t error = country_->set_code_page(number);
    if (error != dos_error::none) return error;
    const code_page& cp = country_->active_code_page();
    console_->set_code_page(cp);
    files_->set_code_page(cp);
    settings_.code_page = cp.number();
    return dos_error::none;
}

void machine::note_temporary_file(std::string_view dos_path) {
    auto host = files_->host_path(dos_path);
    if (!host) return;
    // Removed, should the host end us, by its name in its folder's
    // descriptor: the folder is the DOS path up to its last backslash.
    std::string folder(dos_path.substr(0, dos_path.find_last_of("\\:") + 1));
    if (folder.empty()) folder = ".";
    const int slot =
        remove_if_ended(files_->open_host_object(folder), host->substr(host->rfind('/') + 1));
    if (slot >= 0) temporary_files_[std::string(dos_path)] = slot;
}

void machine::forget_temporary_file(std::string_view dos_path) {
    auto it = temporary_files_.find(dos_path);
    if (it == temporary_files_.end()) return;
    keep_if_ended(it->second);
    temporary_files_.erase(it);
}

std::optional<std::string> machine::dos_path_of_host(const std::string& host_path) const {
    return files_->dos_path_of_host(host_path);
}

std::vector<std::string> machine::environment_from_host(char** host_environ) const {
    const code_page& cp = country_->active_code_page();
    std::vector<std::string> env;
    for (char** e = host_environ; e && *e; ++e) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string name = entry.substr(0, eq);
        if (is_platform_setting(name)) continue;
        if (settings_.child) {
            // The host PATH of a child is the host's search path; the DOS
            // one comes back in its place, and so do the variables held
            // out of the host environment.
            if (name == "PATH") {
                if (settings_.dos_path) env.push_back(dos_text(cp, "PATH=" + *settings_.dos_path));
                continue;
            }
            if (changes_how_programs_load(name)) continue;
        } else if (name == "PATH" || name == "COMSPEC") {
            continue;
        }
        env.push_back(dos_text(cp, entry));
    }
    if (settings_.child) {
        for (const auto& held : settings_.held_variables) env.push_back(dos_text(cp, held));
        return env;
    }
    std::string home = "C:\\";
    if (auto dos = dos_path_of_host(without_trailing_slash(settings_.program_folder))) home = *dos;
    std::string comspec = home;
    if (!comspec.ends_with("\\")) comspec += '\\';
    comspec += "COMMAND.COM";
    env.push_back("PATH=" + home);
    env.push_back("COMSPEC=" + comspec);
    return env;
}

std::string machine::command_tail_from_host(int argc, char** argv) const {
    const code_page& cp = country_->active_code_page();
    if (settings_.child && settings_.command_tail) {
        // The tail as the parent passed it, when it is the one these
        // arguments came from (a host program between the two may have
        // started us with arguments of its own).
        std::vector<std::string> given(argv + std::min(argc, 1), argv + argc);
        if (split_command_tail(*settings_.command_tail) == given ||
            (settings_.host_arguments && joined_arguments(given) == *settings_.host_arguments)) {
            return dos_text(cp, *settings_.command_tail);
        }
    }
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        tail += ' ';
        tail += dos_text(cp, argv[i]);
    }
    return tail;
}

uint16_t machine::load_program(const program_image& image,
                               const std::vector<std::string>& environment,
                               std::string_view command_tail) {
    std::vector<std::string> env = environment;
    if (command_tail.size() > psp_tail_capacity) {
        std::erase_if(env, [](const std::string& e) { return e.starts_with("CMDLINE="); });
        env.push_back("CMDLINE=" + std::string(command_tail));
        command_tail = command_tail.substr(0, psp_tail_capacity);
    }
    env = fitting_environment(env, image.dos_path);

    // The block as DOS builds it for EXEC: the strings, an empty string, a
    // count of 1 and the program's own path.
    std::vector<uint8_t> block;
    for (const auto& e : env) {
        block.insert(block.end(), e.begin(), e.end());
        block.push_back(0);
    }
    block.push_back(0);
    block.push_back(1);
    block.push_back(0);
    block.insert(block.end(), image.dos_path.begin(), image.dos_path.end());
    block.push_back(0);

    auto env_seg = memory_.allocate(uint16_t((block.size() + 15) / 16));
    if (!env_seg.ok()) return 0;
    memory_.copy_in(env_seg.value, 0, block);
    auto psp = memory_.allocate(image.image_paragraphs);
    if (!psp.ok()) {
        memory_.free(env_seg.value);
        return 0;
    }
    // Both blocks belong to the new program.
    memory_.write16(uint16_t(env_seg.value - 1), mcb_offset::owner, psp.value);
    memory_.write16(uint16_t(psp.value - 1), mcb_offset::owner, psp.value);
    memory_.set_block_name(env_seg.value, image.mcb_name);
    memory_.set_block_name(psp.value, image.mcb_name);
    memory_.build_psp(
        psp.value, psp.value, env_seg.value,
        std::span(reinterpret_cast<const uint8_t*>(command_tail.data()), command_tail.size()));
    memory_.set_current_psp(psp.value);
    files_->open_standard_handles(settings_.standard_handles);
    return psp.value;
}

}  // namespace platform
