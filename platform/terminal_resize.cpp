#include "platform/terminal_resize.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int pipe_ends[2] = {-1, -1};

void note_resize(int) {
    const int saved_errno = errno;
    const char byte = 1;
    // A full pipe already holds the notice.
    [[maybe_unused]] const ssize_t n = ::write(pipe_ends[1], &byte, 1);
    errno = saved_errno;
}

int install() {
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction noting {};
    noting.sa_handler = note_resize;
    sigemptyset(&noting.sa_mask);
    // Reads and writes elsewhere go on; the wait that wants the notice has the pipe.
    noting.sa_flags = SA_RESTART;
    if (sigaction(SIGWINCH, &noting, nullptr) != 0) {
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        pipe_ends[0] = pipe_ends[1] = -1;
    }
    return pipe_ends[0];
}

}  // namespace

int terminal_resize_fd() {
    static const int fd = install();
    return fd;
}

bool take_terminal_resize() {
    if (pipe_ends[0] < 0) return false;
    bool any = false;
    char buffer[64];
    while (::read(pipe_ends[0], buffer, sizeof buffer) > 0) any = true;
    return any;
}

}  // namespace platform
