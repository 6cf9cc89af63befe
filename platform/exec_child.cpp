// Starting a host child: spawned without copying this process, and waited
// for with Ctrl-C left to the child.
#include "platform/exec_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/dos_error.h"
#include "platform/host_signals.h"

namespace platform {

namespace {

uint16_t error_of_spawn(int err) {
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
            // ENOEXEC, a "#!" naming no interpreter, a folder that went
            // away, and the rest: this file cannot run here.
            return dos_error::invalid_format;
    }
}

// The signals a child gets back at their defaults: the ones this process
// ignores or handles for itself.
constexpr int reset_signals[] = {SIGINT,  SIGQUIT, SIGPIPE, SIGTSTP,
                                 SIGTTIN, SIGTTOU, SIGTERM, SIGHUP};

// What the child starts with: every signal at its default, but those this
// process was started with ignored (under nohup, say) and does not take
// over, which stay ignored. The set is made once, at the first start (the
// dispositions of the signals outside `reset_signals` never change here):
// given whole, it spares the child a query of every signal before it sets
// it, half of what a start cost in system calls.
const sigset_t& child_default_signals() {
    static const sigset_t defaults = [] {
        sigset_t set;
        sigemptyset(&set);
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig == SIGKILL || sig == SIGSTOP) continue;  // always at their defaults
            struct sigaction now {};
            if (sigaction(sig, nullptr, &now) != 0) continue;
            if (now.sa_handler == SIG_IGN && !(now.sa_flags & SA_SIGINFO)) continue;
            sigaddset(&set, sig);
        }
        for (int sig : reset_signals) sigaddset(&set, sig);
        return set;
    }();
    return defaults;
}

struct ignored_while_child_runs {
    struct sigaction interrupt {};
    struct sigaction quit {};
    ignored_while_child_runs() {
        struct sigaction ignoring {};
        ignoring.sa_handler = SIG_IGN;
        sigemptyset(&ignoring.sa_mask);
        sigaction(SIGINT, &ignoring, &interrupt);
        sigaction(SIGQUIT, &ignoring, &quit);
    }
    ~ignored_while_child_runs() {
        sigaction(SIGINT, &interrupt, nullptr);
        sigaction(SIGQUIT, &quit, nullptr);
    }
};

}  // namespace

bool changes_how_programs_load(std::string_view name) {
    static constexpr std::string_view exact[] = {
        "GCONV_PATH", "GLIBC_TUNABLES", "LOCPATH",       "MALLOC_TRACE", "BASH_ENV",
        "ENV",        "SHELLOPTS",      "BASHOPTS",      "PS4",          "PERL5OPT",
        "PERL5LIB",   "PERLLIB",        "PYTHONSTARTUP", "PYTHONPATH",   "PYTHONHOME",
        "RUBYOPT",    "RUBYLIB",        "NODE_OPTIONS"};
    if (name.starts_with("LD_") || name.starts_with("BASH_FUNC_")) return true;
    for (std::string_view e : exact)
        if (name == e) return true;
    return false;
}

std::optional<int> run_host_child(const host_child& c, uint16_t& error) {
    std::vector<char*> argv, envp;
    for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : c.envp) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // A descriptor that is itself one of the targets in another place would
    // be overwritten before it is copied: such ones go above them first.
    // So do the program's and the folder's descriptors, which are used
    // after the copies are made.
    const int count = int(c.fds.size());
    std::vector<int> high;
    auto above_targets = [&](int fd) {
        if (fd < 0 || fd >= count) return fd;
        high.push_back(fcntl(fd, F_DUPFD_CLOEXEC, count));
        return high.back();
    };
    std::vector<int> from = c.fds;
    for (int i = 0; i < count; ++i) {
        if (from[size_t(i)] != i) from[size_t(i)] = above_targets(from[size_t(i)]);
    }
    const int program = above_targets(c.program);
    const int folder = above_targets(c.folder);
    bool ready = program >= 0 && folder >= 0;
    for (int i = 0; i < count; ++i) {
        // A descriptor already in its place and inherited needs no copy
        // (the common case: the terminal on 0, 1 and 2).
        if (from[size_t(i)] == i) {
            const int flags = fcntl(i, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC)) continue;
        }
        ready = ready && from[size_t(i)] >= 0 &&
                posix_spawn_file_actions_adddup2(&actions, from[size_t(i)], i) == 0;
    }
    ready = ready && posix_spawn_file_actions_addfchdir_np(&actions, folder) == 0;
    // An ELF program is executed through its descriptor, a script by the
    // name its interpreter will open.
    const std::string path =
        c.script.empty() ? "/proc/self/fd/" + std::to_string(program) : c.script;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &child_default_signals());
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::optional<int> status;
    if (!ready) {
        error = dos_error::too_many_open_files;
    } else {
        // Ctrl-C at the terminal reaches the whole foreground group; it is
        // the child's to act on (a DOS program's own INT 23h handler, or
        // the end of it), never this process's.
        ignored_while_child_runs quiet;
        // The host ending us while the child runs ends the child too: the
        // signals that do wait until the child is known.
        sigset_t ending, before;
        sigemptyset(&ending);
        sigaddset(&ending, SIGTERM);
        sigaddset(&ending, SIGHUP);
        sigprocmask(SIG_BLOCK, &ending, &before);
        pid_t pid = -1;
        const int err =
            posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
        if (err == 0) set_waited_child(pid);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (err != 0) {
            error = error_of_spawn(err);
        } else {
            int st = 0;
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            set_waited_child(0);
            status = st;
        }
    }
    for (int fd : high)
        if (fd >= 0) ::close(fd);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

}  // namespace platform
