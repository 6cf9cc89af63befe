// A real terminal for the built shell: a tmux server of its own, keys sent
// with send-keys, the screen read with capture-pane.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace shell_test {

// The constructor starts the server and the destructor kills it, so the session lasts as long as
// the object. Check ok() first: keys() and resize() drop tmux's exit status.
class tmux_session {
  public:
    // Process id and counter keep socket names apart: the first session of process 4711 gets
    // "brannix-test-4711-1".
    explicit tmux_session(const std::string& command, int columns = 100, int rows = 30)
        : socket_("brannix-test-" + std::to_string(getpid()) + "-" + std::to_string(++count())) {
        ok_ = tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " +
                   std::to_string(rows) + " " + quoted(command)) == 0;
    }
    ~tmux_session() { tmux("kill-server"); }
    bool ok() const { return ok_; }

    // The text goes unquoted into a host shell command, so several arguments may be given and the
    // caller quotes whatever that shell would interpret.
    void keys(const std::string& keys) { tmux("send-keys -t t " + keys); }
    void resize(int columns, int rows) {
        tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    std::string screen() { return output("capture-pane -p -t t"); }
    // "column,row" of the terminal's cursor.
    std::string cursor() { return output("display -p -t t '#{cursor_x},#{cursor_y}'"); }
    bool wait_for(const std::string& text,
                  std::chrono::milliseconds patience = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + patience;
        // The screen is read before the clock, so text already there succeeds even with zero
        // patience.
        while (screen().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

  private:
    // Each session its own server: a killed one may linger.
    static int& count() {
        // One counter for the whole program, even when several test sources include this header.
        static int n = 0;
        return n;
    }
    // The string itself must hold no single quote, which would end the quoting early.
    static std::string quoted(const std::string& s) { return "'" + s + "'"; }
    int tmux(const std::string& args) {
        return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
    }
    std::string output(const std::string& args) {
        std::string text;
        FILE* f = popen(("tmux -L " + socket_ + " " + args).c_str(), "r");
        // A pipe that cannot be opened reads as an empty screen, so wait_for() keeps polling until
        // its deadline.
        if (!f) return text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        pclose(f);
        return text;
    }
    std::string socket_;
    bool ok_ = false;
};

}  // namespace shell_test
