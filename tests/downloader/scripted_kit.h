// A TCP/IP kit whose peer follows a script, and a machine with a clock the
// script moves: the transfer's rules about time, framing and failures are
// then tested without a network and without waiting.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/tcpip.h"

namespace downloader::testing {

// One thing the peer does. Reads take data a piece at a time; a silence
// makes reads come back empty while each idle call lets one second pass.
struct peer_step {
    enum kind { data, silence, close, reset, user_break } what = data;
    std::string bytes;
    int seconds = 0;
};

inline peer_step send(std::string bytes) {
    return {peer_step::data, std::move(bytes), 0};
}
inline peer_step quiet(int seconds) {
    return {peer_step::silence, {}, seconds};
}
inline peer_step hang_up() {
    return {peer_step::close, {}, 0};
}
inline peer_step reset_connection() {
    return {peer_step::reset, {}, 0};
}
// The user presses Ctrl-C while the program waits (see on_ctrl_c).
inline peer_step ctrl_c() {
    return {peer_step::user_break, {}, 0};
}

class scripted_kit : public platform::tcpip_kit {
  public:
    explicit scripted_kit(std::chrono::system_clock::time_point& now) : now_(now) {}

    std::deque<peer_step> script;
    std::string sent;          // every byte the program wrote
    bool refuse_open = false;  // open fails at once
    bool refuse_handshake = false;
    size_t accept_at_most = SIZE_MAX;  // write takes no more than this in all
    int opened = 0, aborted = 0;
    std::function<void()> on_ctrl_c;  // types the key, for ctrl_c()

    bool start() override { return true; }
    platform::ipv4_address resolve(std::string_view host) override {
        return platform::parse_ipv4(host);
    }
    int open(platform::ipv4_address, uint16_t) override {
        if (refuse_open) return -1;
        ++opened;
        return 7;
    }
    platform::tcp_state tick(int) override {
        if (refuse_handshake) return platform::tcp_state::failed;
        skip_finished_silence();
        if (!script.empty() && script.front().what == peer_step::close)
            return platform::tcp_state::closed;
        if (!script.empty() && script.front().what == peer_step::reset)
            return platform::tcp_state::failed;
        if (script.empty()) return platform::tcp_state::closed;
        return platform::tcp_state::established;
    }
    int32_t write(int, std::span<const uint8_t> data) override {
        size_t n = std::min(data.size(), accept_at_most - std::min(accept_at_most, sent.size()));
        sent.append(reinterpret_cast<const char*>(data.data()), n);
        return int32_t(n);
    }
    int32_t read(int, std::span<uint8_t> into) override {
        skip_finished_silence();
        if (script.empty() || script.front().what != peer_step::data) return 0;
        std::string& b = script.front().bytes;
        size_t n = std::min(into.size(), b.size());
        std::copy_n(b.begin(), n, into.begin());
        b.erase(0, n);
        if (b.empty()) script.pop_front();
        return int32_t(n);
    }
    void abort(int) override { ++aborted; }
    void set_receive_buffer(int, std::span<uint8_t>) override {}
    void idle(int, std::chrono::milliseconds) override {
        if (!script.empty() && script.front().what == peer_step::user_break) {
            script.pop_front();
            if (on_ctrl_c) on_ctrl_c();
            return;
        }
        now_ += std::chrono::seconds(1);
        if (!script.empty() && script.front().what == peer_step::silence) --script.front().seconds;
    }
    std::string_view version() const override { return "scripted"; }

  private:
    void skip_finished_silence() {
        while (!script.empty() && script.front().what == peer_step::silence &&
               script.front().seconds <= 0)
            script.pop_front();
    }
    std::chrono::system_clock::time_point& now_;
};

// A machine on a fresh temporary folder as C:, the current drive, with a
// headless console and a clock that runs only when told.
class test_machine {
  public:
    test_machine() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarrow-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        platform::machine_settings s;
        platform::drive_config c;
        c.letter = 'C';
        c.host_folder = folder;
        s.drives.push_back(c);
        s.current_dirs = "C:\\";
        auto backend = std::make_unique<platform::headless_backend>();
        console = backend.get();
        m = std::make_unique<platform::machine>(s, std::move(backend), platform::country_neutral);
        m->clk() = platform::clock([this] { return now; });
        m->files().open_standard_handles();
    }
    ~test_machine() {
        m.reset();
        std::filesystem::remove_all(folder);
    }
    std::vector<std::string> host_files() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::chrono::system_clock::time_point now{std::chrono::seconds(1700000000)};
    std::string folder;
    platform::headless_backend* console = nullptr;
    std::unique_ptr<platform::machine> m;
};

}  // namespace downloader::testing
