#include "platform/terminal_mode.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// What a signal handler or the exit handler needs to give the terminal
// back. It is process-wide because signals are; one console owns it at a
// time. Only async-signal-safe calls touch it from a handler.
struct terminal_guard {
    volatile sig_atomic_t armed = 0;
    pid_t owner = 0;  // a forked child that exits must not touch our terminal
    int input_fd = -1;
    int output_fd = -1;
    bool have_modes = false;
    termios user_mode{};
    termios raw_mode{};
    char reset[32] = {};
    size_t reset_length = 0;
};

terminal_guard guard;

void write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= size_t(n);
    }
}

// The part of giving back that is safe inside a signal handler.
void restore_user_terminal() {
    if (!guard.armed || guard.owner != getpid()) return;
    const int saved_errno = errno;
    if (guard.have_modes) tcsetattr(guard.input_fd, TCSANOW, &guard.user_mode);
    if (guard.output_fd >= 0 && guard.reset_length > 0) {
        write_all(guard.output_fd, guard.reset, guard.reset_length);
    }
    errno = saved_errno;
}

// After a stop: raw mode again, once we are back in the foreground (in the
// background the terminal belongs to someone else).
void retake_terminal() {
    if (!guard.armed || guard.owner != getpid() || !guard.have_modes) return;
    const int saved_errno = errno;
    if (tcgetpgrp(guard.input_fd) == getpgrp()) {
        tcsetattr(guard.input_fd, TCSANOW, &guard.raw_mode);
    }
    errno = saved_errno;
}

// Installed with SA_RESETHAND: the default action follows once we return.
void on_fatal_signal(int signal_number) {
    restore_user_terminal();
    raise(signal_number);
}

// A stop request: hand the terminal over while stopped, take it on return.
void on_stop_signal(int signal_number) {
    restore_user_terminal();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(signal_number, &stop, &ours);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
    // Continued.
    sigaction(signal_number, &ours, nullptr);
    retake_terminal();
}

void on_continue(int) {
    retake_terminal();
}

void at_exit() {
    restore_user_terminal();
}

void install_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    // A program that set its own handler, or ignores the signal, keeps it.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return;
    struct sigaction ours {};
    ours.sa_handler = handler;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = flags;
    sigaction(signal_number, &ours, nullptr);
}

void install_guards_once() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(at_exit);
    for (int s :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGABRT, SIGSEGV,
          SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
        install_handler(s, on_fatal_signal, SA_RESETHAND);
    }
    install_handler(SIGTSTP, on_stop_signal, SA_RESTART);
    install_handler(SIGCONT, on_continue, SA_RESTART);
}

}  // namespace

terminal_mode::terminal_mode(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {
    if (input_fd_ >= 0 && tcgetattr(input_fd_, &user_mode_) == 0) {
        have_user_mode_ = true;
        raw_mode_ = user_mode_;
        raw_mode_.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw_mode_.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
        raw_mode_.c_cc[VMIN] = 1;
        raw_mode_.c_cc[VTIME] = 0;
    }
    take();
}

terminal_mode::~terminal_mode() {
    give_back();
    if (owns_guard_) {
        guard.armed = 0;
        owns_guard_ = false;
    }
}

void terminal_mode::take() {
    if (taken_) return;
    taken_ = true;
    if (!owns_guard_ && !guard.armed) {
        // Filled in before it is armed, so a handler never sees half of it.
        guard.owner = getpid();
        guard.input_fd = input_fd_;
        guard.output_fd = output_fd_;
        guard.have_modes = have_user_mode_;
        guard.user_mode = user_mode_;
        guard.raw_mode = raw_mode_;
        guard.reset_length = 0;
        owns_guard_ = true;
        install_guards_once();
    }
    if (owns_guard_) guard.armed = 1;
    if (have_user_mode_) tcsetattr(input_fd_, TCSANOW, &raw_mode_);
}

void terminal_mode::give_back() {
    if (!taken_) return;
    taken_ = false;
    if (owns_guard_) {
        restore_user_terminal();
        guard.armed = 0;
        guard.reset_length = 0;
        return;
    }
    if (have_user_mode_) tcsetattr(input_fd_, TCSANOW, &user_mode_);
}

void terminal_mode::set_reset_sequence(std::string_view ansi) {
    if (!owns_guard_) return;
    // Disarmed while it changes: a signal in between finds no half-written text.
    const sig_atomic_t was_armed = guard.armed;
    guard.armed = 0;
    guard.reset_length = std::min(ansi.size(), sizeof guard.reset - 1);
    std::memcpy(guard.reset, ansi.data(), guard.reset_length);
    guard.armed = was_armed;
}

}  // namespace platform
