// The escape sequences of the console's ANSI driver, read out of the bytes
// a program writes to the console: ESC "[" with numeric parameters and a
// final letter. The reader is a pure state machine, fed one byte at a
// time, so a sequence may arrive in as many writes as a program likes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// What a finished sequence asks for.
enum class ansi_action : uint8_t {
    cursor_position,  // ESC[row;colH and ESC[row;colf
    cursor_up,        // ESC[nA
    cursor_down,      // ESC[nB
    cursor_forward,   // ESC[nC
    cursor_back,      // ESC[nD
    save_cursor,      // ESC[s
    restore_cursor,   // ESC[u
    erase_display,    // ESC[nJ
    erase_line,       // ESC[nK
    rendition,        // ESC[n;...m
    set_mode,         // ESC[=nh, ESC[?nh
    reset_mode,       // ESC[=nl, ESC[?nl
    ignored,          // well formed, but nothing this console does (key
                      // reassignment, reports, private sequences)
};

struct ansi_sequence {
    static constexpr size_t max_parameters = 16;
    ansi_action action = ansi_action::ignored;
    std::array<uint16_t, max_parameters> parameters{};
    size_t count = 0;  // parameters given; an empty one counts as 0
    // Parameter i, or `fallback` when it is absent or 0.
    uint16_t value(size_t i, uint16_t fallback) const {
        return i < count && parameters[i] != 0 ? parameters[i] : fallback;
    }
};

class ansi_reader {
  public:
    enum class step : uint8_t {
        text,      // the byte is text: no sequence is under way
        taken,     // the byte belongs to a sequence not finished yet
        finished,  // the byte ended a sequence: see sequence()
        broken,    // the bytes so far were no sequence: broken_text() is text,
                   // and the byte must be fed again
    };

    step feed(uint8_t byte);
    // True when no sequence is under way: every byte but ESC is then text.
    bool idle() const { return state_ == state::idle; }
    const ansi_sequence& sequence() const { return sequence_; }
    const std::string& broken_text() const { return collected_; }

  private:
    enum class state : uint8_t { idle, escape, parameters, quoted, intermediate };
    step finish(uint8_t final_byte);
    step fail();

    state state_ = state::idle;
    std::string collected_;  // the bytes of the sequence under way
    ansi_sequence sequence_;
    char marker_ = 0;  // '=' or '?' after the "["
    bool digits_ = false;
};

// The text attributes the rendition sequences (ESC[...m) set, and the PC
// attribute byte they make: foreground in bits 0-2, intensity bit 3,
// background in bits 4-6, blink bit 7.
struct ansi_rendition {
    uint8_t foreground = 7, background = 0;  // ANSI colour numbers: red 1, green 2, blue 4
    bool bold = false, underline = false, blink = false, reverse = false, concealed = false;

    void apply(const ansi_sequence& s);
    uint8_t attribute() const;
    // The rendition for a terminal, as one sequence from a reset.
    std::string terminal_sequence() const;
    bool is_default() const { return *this == ansi_rendition{}; }
    bool operator==(const ansi_rendition&) const = default;
};

}  // namespace platform
