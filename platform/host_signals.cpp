#include "platform/host_signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Written by the program, read by a handler: a slot's folder and name are
// complete before the slot is marked in use, and unmarked before they change.
struct held_file {
    volatile sig_atomic_t used = 0;
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

std::array<held_file, 16> held;
volatile sig_atomic_t waited_child = 0;
constexpr int ending_signals[] = {SIGTERM, SIGHUP};
struct sigaction previous[2] = {};

void on_ending_signal(int signal_number) {
    // Whatever comes next, this signal ends the process when it returns.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    const int saved_errno = errno;
    if (waited_child > 0) kill(pid_t(waited_child), signal_number);
    for (held_file& f : held)
        if (f.used) unlinkat(f.folder, f.name, 0);
    errno = saved_errno;
    const struct sigaction& before = previous[signal_number == SIGTERM ? 0 : 1];
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL &&
        before.sa_handler != SIG_IGN && before.sa_handler != nullptr) {
        before.sa_handler(signal_number);  // the console's guard: the terminal back
    }
    raise(signal_number);
}

}  // namespace

void end_cleanly_on_host_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (size_t i = 0; i < 2; ++i) {
        struct sigaction ours {};
        ours.sa_handler = on_ending_signal;
        sigfillset(&ours.sa_mask);  // nothing else runs while the files go
        sigaction(ending_signals[i], nullptr, &previous[i]);
        // A host that started us ignoring the signal meant it.
        if (previous[i].sa_handler == SIG_IGN && !(previous[i].sa_flags & SA_SIGINFO)) continue;
        sigaction(ending_signals[i], &ours, nullptr);
    }
}

int remove_if_ended(int folder_fd, const std::string& name) {
    if (folder_fd < 0) return -1;
    if (name.empty() || name.size() > NAME_MAX || name.find('/') != std::string::npos) {
        ::close(folder_fd);
        return -1;
    }
    for (size_t slot = 0; slot < held.size(); ++slot) {
        held_file& f = held[slot];
        if (f.used) continue;
        f.folder = folder_fd;
        std::memcpy(f.name, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        f.used = 1;
        return int(slot);
    }
    ::close(folder_fd);
    return -1;
}

void keep_if_ended(int slot) {
    if (slot < 0 || size_t(slot) >= held.size() || !held[size_t(slot)].used) return;
    held_file& f = held[size_t(slot)];
    f.used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::close(f.folder);
    f.folder = -1;
}

void set_waited_child(pid_t child) {
    waited_child = sig_atomic_t(child);
}

}  // namespace platform
