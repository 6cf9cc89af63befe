// EXEC: the program's PSP and environment in DOS memory, and the program
// itself as a host child process.
#include "platform/exec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/code_page.h"
#include "platform/dos_program.h"
#include "platform/exec_child.h"
#include "platform/file_system_confined.h"
#include "platform/machine.h"

namespace platform {

namespace {

constexpr uint16_t env_block_limit = 0x8000;  // the largest environment EXEC copies
constexpr size_t tail_capacity = 126;         // the PSP's command tail field
// What a program's memory block is: DOS gives a program the memory it
// asks for; a host program asks for none of ours, so it gets a nominal
// 64 KiB, enough to tell a machine out of memory from one that is not.
constexpr uint16_t program_paragraphs = 0x1000;
constexpr uint16_t fcb1_bytes = 16, fcb2_bytes = 20;  // PSP 5Ch and 6Ch

bool is_blank_or_tab(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// --- how a file is run -------------------------------------------------------

program_kind classify_program(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return program_kind::not_a_program;
    char head[4] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 0) return program_kind::not_a_program;
    if (n >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
        return program_kind::dos_binary;
    }
    const bool elf = n == 4 && std::memcmp(head,
                                           "\x7F"
                                           "ELF",
                                           4) == 0;
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    if (elf || script) {
        // Without its run bit a host file is not meant to run. Asked of the
        // object itself, through the process's own descriptor table.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        return access(self.c_str(), X_OK) == 0
                   ? (elf ? program_kind::host_executable : program_kind::host_script)
                   : program_kind::not_a_program;
    }
    // A .COM image has no signature: anything else would be one.
    return program_kind::dos_binary;
}

// --- the command tail ---------------------------------------------------------

std::vector<std::string> split_command_tail(std::string_view tail) {
    std::vector<std::string> args;
    size_t i = 0;
    for (;;) {
        while (i < tail.size() && is_blank_or_tab(tail[i])) ++i;
        if (i >= tail.size()) break;
        std::string word;
        bool quoted = false;
        while (i < tail.size() && (quoted || !is_blank_or_tab(tail[i]))) {
            if (tail[i] == '\\') {
                size_t slashes = 0;
                while (i < tail.size() && tail[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < tail.size() && tail[i] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(slashes, '\\');
                }
                continue;
            }
            if (tail[i] == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            word += tail[i++];
        }
        args.push_back(std::move(word));
    }
    return args;
}

// --- AH=29h ---------------------------------------------------------------------

namespace {

bool fcb_separator(char c) {
    return std::strchr(":.;,=+ \t", c) != nullptr;
}

bool fcb_terminator(char c) {
    return uint8_t(c) < 0x20 || std::strchr(":.;,=+ \t\"/[]<>|", c) != nullptr;
}

// Copies one field of the name, blank-padded; "*" fills the rest with "?".
size_t fcb_field(std::string_view text, size_t pos, std::span<uint8_t> field, bool& wild) {
    size_t n = 0;
    while (pos < text.size() && !fcb_terminator(text[pos])) {
        char c = text[pos++];
        if (c == '*') {
            for (; n < field.size(); ++n) field[n] = '?';
            wild = true;
            continue;
        }
        if (n < field.size()) {
            if (c == '?') wild = true;
            field[n++] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
    }
    return pos;
}

}  // namespace

size_t parse_fcb_name(std::string_view text, std::span<uint8_t, 37> fcb, uint8_t& result) {
    std::fill(fcb.begin(), fcb.end(), uint8_t(0));
    std::fill(fcb.begin() + 1, fcb.begin() + 12, uint8_t(' '));
    result = 0;
    size_t pos = 0;
    while (pos < text.size() && is_blank_or_tab(text[pos])) ++pos;
    if (pos < text.size() && fcb_separator(text[pos]) && !is_blank_or_tab(text[pos])) ++pos;
    while (pos < text.size() && is_blank_or_tab(text[pos])) ++pos;
    if (pos + 1 < text.size() && text[pos + 1] == ':') {
        char d = text[pos];
        if (d >= 'a' && d <= 'z') d = char(d - 32);
        if (d < 'A' || d > 'Z') {
            result = 0xFF;
            return pos;
        }
        fcb[0] = uint8_t(d - 'A' + 1);
        pos += 2;
    }
    bool wild = false;
    pos = fcb_field(text, pos, fcb.subspan(1, 8), wild);
    if (pos < text.size() && text[pos] == '.')
        pos = fcb_field(text, pos + 1, fcb.subspan(9, 3), wild);
    if (wild) result = 1;
    return pos;
}

// --- EXEC -----------------------------------------------------------------------

namespace {

// The NAME=value strings of an environment block, up to its empty string.
std::vector<std::string> environment_strings(memory& mem, uint16_t segment) {
    std::vector<std::string> out;
    if (segment == 0) return out;
    const uint32_t limit =
        std::min<uint32_t>(uint32_t(mem.block_size(segment)) * 16, env_block_limit);
    const char* block = reinterpret_cast<const char*>(mem.at(segment, 0));
    for (uint32_t off = 0; off < limit && block[off] != '\0';) {
        const void* nul = std::memchr(block + off, 0, limit - off);
        const uint32_t end = nul ? uint32_t(static_cast<const char*>(nul) - block) : limit;
        out.emplace_back(block + off, end - off);
        off = end + 1;
    }
    return out;
}

std::optional<std::string> variable(const std::vector<std::string>& env, std::string_view name) {
    for (const auto& e : env) {
        if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
            e[name.size()] == '=') {
            return e.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

// The whole argument text: the PSP's field holds 126 characters at most,
// and a longer one travels in CMDLINE behind the program's name.
std::string full_tail(const std::string& tail, const std::vector<std::string>& env) {
    if (tail.size() < tail_capacity - 1) return tail;
    auto cmdline = variable(env, "CMDLINE");
    if (!cmdline) return tail;
    for (size_t at = 1; at + tail.size() <= cmdline->size(); ++at) {
        if (cmdline->compare(at, tail.size(), tail) == 0) return cmdline->substr(at);
    }
    return tail;
}

// `path` relative to `folder` when it lies below it.
std::string relative_to(const std::string& path, const std::string& folder) {
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (path == base) return ".";
    if (base == "/") return path.size() > 1 ? path.substr(1) : ".";
    if (path.starts_with(base) && path[base.size()] == '/') return path.substr(base.size() + 1);
    return path;
}

// The host path a host program is given for an argument: for a DOS name
// of an existing file or folder its host path, for a path written with a
// drive or a backslash whose folder exists (a file the program is to make)
// that folder's host path and the name; for anything else none.
std::optional<std::string> host_argument(const file_system& files, const code_page& cp,
                                         const std::string& arg, const std::string& folder) {
    if (arg.empty() || arg.find_first_of("*?") != std::string::npos) return std::nullopt;
    const bool has_drive = arg.size() >= 2 && arg[1] == ':' &&
                           ((arg[0] >= 'A' && arg[0] <= 'Z') || (arg[0] >= 'a' && arg[0] <= 'z'));
    // Nobody is asked for a disk for the sake of an argument.
    const char letter = has_drive ? char(arg[0] & ~0x20) : char('A' + files.current_drive());
    const drive_config* drive = files.drive(letter);
    if (!drive || drive->no_disk) return std::nullopt;
    if (auto existing = files.host_path(arg)) return relative_to(*existing, folder);
    const size_t cut = arg.find_last_of(has_drive ? "\\:" : "\\");
    if (cut == std::string::npos || cut + 1 >= arg.size()) return std::nullopt;
    const std::string name = arg.substr(cut + 1);
    if (name == "." || name == "..") return std::nullopt;
    std::string parent = arg.substr(0, cut + 1);
    if (parent.size() > 1 && parent.back() == '\\' && parent[parent.size() - 2] != ':')
        parent.pop_back();
    auto in = files.host_path(parent);
    if (!in) return std::nullopt;
    std::string joined = *in;
    if (!joined.ends_with('/')) joined += '/';
    return relative_to(joined + cp.to_utf8(name), folder);
}

}  // namespace

uint16_t machine::exec(std::string_view path, const exec_parameters& p) {
    const code_page& cp = country_->active_code_page();
    auto attributes = files_->get_attributes(path);
    if (!attributes.ok()) return attributes.error;
    if (attributes.value & (attribute::directory | attribute::volume)) {
        return dos_error::access_denied;
    }
    // What is looked into, loaded and started is the file opened here,
    // beneath its drive's root: no link changed meanwhile can put another
    // in its place.
    unique_fd program(files_->open_program_file(path));
    if (!program) {
        if (errno == EMFILE || errno == ENFILE) return dos_error::too_many_open_files;
        return errno == ENOENT ? dos_error::file_not_found : dos_error::invalid_format;
    }
    const program_kind how = classify_program(program.get());
    if (how == program_kind::not_a_program) return dos_error::invalid_format;
    auto dos_name = files_->true_name(path);
    const std::string program_name = dos_name.ok() ? dos_name.value : std::string(path);
    // A DOS program runs on the emulated processor and reaches files only
    // through DOS services, so it may start from any drive.
    if (how == program_kind::dos_binary)
        return run_dos_program(*this, program.get(), program_name, p);
    // Host programs run with the user's full rights: only from the drives
    // the settings trust with that.
    if (program_name.size() < 2 || program_name[1] != ':' ||
        !settings_.may_start_host_programs_from(program_name[0]))
        return dos_error::access_denied;

    host_child child;
    child.program = program.get();
    if (how == program_kind::host_script) {
        // An interpreter opens its script by name (and shows it as $0):
        // the name of the very file opened here, without links.
        auto script = host_path_of_descriptor(program.get());
        if (!script) return dos_error::file_not_found;
        child.script = *script;
    }
    const uint8_t here = files_->current_drive();
    auto here_dir = files_->current_directory(0);
    const drive_config* here_drive = files_->drive(char('A' + here));
    std::string folder_name;
    if (here_dir.ok() && here_drive && !here_drive->no_disk) {
        folder_name = std::string{char('A' + here), ':', '\\'} + here_dir.value;
    }
    unique_fd folder(folder_name.empty() ? -1 : files_->open_host_object(folder_name));
    if (!folder) {
        folder_name = program_name.substr(0, program_name.find_last_of('\\') + 1);
        folder.reset(files_->open_host_object(folder_name));
    }
    if (!folder && (errno == EMFILE || errno == ENFILE)) return dos_error::too_many_open_files;
    auto folder_path = folder ? host_path_of_descriptor(folder.get()) : std::nullopt;
    if (!folder_path) return dos_error::path_not_found;
    child.folder = folder.get();
    child.folder_path = *folder_path;

    const uint16_t parent = memory_.current_psp();
    const uint16_t env_segment =
        p.environment ? p.environment
                      : (parent ? memory_.read16(parent, psp_offset::environment) : uint16_t(0));
    const std::vector<std::string> env = environment_strings(memory_, env_segment);

    std::string tail;
    {
        uint8_t length = memory_.read8(p.tail_segment, p.tail_offset);
        length = uint8_t(std::min<size_t>(length, tail_capacity));
        tail.resize(length);
        memory_.copy_out(p.tail_segment, uint16_t(p.tail_offset + 1),
                         std::span(reinterpret_cast<uint8_t*>(tail.data()), tail.size()));
        tail = tail.substr(0, tail.find('\r'));
    }
    const std::string whole_tail = full_tail(tail, env);

    // The child's environment copy and PSP, as DOS makes them.
    std::vector<uint8_t> block;
    for (const auto& e : env) {
        block.insert(block.end(), e.begin(), e.end());
        block.push_back(0);
    }
    block.push_back(0);
    block.push_back(1);
    block.push_back(0);
    block.insert(block.end(), program_name.begin(), program_name.end());
    block.push_back(0);
    auto env_copy = memory_.allocate(uint16_t((block.size() + 15) / 16));
    if (!env_copy.ok()) return dos_error::insufficient_memory;
    auto psp = memory_.allocate(program_paragraphs);
    if (!psp.ok()) {
        memory_.free(env_copy.value);
        return dos_error::insufficient_memory;
    }
    memory_.copy_in(env_copy.value, 0, block);
    memory_.write16(uint16_t(env_copy.value - 1), mcb_offset::owner, psp.value);
    memory_.write16(uint16_t(psp.value - 1), mcb_offset::owner, psp.value);
    std::string mcb_name = program_name.substr(program_name.find_last_of("\\:/") + 1);
    mcb_name = mcb_name.substr(0, mcb_name.find('.'));
    memory_.set_block_name(env_copy.value, mcb_name);
    memory_.set_block_name(psp.value, mcb_name);
    memory_.build_psp(psp.value, parent, env_copy.value,
                      std::span(reinterpret_cast<const uint8_t*>(tail.data()), tail.size()));
    {
        std::array<uint8_t, fcb2_bytes> fcb{};
        memory_.copy_out(p.fcb1_segment, p.fcb1_offset, std::span(fcb).first(fcb1_bytes));
        memory_.copy_in(psp.value, psp_offset::fcb1, std::span(fcb).first(fcb1_bytes));
        memory_.copy_out(p.fcb2_segment, p.fcb2_offset, fcb);
        memory_.copy_in(psp.value, psp_offset::fcb2, fcb);
    }
    files_->inherit_handles(parent, psp.value);
    memory_.set_current_psp(psp.value);

    // A current drive without a disk has no folder to give: the child
    // starts in its own, and nobody is asked for a disk.

    child.argv.push_back(cp.to_utf8(program_name));
    for (const auto& a : split_command_tail(whole_tail)) {
        std::optional<std::string> on_host;
        if (settings_.path_arguments)
            on_host = host_argument(*files_, cp, a, child.folder_path);
        child.argv.push_back(on_host ? *on_host : cp.to_utf8(a));
    }

    // What the host child gets: the DOS environment in UTF-8 with the
    // host's search path in PATH, and the settings behind this machine.
    bool has_path = false;
    std::optional<std::string> dos_path;
    for (const auto& e : env) {
        const size_t eq = e.find('=');
        if (eq == 0 || eq == std::string::npos) continue;
        const std::string name = e.substr(0, eq);
        if (is_platform_setting(name)) continue;  // a DOS user does not remap the machine
        if (name == "PATH") {
            has_path = true;
            dos_path = e.substr(eq + 1);
            child.envp.push_back("PATH=" + settings_.host_search_path);
            continue;
        }
        if (changes_how_programs_load(name)) {
            // DOS text never decides how the host loads a program: the
            // child gets the value the host had at start, and a program of
            // ours the DOS one beside it.
            child.envp.push_back(std::string(setting::held_variable_prefix) + cp.to_utf8(e));
            auto at_start = settings_.loader_variables.find(name);
            if (at_start != settings_.loader_variables.end())
                child.envp.push_back(name + "=" + at_start->second);
            continue;
        }
        child.envp.push_back(cp.to_utf8(e));
    }
    if (!has_path) child.envp.push_back("PATH=" + settings_.host_search_path);
    for (const auto& s : settings_.to_host_environment()) {
        if (!s.starts_with(std::string(setting::current_dirs) + "=")) child.envp.push_back(s);
    }
    child.envp.push_back(std::string(setting::child) + "=1");
    if (dos_path)
        child.envp.push_back(std::string(setting::dos_path) + "=" + cp.to_utf8(*dos_path));
    child.envp.push_back(std::string(setting::command_tail) + "=" + cp.to_utf8(whole_tail));
    child.envp.push_back(std::string(setting::host_arguments) + "=" +
                         joined_arguments({child.argv.begin() + 1, child.argv.end()}));

    // The current drive first, then every other drive's directory.
    std::string current;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint8_t d = 0; d < 26; ++d) {
            if ((pass == 0) != (d == here)) continue;
            auto dir = files_->current_directory(uint8_t(d + 1));
            if (!dir.ok()) continue;
            if (!current.empty()) current += ';';
            current += cp.to_utf8(std::string{char('A' + d), ':', '\\'} + dir.value);
        }
    }
    child.envp.push_back(std::string(setting::current_dirs) + "=" + current);

    // Handles 0, 1 and 2 as host descriptors, and what each of them is.
    int null_fd = -1;
    std::string kinds;
    for (uint16_t h = 0; h < 3; ++h) {
        int fd = files_->host_descriptor(h);
        auto info = files_->device_information(h);
        std::string kind = "file";
        if (info.ok() && (info.value & device_info::character_device)) {
            if (info.value & (device_info::console_input | device_info::console_output)) {
                kind = "con";
            } else if (fd < 0) {
                kind = "nul";
            }
        } else if (!info.ok()) {
            kind = "nul";
            fd = -1;
        }
        if (fd < 0) {
            if (null_fd < 0) null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            fd = null_fd;
            kind = "nul";
        }
        child.fds[h] = fd;
        if (!kinds.empty()) kinds += ',';
        kinds += std::to_string(h) + "=" + kind;
    }
    child.envp.push_back(std::string(setting::standard_handles) + "=" + kinds);
    // A child given files or NUL for some standard handles gets our console
    // on 3, 4 and 5: what it sends to CON by name (its questions) must
    // reach the user, not those files.
    if (kinds != "0=con,1=con,2=con") {
        for (int fd : settings_.console_descriptors) child.fds.push_back(fd);
        child.envp.push_back(std::string(setting::console) + "=3,4,5");
    }

    console_->release_terminal();
    uint16_t error = dos_error::none;
    std::optional<int> status = run_host_child(child, error);
    console_->reclaim_terminal();
    files_->host_program_ran();
    if (null_fd >= 0) ::close(null_fd);

    if (status) {
        program_return r;
        if (WIFEXITED(*status)) {
            r.code = uint8_t(WEXITSTATUS(*status));
        } else if (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) {
            r.type = termination::ctrl_c;
        } else if (WIFSIGNALED(*status)) {
            r.code = uint8_t(128 + WTERMSIG(*status));
        }
        // A child that lived through a Ctrl-C dealt with it itself, as a
        // DOS program with its own INT 23h handler does: no break is left
        // for its parent (a second shell ended by EXIT ends normally).
        last_return_ = r;
    }

    files_->close_all_handles(psp.value);
    memory_.set_current_psp(parent);
    memory_.free(psp.value);
    memory_.free(env_copy.value);
    return status ? dos_error::none : error;
}

void machine::terminate_process(uint8_t code) {
    console_->release_terminal();
    std::exit(code);
}

}  // namespace platform
