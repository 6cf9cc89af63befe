/*
 * Loads the block of numbered messages into DOS memory and hands out copies of its texts.
 * message_text serves the print functions and prompts: it calls load_catalogue, which tries the
 * XMS copy, then the resource blocks in the shell's file, then asks the user where that file is.
 * Segment, message count and guard live in shell_state, where segment 0 means nothing is loaded. A
 * message that cannot be had falls back to the built-in table, then to a numbered placeholder.
 */
#include "shell/messages/catalogue.h"

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "platform/console_input.h"
#include "shell/messages/build_texts.h"
#include "shell/messages/resource_blocks.h"
#include "shell/state/beep.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr std::string_view catalogue_marker = "Malvora STRINGS v3";
constexpr size_t catalogue_head = 26;

// Why a block was turned down; load_catalogue acts on out_of_memory and treats the other reasons
// alike.
enum class refusal { none, wrong_size, wrong_marker, read_error, out_of_memory };

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Reads exactly `n` bytes from a handle; false on a short read.
bool read_exact(platform::file_system& fs, uint16_t h, std::span<uint8_t> into) {
    // A read may return less than was asked for, so the loop goes on from `done`; a read of 0
    // bytes means the file has ended.
    size_t done = 0;
    while (done < into.size()) {
        size_t chunk = std::min<size_t>(into.size() - done, 0xFFF0);
        auto r = fs.read(h, into.subspan(done, chunk));
        if (!r.ok() || r.value == 0) return false;
        done += r.value;
    }
    return true;
}

}  // namespace

uint16_t allocate_catalogue_block(shell_state& sh, uint16_t paragraphs) {
    // Strategy and upper memory link are DOS-wide settings, so both are saved here and put back
    // before the result is looked at, even when the allocation failed.
    platform::memory& m = sh.mem();
    bool linked = m.get_umb_link();
    uint16_t previous = m.get_strategy();
    if (m.has_upper_memory()) m.set_umb_link(true);
    m.set_strategy(platform::strategy::upper_first | platform::strategy::last_fit);
    auto r = m.allocate(paragraphs);
    m.set_strategy(previous);
    if (m.has_upper_memory()) m.set_umb_link(linked);
    if (!r.ok()) return 0;
    if (sh.psp) {
        // A block's control block (MCB) lies one paragraph below its segment, hence the - 1 on
        // both sides.
        std::array<uint8_t, 8> name{};
        m.copy_out(uint16_t(sh.psp - 1), platform::mcb_offset::name, name);
        m.copy_in(uint16_t(r.value - 1), platform::mcb_offset::name, name);
    }
    return r.value;
}

namespace {

// Returns 1 once the block is in memory, or 0 with `reason` set. The segment and count are
// recorded last, so a refused block leaves no half-loaded catalogue.
int read_catalogue_block(shell_state& sh, uint32_t length, uint16_t h, refusal& reason) {
    platform::file_system& fs = sh.files();
    if (length >= 65536 || length < catalogue_head) {
        reason = refusal::wrong_size;
        return 0;
    }
    std::array<uint8_t, 18> marker{};
    if (!read_exact(fs, h, marker) ||
        std::memcmp(marker.data(), catalogue_marker.data(), marker.size()) != 0) {
        reason = refusal::wrong_marker;
        return 0;
    }
    std::array<uint8_t, 8> head{};
    if (!read_exact(fs, h, head)) {
        reason = refusal::read_error;
        return 0;
    }
    uint16_t count = le16(head.data() + 4);
    uint16_t text_size = le16(head.data() + 6);
    // Added up in 32 bits: a count of 20000 alone gives 80000, which would wrap in 16. `length` is
    // known to cover the head, so the subtraction below cannot wrap.
    uint32_t body = uint32_t(count) * 4 + text_size;
    if (length - catalogue_head < body) {
        reason = refusal::wrong_size;
        return 0;
    }
    // Rounded up to 16-byte paragraphs: 2 entries and 10 bytes of text give 18, and (18 + 15) / 16
    // = 2. From here on a refusal must free the block.
    uint16_t seg = allocate_catalogue_block(sh, uint16_t((body + 15) / 16));
    if (!seg) {
        reason = refusal::out_of_memory;
        return 0;
    }
    std::vector<uint8_t> data(body);
    if (!read_exact(fs, h, data)) {
        sh.mem().free(seg);
        reason = refusal::read_error;
        return 0;
    }
    // Every text lies inside the text area, or the block is not one: a
    // damaged catalogue would otherwise show whatever memory follows it.
    for (uint32_t i = 0; i < count; ++i) {
        if (uint32_t(le16(&data[i * 4])) + le16(&data[i * 4 + 2]) > text_size) {
            sh.mem().free(seg);
            reason = refusal::wrong_size;
            return 0;
        }
    }
    // Offsets count from the start of the memory block from now on.
    for (uint32_t i = 0; i < count; ++i) {
        // The bounds check keeps this sum within `body`, so it fits 16 bits. With 2 entries the
        // table takes 8 bytes, and offset 5 becomes 13.
        uint16_t off = uint16_t(le16(&data[i * 4]) + count * 4);
        data[i * 4] = uint8_t(off);
        data[i * 4 + 1] = uint8_t(off >> 8);
    }
    sh.mem().copy_in(seg, 0, data);
    sh.catalogue_segment = seg;
    sh.catalogue_count = count;
    reason = refusal::none;
    return 1;
}

std::optional<std::string> builtin_text(shell_state& sh, message_id id) {
    for (const auto& m : sh.texts.builtin_messages) {
        if (m.id == -1) break;
        if (m.id == id) return std::string(m.text);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> resource_file_path(shell_state& sh) {
    std::optional<std::string> path;
    // COMSPEC is consulted in phase 0 only; in other phases, or when it is not set, the recorded
    // shell location is used.
    if (sh.startup_phase == 0) {
        std::string name = "COMSPEC";
        if (const std::string* v = env_get(sh, name)) path = *v;
    }
    if (!path) path = sh.shell_location;
    if (path && sh.swp_extension_at && sh.swp_extension_at + 3 <= path->size()) {
        // Started from a .SWP copy: read it while it exists.
        std::string swp = *path;
        swp.replace(sh.swp_extension_at, 3, "SWP");
        if (sh.files().get_attributes(swp).ok()) path = swp;
    }
    return path;
}

uint16_t load_catalogue(shell_state& sh) {
    if (sh.catalogue_segment) return sh.catalogue_segment;
    // The guard is 1 when no load is running and 0 during one, so a message asked for meanwhile
    // gets the built-in text instead of starting a second load.
    if (sh.catalogue_guard != 1) return 0;
    --sh.catalogue_guard;
    for (;;) {
        refusal reason = refusal::none;
        // Reset on each round, because xms_load_catalogue can leave it untouched.
        int status = -1;
        if (uint16_t seg = xms_load_catalogue(sh, status)) {
            sh.catalogue_segment = seg;
            sh.catalogue_count = sh.catalogue_in_xms_messages;
            break;
        }
        if (status == 5) {
            // No memory for the copy: the file would need as much.
            print_text(sh, 1, "[Out of memory loading STRINGS.]\n");
            break;
        }
        enumerate_resource_blocks(sh, resource_file_path(sh), resource_catalogue,
                                  [&](uint16_t, uint16_t, uint32_t length, uint16_t h) {
                                      return read_catalogue_block(sh, length, h, reason);
                                  });
        if (reason == refusal::out_of_memory)
            print_text(sh, 1, "[Out of memory loading STRINGS.]\n");
        // Phase 2 gives up without asking; otherwise an answer from the user starts another round.
        if (sh.catalogue_segment || sh.startup_phase == 2) break;
        if (!ask_shell_location(sh)) break;
    }
    // The loop is left by break alone, so this restores the guard on each way out; a return inside
    // it would block later loads.
    ++sh.catalogue_guard;
    return sh.catalogue_segment;
}

void unload_catalogue(shell_state& sh) {
    if (!sh.catalogue_segment) return;
    sh.mem().free(sh.catalogue_segment);
    sh.catalogue_segment = 0;
    sh.catalogue_count = 0;
}

std::optional<std::string> message_text(shell_state& sh, message_id id) {
    // An id past the count or an entry of length 0 falls through to the built-in texts. Entry `id`
    // is 4 bytes at id * 4: offset from the block's start, then length.
    if (uint16_t seg = load_catalogue(sh); seg && id < sh.catalogue_count) {
        platform::memory& m = sh.mem();
        uint16_t off = m.read16(seg, uint16_t(id * 4));
        uint16_t len = m.read16(seg, uint16_t(id * 4 + 2));
        if (len != 0) {
            std::string text(len, '\0');
            m.copy_out(seg, off, std::span(reinterpret_cast<uint8_t*>(text.data()), len));
            // The stored length counts the terminating NUL.
            text.resize(std::min<size_t>(text.find('\0'), len));
            return text;
        }
    }
    if (auto text = builtin_text(sh, id)) return text;
    return "String #" + std::to_string(id) + "\n";
}

void print_message(shell_state& sh, message_id id, format_args args) {
    if (auto text = message_text(sh, id)) print_formatted(sh, 1, *text, args);
}

void print_error(shell_state& sh, message_id id, format_args args) {
    if (auto text = message_text(sh, id)) print_formatted(sh, 2, *text, args);
}

void print_help(shell_state& sh, message_id id) {
    if (auto text = message_text(sh, id)) print_text(sh, 1, *text);
}

namespace {

// A prompt message: its count, its keys, the answer of each, the question.
struct prompt_parts {
    std::string_view keys, answers, question;
};

// The parts are views into `text`, which must outlive them. With n = 2 the question starts at 5.
// The placeholder "String #114" is refused: its first byte, 'S' = 83, would call for 167 bytes.
std::optional<prompt_parts> split_prompt(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const size_t n = uint8_t(text[0]);
    if (text.size() < 1 + 2 * n) return std::nullopt;
    return prompt_parts{text.substr(1, n), text.substr(1 + n, n), text.substr(1 + 2 * n)};
}

}  // namespace

void give_answer_letters(shell_state& sh) {
    if (sh.answer_letters_given) return;
    // Set before the attempt, so a failure is not tried again on a later call.
    sh.answer_letters_given = true;
    // The catalogue is read for it as for any message, and left as it was.
    const bool loaded = sh.catalogue_segment != 0;
    const auto text = message_text(sh, yes_no_question);
    if (!loaded) unload_catalogue(sh);
    const auto parts = text ? split_prompt(*text) : std::nullopt;
    if (!parts) return;
    std::string yes, no;
    for (size_t i = 0; i < parts->keys.size(); ++i) {
        const uint8_t key = uint8_t(parts->keys[i]);
        if (!is_printable(key)) continue;  // Enter, Esc and Ctrl-C are no letters
        if (parts->answers[i] == answer_yes) yes += char(key);
        if (parts->answers[i] == answer_no) no += char(key);
    }
    // The letters go over as a pair; with either side empty, nothing is set.
    if (!yes.empty() && !no.empty()) sh.machine.nls().set_answer_letters(yes, no);
}

int user_prompt(shell_state& sh, message_id id, format_args args) {
    auto text = message_text(sh, id);
    if (!text) return 0;
    const auto parts = split_prompt(*text);
    if (!parts) return 0;
    const std::string_view keys = parts->keys, answers = parts->answers,
                           question = parts->question;
    if (!question.empty()) print_formatted(sh, 1, question, args);
    for (;;) {
        auto key = platform::direct_console_input(sh.machine);
        int k = key ? *key : 0x03;  // input that has ended answers as Ctrl-C
        if (k == 0x03) sh.break_count = 1;
        // Show the key under the cursor.
        char shown[2] = {k < 0x100 && is_printable(uint8_t(k)) ? char(k) : ' ', '\b'};
        print_text(sh, 1, std::string_view(shown, 2));
        // A break reported here replaces the key pressed, so a prompt that lists 03h among its
        // keys gives that answer.
        if (check_ctrl_break(sh, break_mode::command)) k = 0x03;
        size_t at = keys.find(char(k & 0xFF));
        if (at != std::string_view::npos) {
            print_text(sh, 1, "\n");
            return uint8_t(answers[at]);
        }
        // Tested after the key table, so ended input still gets the Ctrl-C answer where there is
        // one; without this return the loop would not end.
        if (!key) return 0;  // nobody left to answer
        beep(sh);
    }
}

}  // namespace shell
