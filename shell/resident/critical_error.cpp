// The interactive critical-error prompt (INT 24h):
//
//   Błąd odczyt z dysku A: dane obszar: napęd nie jest gotowy
//   (P)rzerwij, (I)gnoruj, p(O)nów, (Z)rezygnuj?
//
// It is built from the build's text slots; the first line names the drive
// or the device, the second offers Abort and what DOS allows besides.
#include <array>
#include <optional>
#include <span>
#include <string>

#include "platform/console_input.h"
#include "platform/machine.h"
#include "shell/messages/build_texts.h"
#include "shell/messages/critical_error_texts.h"
#include "shell/resident/resident.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr uint8_t bel = 0x07;
constexpr int max_nesting = 4;  // placeholders inside placeholders
// The option template: ", " and the option whose digit is put in.
constexpr std::string_view option_template = "%4%6";
constexpr uint8_t action_abort = uint8_t(platform::critical_action::abort);
constexpr uint8_t action_fail = uint8_t(platform::critical_action::fail);

struct prompt_state {
    const critical_error_texts& texts;
    std::string name;                  // drive letter or device name
    std::array<uint8_t, 8> indices{};  // slot of %1 to %8
};

void expand(const prompt_state& p, std::string_view text, std::string& out, int depth) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) return;  // a % at the end ends the text
        const char c = text[i];
        if (c == 'A') {
            out += p.name;
        } else if (c >= '1' && c <= '8') {
            size_t slot = p.indices[size_t(c - '1')];
            if (slot >= criterr_text::unknown_error) slot = criterr_text::unknown_error;
            if (depth < max_nesting) expand(p, p.texts.slots[slot], out, depth + 1);
        } else {
            out += c;
        }
    }
}

std::string expanded(const prompt_state& p, std::string_view text) {
    std::string out;
    expand(p, text, out, 0);
    return out;
}

void say(shell_state& sh, std::string_view bytes) {
    sh.files().write(1, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The device name of a character device's header: eight characters,
// controls shown as blanks, trailing blanks cut, at least one left.
std::string device_name(platform::memory& mem, uint16_t segment, uint16_t offset) {
    std::string name;
    for (uint16_t i = 0; i < 8; ++i) {
        const uint8_t c = mem.read8(segment, uint16_t(offset + platform::device_header::name + i));
        name += c < 0x20 ? ' ' : char(c);
    }
    while (name.size() > 1 && name.back() == ' ') name.pop_back();
    return name;
}

// The answer letters and the action code of each.
struct answer_table {
    std::string_view letters, actions;

    std::optional<uint8_t> action_of(uint16_t key) const {
        const size_t at = key < 0x100 ? letters.find(char(key)) : std::string_view::npos;
        if (at == std::string_view::npos || at >= actions.size()) return std::nullopt;
        return uint8_t(actions[at]);
    }
    // The letter the option text shows for an action: the last of its
    // letters, the upper-case one.
    std::optional<char> letter_of(uint8_t action) const {
        const size_t at = actions.find_last_of(char(action));
        if (at == std::string_view::npos || at >= letters.size()) return std::nullopt;
        return letters[at];
    }
};

// Keys until one gives an allowed answer; the others beep.
uint8_t read_answer(shell_state& sh, const answer_table& answers,
                    const std::array<bool, 4>& allowed) {
    for (;;) {
        auto key = platform::flush_and_direct_console_input(sh.machine);
        // Nobody is left to answer: fail the call when DOS allows it.
        if (!key) return allowed[action_fail] ? action_fail : action_abort;
        const std::optional<uint8_t> action = answers.action_of(*key);
        if (action && *action < allowed.size() && allowed[*action]) return *action;
        say(sh, std::string_view(reinterpret_cast<const char*>(&bel), 1));
    }
}

}  // namespace

const critical_error_texts& build_critical_error_texts(shell_state& sh) {
    return *sh.texts.critical_error;
}

void critical_error_handler(shell_state& sh, platform::registers& r) {
    const platform::registers entry = r;
    platform::memory& mem = sh.mem();
    const uint8_t ah = r.ah();
    prompt_state p{build_critical_error_texts(sh), std::string(1, char('A' + r.al())), {}};
    p.indices = {
        {uint8_t(ah & platform::critical_flags::write ? criterr_text::write : criterr_text::read),
         uint8_t(criterr_text::first_area + ((ah >> 1) & 3)),
         uint8_t(criterr_text::first_error + uint8_t(r.di)), uint8_t(criterr_text::separator),
         uint8_t(criterr_text::ignore), uint8_t(criterr_text::retry), uint8_t(criterr_text::abort),
         uint8_t(criterr_text::fail)}};
    // Allowed answers by action code: Ignore, Retry, Abort, Fail.
    const std::array<bool, 4> allowed = {bool(ah & platform::critical_flags::ignore_allowed),
                                         bool(ah & platform::critical_flags::retry_allowed), true,
                                         bool(ah & platform::critical_flags::fail_allowed)};

    size_t line = criterr_text::disk_line;
    if (ah & platform::critical_flags::not_disk) {
        const uint16_t attribute =
            mem.read16(r.bp, uint16_t(r.si + platform::device_header::attribute));
        if (attribute & platform::device_header::character_device) {
            p.name = device_name(mem, r.bp, r.si);
            line = criterr_text::device_line;
        }
    }

    // The prompt goes to the console, the file of handle 2, even while
    // handles 0 and 1 are redirected: their table entries borrow handle
    // 2's for the time.
    const uint16_t psp = mem.current_psp();
    uint16_t table_segment = 0, table_offset = 0;
    uint16_t saved_entries = 0;
    if (psp) {
        table_offset = mem.read16(psp, platform::psp_offset::handle_table_pointer);
        table_segment = mem.read16(psp, uint16_t(platform::psp_offset::handle_table_pointer + 2));
        saved_entries = mem.read16(table_segment, table_offset);
        const uint8_t console_entry = mem.read8(table_segment, uint16_t(table_offset + 2));
        mem.write8(table_segment, table_offset, console_entry);
        mem.write8(table_segment, uint16_t(table_offset + 1), console_entry);
    }

    say(sh, expanded(p, p.texts.slots[line]) + "\n\r");
    std::string options = expanded(p, p.texts.slots[criterr_text::abort]);
    for (char digit : {'5', '6', '8'}) {
        const size_t action = digit == '5' ? 0 : digit == '6' ? 1 : 3;
        if (!allowed[action]) continue;
        std::string option(option_template);
        option[3] = digit;
        options += expanded(p, option);
    }
    options += expanded(p, p.texts.slots[criterr_text::option_end]);
    say(sh, options);

    const std::string_view table = p.texts.slots[criterr_text::answer_letters];
    const size_t count = table.empty() ? 0 : uint8_t(table[0]);
    const answer_table answers{table.substr(1, count),
                               table.substr(std::min(table.size(), 1 + count), count)};
    uint8_t action;
    if (sh.machine.con().input_is_keyboard()) {
        action = read_answer(sh, answers, allowed);
    } else {
        // Piped input holds the next commands, not an answer: the answer is
        // taken, shown as if typed, and no input is read or dropped.
        action = allowed[action_fail] ? action_fail : action_abort;
        if (auto letter = answers.letter_of(action)) say(sh, std::string_view(&*letter, 1));
    }
    say(sh, "\n\r");
    if (psp) mem.write16(table_segment, table_offset, saved_entries);
    r = entry;
    r.set_al(action);
}

}  // namespace shell
