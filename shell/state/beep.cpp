#include "shell/state/beep.h"

#include <chrono>
#include <thread>

#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr unsigned beep_hz = 900;
constexpr unsigned tone_ms = 200;
constexpr unsigned silence_ms = 100;
constexpr unsigned hundredths_per_day = 24u * 60 * 60 * 100;
constexpr auto poll_step = std::chrono::milliseconds(10);

unsigned hundredths_of_day(const platform::dos_time& t) {
    return ((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths;
}

}  // namespace

void beep(shell_state& sh) {
    sh.machine.con().beep(beep_hz, tone_ms);
    // The pause keeps tones in a row apart for someone at the keyboard; with
    // input from a pipe or a file nobody is there, and each character typed
    // past a full line would cost 300 ms.
    if (sh.machine.con().input_is_keyboard()) wait_on_dos_clock(sh, tone_ms + silence_ms);
}

void wait_on_dos_clock(shell_state& sh, unsigned ms) {
    const platform::clock& clk = sh.machine.clk();
    const unsigned wanted = (ms + 9) / 10;
    const unsigned start = hundredths_of_day(clk.get_time());
    const auto host_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Midnight may pass while we wait.
        const unsigned now = hundredths_of_day(clk.get_time());
        const unsigned waited = (now + hundredths_per_day - start) % hundredths_per_day;
        if (waited >= wanted || std::chrono::steady_clock::now() >= host_deadline) return;
        std::this_thread::sleep_for(poll_step);
    }
}

}  // namespace shell
