// The console on the host's terminal (or on pipes and files standing in
// for it): raw keyboard input decoded into BIOS keys, UTF-8 output, the
// size and cursor as the terminal reports them.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_mode.h"
#include "platform/terminal_resize.h"

namespace platform {
namespace {

using steady = std::chrono::steady_clock;

// How long an ESC waits for the rest of a sequence before it counts as the
// Esc key on its own. Terminals send a sequence in one piece.
constexpr int escape_wait_ms = 50;
// How long the terminal may take to report its cursor position.
constexpr int cursor_report_wait_ms = 250;

constexpr std::pair<uint16_t, uint16_t> default_size{80, 25};
constexpr char ctrl_c_byte = 0x03;
constexpr size_t output_buffer_limit = 16384;

class terminal_backend : public console_backend {
  public:
    terminal_backend(int in_fd, int out_fd, int err_fd)
        : in_fd_(in_fd),
          out_fd_(out_fd),
          err_fd_(err_fd),
          in_tty_(isatty(in_fd) == 1),
          out_tty_(isatty(out_fd) == 1),
          mode_(in_tty_ ? in_fd : -1, out_tty_ ? out_fd : -1) {}

    ~terminal_backend() override {
        flush();
        if (buffered_ == this) buffered_ = nullptr;
        mode_.give_back();
    }

    // Output to a terminal goes out at once. Output to a pipe or file is
    // gathered and written in large pieces: before any input is read,
    // before the error stream is written (so the two keep their order when
    // they share a target), before a child program runs, and at exit.
    void write_utf8(console_stream stream, std::string_view utf8) override {
        if (stream == console_stream::error || out_tty_) {
            flush();
            write_all(stream == console_stream::error ? err_fd_ : out_fd_, utf8);
            return;
        }
        if (!buffered_) {
            buffered_ = this;
            static bool registered = false;
            if (!registered)
                std::atexit([] {
                    if (buffered_) buffered_->flush();
                });
            registered = true;
        }
        out_buffer_.append(utf8);
        if (out_buffer_.size() >= output_buffer_limit) flush();
    }

    std::optional<uint16_t> read_key(const code_page& cp) override {
        flush();
        if (ready_key_) return std::exchange(ready_key_, std::nullopt);
        return next_key(cp, true);
    }

    bool key_ready(const code_page& cp) override {
        flush();
        if (!ready_key_) ready_key_ = next_key(cp, false);
        return ready_key_.has_value();
    }

    bool wait_for_key_or_resize(const code_page& cp) override {
        flush();
        const int resize_fd = terminal_resize_fd();
        if (!in_tty_ || resize_fd < 0) return true;
        for (;;) {
            if (!ready_key_) ready_key_ = next_key(cp, false);
            if (ready_key_ || eof_) return true;
            if (take_terminal_resize()) return false;
            // The rest of an escape sequence waits only so long.
            const int timeout = pending_.empty() ? -1 : escape_wait_left();
            pollfd p[2] = {{in_fd_, POLLIN, 0}, {resize_fd, POLLIN, 0}};
            poll(p, 2, timeout);
        }
    }

    bool take_typed_break(const code_page&) override {
        if (!in_tty_) return false;
        while (!eof_ && read_available(0)) {
        }
        // A Ctrl-C byte is never part of an escape sequence or a UTF-8
        // character, so the first one found is the key.
        const size_t at = pending_.find(ctrl_c_byte);
        const bool ready_break = ready_key_ == key::ctrl_c;
        if (at == std::string::npos && !ready_break) return false;
        // Everything typed before it goes with it.
        ready_key_.reset();
        pending_.erase(0, ready_break ? 0 : at + 1);
        incomplete_since_.reset();
        after_cr_ = false;
        return true;
    }

    bool input_is_keyboard() const override { return in_tty_; }

    std::pair<uint16_t, uint16_t> size() override {
        winsize ws{};
        const int fd = out_tty_ ? out_fd_ : in_tty_ ? in_fd_ : -1;
        if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
            return default_size;
        }
        return {ws.ws_col, ws.ws_row};
    }

    bool is_terminal() const override { return out_tty_; }

    std::optional<std::pair<uint16_t, uint16_t>> cursor_position() override {
        // The answer comes on the input, so both ends must be the terminal.
        if (!in_tty_ || !out_tty_ || !mode_.taken()) return std::nullopt;
        const size_t from = pending_.size();
        write_all(out_fd_, "\x1b[6n");
        const steady::time_point deadline =
            steady::now() + std::chrono::milliseconds(cursor_report_wait_ms);
        for (;;) {
            if (auto at = take_cursor_report(from)) return at;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
            if (left.count() <= 0 || eof_) return std::nullopt;
            read_available(int(left.count()));
        }
    }

    void set_cursor_appearance(cursor_appearance appearance) override {
        if (!out_tty_) return;
        switch (appearance) {
            case cursor_appearance::hidden:
                write_all(out_fd_, "\x1b[?25l");
                break;
            case cursor_appearance::bar:
                write_all(out_fd_, "\x1b[?25h\x1b[5 q");
                break;
            case cursor_appearance::block:
                write_all(out_fd_, "\x1b[?25h\x1b[1 q");
                break;
        }
        // The user's own cursor comes back with the terminal.
        cursor_changed_ = true;
        update_reset_sequence();
    }

    void text_modes_changed() override {
        if (!out_tty_) return;
        // The user's colours and line wrap come back with the terminal.
        text_modes_changed_ = true;
        update_reset_sequence();
    }

    void release() override {
        flush();
        mode_.give_back();
    }
    void reclaim() override { mode_.take(); }

    void beep(unsigned /*hz*/, unsigned /*ms*/) override {
        if (out_tty_) write_all(out_fd_, "\a");
    }

    void flush() override {
        if (out_buffer_.empty()) return;
        write_all(out_fd_, out_buffer_);
        out_buffer_.clear();
    }

  private:
    void update_reset_sequence() {
        std::string reset;
        if (text_modes_changed_) reset += "\x1b[0m\x1b[?7h";
        if (cursor_changed_) reset += "\x1b[0 q\x1b[?25h";
        mode_.set_reset_sequence(reset);
    }

    static void write_all(int fd, std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::write(fd, data.data(), data.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, -1);
                continue;
            }
            // A closed or broken output takes nothing more; there is nobody
            // to tell.
            if (n <= 0) return;
            data.remove_prefix(size_t(n));
        }
    }

    // Reads what the input has within `timeout_ms` (-1 waits for ever).
    // True when bytes came or the input ended.
    bool read_available(int timeout_ms) {
        pollfd p{in_fd_, POLLIN, 0};
        const int ready = poll(&p, 1, timeout_ms);
        if (ready < 0) return false;  // interrupted: the caller looks again
        if (ready == 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, size_t(n));
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        eof_ = true;
        return true;
    }

    // Milliseconds an incomplete sequence at the front may still wait.
    int escape_wait_left() const {
        if (!incomplete_since_) return escape_wait_ms;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            steady::now() - *incomplete_since_);
        return waited.count() >= escape_wait_ms ? 0 : int(escape_wait_ms - waited.count());
    }

    decoded_key decode_front(const code_page& cp) {
        if (!in_tty_) return decode_text_key(pending_, cp, eof_);
        return decode_terminal_key(pending_, cp, eof_ || escape_wait_left() == 0);
    }

    // The next key; without `wait`, only one that is there already.
    std::optional<uint16_t> next_key(const code_page& cp, bool wait) {
        for (;;) {
            if (!pending_.empty()) {
                // Text with CR LF line ends gives one Enter per line.
                if (!in_tty_ && after_cr_ && pending_[0] == '\n') {
                    pending_.erase(0, 1);
                    after_cr_ = false;
                    continue;
                }
                const decoded_key d = decode_front(cp);
                if (d.length > 0) {
                    after_cr_ = pending_[0] == '\r';
                    pending_.erase(0, d.length);
                    incomplete_since_.reset();
                    if (d.key) return d.key;
                    if (d.unknown_sequence) beep(0, 0);
                    continue;
                }
                if (!incomplete_since_) incomplete_since_ = steady::now();
            }
            if (eof_) return std::nullopt;
            int timeout = -1;
            if (!pending_.empty() && in_tty_) {
                timeout = escape_wait_left();
                if (timeout == 0) continue;  // the sequence waited long enough
            }
            if (!wait) timeout = 0;
            if (!read_available(timeout) && !wait) {
                if (pending_.empty() || !in_tty_ || escape_wait_left() > 0) return std::nullopt;
            }
        }
    }

    // Takes an "ESC [ row ; column R" report that arrived at or after `from`
    // out of the pending input.
    std::optional<std::pair<uint16_t, uint16_t>> take_cursor_report(size_t from) {
        for (size_t start = pending_.find("\x1b[", from); start != std::string::npos;
             start = pending_.find("\x1b[", start + 1)) {
            size_t i = start + 2;
            unsigned numbers[2] = {0, 0};
            int index = 0;
            bool digits = false;
            for (; i < pending_.size(); ++i) {
                const char c = pending_[i];
                if (c >= '0' && c <= '9') {
                    numbers[index] = std::min(numbers[index] * 10 + unsigned(c - '0'), 10000u);
                    digits = true;
                } else if (c == ';' && index == 0 && digits) {
                    index = 1;
                    digits = false;
                } else {
                    break;
                }
            }
            if (i < pending_.size() && pending_[i] == 'R' && index == 1 && digits) {
                pending_.erase(start, i + 1 - start);
                const uint16_t row = uint16_t(numbers[0] > 0 ? numbers[0] - 1 : 0);
                const uint16_t column = uint16_t(numbers[1] > 0 ? numbers[1] - 1 : 0);
                return std::pair{column, row};
            }
        }
        return std::nullopt;
    }

    int in_fd_, out_fd_, err_fd_;
    bool in_tty_, out_tty_;
    terminal_mode mode_;
    std::string pending_;     // bytes read and not yet decoded
    std::string out_buffer_;  // output to a pipe or file not yet written
    // The backend whose gathered output the exit handler writes out.
    static inline terminal_backend* buffered_ = nullptr;
    std::optional<steady::time_point> incomplete_since_;
    std::optional<uint16_t> ready_key_;  // found by key_ready, handed out by read_key
    bool eof_ = false;
    bool cursor_changed_ = false, text_modes_changed_ = false;
    bool after_cr_ = false;
};

}  // namespace

std::unique_ptr<console_backend> make_terminal_backend(int in_fd, int out_fd, int err_fd) {
    return std::make_unique<terminal_backend>(in_fd, out_fd, err_fd);
}

}  // namespace platform
