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

program_kind classify_program(const std::string& host_path) {
    struct stat st {};
    if (stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return program_kind::not_a_program;
    }
    char head[4] = {};
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return program_kind::not_a_program;
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
        return program_kind::dos_binary;
    }
    const bool elf = n == 4 && std::memcmp(head,
                                           "\x7F"
                                           "ELF",
                                           4) == 0;
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    if (elf || script) {
        // Without its run bit a host file is not meant to run.
        return access(host_path.c_str(), X_OK) == 0 ? program_kind::host_executable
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

// Ctrl-C typed while a child runs goes to the child, which the terminal
// signals with its whole process group; the parent only notes it.
volatile sig_atomic_t break_while_child_runs = 0;

void note_break(int) {
    break_while_child_runs = 1;
}

// The NAME=value strings of an environment block, up to its empty string.
std::vector<std::string> environment_strings(memory& mem, uint16_t segment) {
    std::vector<std::string> out;
    if (segment == 0) return out;
    const uint32_t limit =
        std::min<uint32_t>(uint32_t(mem.block_size(segment)) * 16, env_block_limit);
    std::string current;
    for (uint32_t off = 0; off < limit; ++off) {
        const char c = char(mem.read8(segment, uint16_t(off)));
        if (c != '\0') {
            current += c;
            continue;
        }
        if (current.empty()) break;
        out.push_back(std::move(current));
        current.clear();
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

uint16_t error_of_exec_errno(int err) {
    switch (err) {
        case ENOMEM:
        case EAGAIN:
            return dos_error::insufficient_memory;
        case E2BIG:
            return dos_error::invalid_environment;
        case EACCES:
        case EPERM:
            return dos_error::access_denied;
        case EMFILE:
        case ENFILE:
            return dos_error::too_many_open_files;
        default:
            // ENOEXEC, a "#!" naming no interpreter, and the rest: this
            // file cannot run here.
            return dos_error::invalid_format;
    }
}

struct host_child {
    std::string program;  // host path
    std::vector<std::string> argv;
    std::vector<std::string> envp;
    std::string folder;        // working directory
    std::vector<int> fds = std::vector<int>(3, -1);  // for host descriptors 0, 1, 2 and on
};

struct saved_signals {
    struct sigaction interrupt {};
    struct sigaction quit {};
};

// Runs the child to its end. nullopt with `error` set when it never ran.
std::optional<int> run_host_child(const host_child& c, uint16_t& error) {
    std::vector<char*> argv, envp;
    for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : c.envp) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // The descriptors go to 0, 1, 2 and on from above the last of them, so
    // that none is overwritten before it is copied.
    std::vector<int> high(c.fds.size(), -1);
    auto close_high = [&] {
        for (int fd : high)
            if (fd >= 0) ::close(fd);
    };
    for (size_t i = 0; i < c.fds.size(); ++i) {
        high[i] = fcntl(c.fds[i], F_DUPFD_CLOEXEC, int(c.fds.size()));
        if (high[i] < 0) {
            close_high();
            error = dos_error::too_many_open_files;
            return std::nullopt;
        }
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close_high();
        error = dos_error::too_many_open_files;
        return std::nullopt;
    }

    saved_signals saved;
    struct sigaction noting {};
    noting.sa_handler = note_break;
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    break_while_child_runs = 0;
    sigaction(SIGINT, &noting, &saved.interrupt);
    sigaction(SIGQUIT, &ignoring, &saved.quit);

    pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec from here on.
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
            sigaction(sig, &plain, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (size_t i = 0; i < high.size(); ++i) {
            if (dup2(high[i], int(i)) < 0) break;
        }
        if (chdir(c.folder.c_str()) == 0) execve(c.program.c_str(), argv.data(), envp.data());
        const int err = errno;
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    ::close(report[1]);
    close_high();
    std::optional<int> status;
    if (pid < 0) {
        error = dos_error::insufficient_memory;
    } else {
        int err = 0;
        ssize_t n;
        do n = ::read(report[0], &err, sizeof err);
        while (n < 0 && errno == EINTR);
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        if (n == sizeof err) {
            error = error_of_exec_errno(err);
        } else {
            status = st;
        }
    }
    ::close(report[0]);
    sigaction(SIGINT, &saved.interrupt, nullptr);
    sigaction(SIGQUIT, &saved.quit, nullptr);
    return status;
}

}  // namespace

uint16_t machine::exec(std::string_view path, const exec_parameters& p) {
    const code_page& cp = country_->active_code_page();
    auto attributes = files_->get_attributes(path);
    if (!attributes.ok()) return attributes.error;
    if (attributes.value & (attribute::directory | attribute::volume)) {
        return dos_error::access_denied;
    }
    auto host = files_->host_path(path);
    if (!host) return dos_error::file_not_found;
    if (classify_program(*host) != program_kind::host_executable) return dos_error::invalid_format;
    auto dos_name = files_->true_name(path);
    const std::string program_name = dos_name.ok() ? dos_name.value : std::string(path);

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

    // What the host child gets: the DOS environment in UTF-8 with the
    // host's search path in PATH, and the settings behind this machine.
    host_child child;
    child.program = *host;
    child.argv.push_back(cp.to_utf8(program_name));
    for (const auto& a : split_command_tail(whole_tail)) child.argv.push_back(cp.to_utf8(a));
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

    // The current drive first, then every other drive's directory.
    std::string current;
    const uint8_t here = files_->current_drive();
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

    // A current drive without a disk has no folder to give: the child
    // starts in its own, and nobody is asked for a disk.
    auto here_dir = files_->current_directory(0);
    const drive_config* here_drive = files_->drive(char('A' + here));
    std::optional<std::string> folder;
    if (here_dir.ok() && here_drive && !here_drive->no_disk) {
        folder = files_->host_path(std::string{char('A' + here), ':', '\\'} + here_dir.value);
    }
    child.folder = folder ? *folder : host->substr(0, host->rfind('/') + 1);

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
        // The child survived a Ctrl-C it was sent: DOS would have asked the
        // Ctrl-Break handler during the program's next call.
        if (break_while_child_runs && r.type == termination::normal &&
            vectors_.raise_ctrl_break()) {
            r.type = termination::ctrl_c;
        }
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
