// The terminal's mode while the console owns it: raw input (no echo, no
// line editing, no signal keys, so Ctrl-C arrives as 03h), and the promise
// to give the terminal back in the user's own mode on every way out: on
// release, at destruction, at exit and on a fatal signal.
#pragma once

#include <termios.h>

#include <string_view>

namespace platform {

class terminal_mode {
  public:
    // `input_fd` is the terminal to put in raw mode, or -1 when the input
    // is no terminal; `output_fd` gets the reset sequence, -1 for none.
    terminal_mode(int input_fd, int output_fd);
    ~terminal_mode();
    terminal_mode(const terminal_mode&) = delete;
    terminal_mode& operator=(const terminal_mode&) = delete;

    // Takes the terminal (again): raw input, and the guards armed.
    void take();
    // Gives the terminal back: the user's mode, and the reset sequence
    // written when one is set.
    void give_back();
    bool taken() const { return taken_; }

    // What to write to the output when the terminal is given back (the
    // user's cursor after a program changed its shape); at most 31 bytes.
    void set_reset_sequence(std::string_view ansi);

  private:
    int input_fd_;
    int output_fd_;
    bool taken_ = false;
    bool owns_guard_ = false;  // the process-wide record for signals and exit is ours
    termios user_mode_{};
    termios raw_mode_{};
    bool have_user_mode_ = false;
};

}  // namespace platform
