/*
 * Reads one command line key by key and shows it as it is edited, until Enter or the end of the
 * input. The loop handles line ends and screen resizes itself and passes the other keys to a
 * dispatcher, which changes text and cursor through one edit_line object. Beside that text stands
 * a template, a history line or a copy of the current one, from which characters are copied by
 * position. A prompt printed here is followed by take_origin before the line is drawn again, and
 * new code has to keep that order.
 */
#include "shell/input/line_editor.h"

#include <functional>

#include "platform/console_input.h"
#include "shell/input/context_segment.h"
#include "shell/input/edit_line.h"
#include "shell/input/filename_completion.h"
#include "shell/input/prompt.h"
#include "shell/input/saved_history.h"
#include "shell/state/beep.h"
#include "shell/state/ctrl_break.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

// Keys as DOS function 07h gives them: a character, or 256 plus the scan
// code of an extended key.
namespace key {
constexpr uint16_t ctrl_c = 3;
constexpr uint16_t backspace = 8;
constexpr uint16_t tab = 9;
constexpr uint16_t line_feed = 10;
constexpr uint16_t enter = 13;
constexpr uint16_t escape = 27;
constexpr uint16_t f1 = 0x100 + 0x3B;
constexpr uint16_t f3 = 0x100 + 0x3D;
constexpr uint16_t f5 = 0x100 + 0x3F;
constexpr uint16_t home = 0x100 + 0x47;
constexpr uint16_t up = 0x100 + 0x48;
constexpr uint16_t left = 0x100 + 0x4B;
constexpr uint16_t right = 0x100 + 0x4D;
constexpr uint16_t end = 0x100 + 0x4F;
constexpr uint16_t down = 0x100 + 0x50;
constexpr uint16_t insert = 0x100 + 0x52;
constexpr uint16_t del = 0x100 + 0x53;
constexpr uint16_t ctrl_left = 0x100 + 0x73;
constexpr uint16_t ctrl_right = 0x100 + 0x74;
}  // namespace key

constexpr size_t template_size = 256;
constexpr size_t history_line_size = 256;
constexpr uint8_t monochrome_mode = 7;
constexpr uint16_t bda_video_mode = 0x49;

bool is_blank_at(const std::string& text, size_t i) {
    return text[i] == ' ' || text[i] == '\t';
}

// Scan lines 6-7 (11-12 on a monochrome screen) insert, 1-7 (1-12) overwrite.
void set_cursor_shape(shell_state& sh, bool insert) {
    const bool monochrome =
        sh.mem().read8(platform::bda::segment, bda_video_mode) == monochrome_mode;
    const uint8_t end = monochrome ? 12 : 7;
    const uint8_t start = insert ? uint8_t(end - 1) : uint8_t(1);
    sh.machine.con().set_cursor_shape(start, end);
}

// The console calls `redraw` while this lives.
class resize_listening {
  public:
    resize_listening(shell_state& sh, std::function<void()> redraw) : sh_(sh) {
        sh_.machine.con().set_resize_listener(std::move(redraw));
    }
    // The callback points to an editor that lives only as long as read_command_line runs, so an
    // empty function takes its place on each way out of run.
    ~resize_listening() { sh_.machine.con().set_resize_listener({}); }
    resize_listening(const resize_listening&) = delete;
    resize_listening& operator=(const resize_listening&) = delete;

  private:
    shell_state& sh_;
};

class line_editor {
  public:
    line_editor(shell_state& sh, size_t size) : sh_(sh), line_(sh, size) {}

    // The next key, or none when the input has ended.
    std::optional<uint16_t> next_key() {
        auto k = platform::direct_console_input(sh_.machine);
        if (!k) return std::nullopt;
        // A break noticed now replaces the key just read, which is dropped, and goes on like a
        // typed Ctrl-C.
        if (check_ctrl_break(sh_, break_mode::command) == 1) return key::ctrl_c;
        return k;
    }

    // False only when the input ends on an empty line; Enter on an empty line gives true with an
    // empty result.
    bool run(std::string& result) {
        if (sh_.echo_on) print_prompt(sh_);
        line_.take_origin();
        // A terminal resized while a key is awaited gets the line shown
        // afresh at once, not only at the next key.
        const resize_listening listening(sh_, [this] { line_.follow_resize(); });
        set_cursor_shape(sh_, true);
        template_ = history_get(sh_, -1, template_size).value_or("");
        bool after_cr = false;
        for (;;) {
            auto k = next_key();
            if (!k) {
                result = line_.text();
                if (!result.empty()) line_.finish();  // a last line without its end still runs
                set_cursor_shape(sh_, true);
                return !result.empty();
            }
            // A file's CR LF ends one line.
            if (*k == key::line_feed && after_cr) {
                after_cr = false;
                continue;
            }
            after_cr = *k == key::enter;
            if (line_.screen_resized()) line_.follow_resize();
            if (*k == key::enter || *k == key::line_feed) {
                result = line_.text();
                if (!result.empty()) {
                    history_add(sh_, result);
                    note_history_line(sh_, result);
                }
                line_.finish();
                set_cursor_shape(sh_, true);
                return true;
            }
            handle(*k);
            // Stored after the key is handled, so that complete() still sees the key before this
            // one.
            previous_key_ = *k;
        }
    }

  private:
    void handle(uint16_t k) {
        switch (k) {
            case key::ctrl_c:
                line_.erase();
                // With ECHO off no prompt stands before the line, so Ctrl-C turns ECHO on and
                // prints one; otherwise only the text goes.
                if (!sh_.echo_on) {
                    sh_.echo_on = 1;
                    print_prompt(sh_);
                    line_.take_origin();
                }
                return;
            case key::escape:
                line_.erase();
                return;
            case key::backspace:
                line_.backspace();
                return;
            case key::del:
                line_.remove_at_cursor();
                return;
            case key::tab:
                complete();
                return;
            case key::f1:
                copy_template_character();
                return;
            case key::f3:
                // Works from the length, not the cursor: with "di" typed and the template "dir
                // c:", "r c:" is added, cut where the line reaches its capacity.
                if (template_.size() > line_.length()) {
                    std::string text = line_.text() + template_.substr(line_.length());
                    text.resize(std::min(text.size(), line_.capacity()));
                    const size_t from = line_.length();
                    line_.replace_tail(from, text);
                }
                return;
            case key::f5:
                template_ = line_.text();
                line_.new_row_marker();
                return;
            case key::home:
                if (line_.cursor() != 0) line_.move_to(0);
                return;
            case key::end:
                if (line_.cursor() < line_.length()) {
                    line_.move_to(line_.length());
                    line_.show_from(0);
                }
                return;
            case key::left:
                if (line_.cursor() > 0) line_.move_to(line_.cursor() - 1);
                return;
            case key::right:
                if (line_.cursor() < line_.length())
                    line_.move_to(line_.cursor() + 1);
                else
                    copy_template_character();
                return;
            case key::ctrl_left:
                word_left();
                return;
            case key::ctrl_right:
                word_right();
                return;
            case key::up:
                recall_older();
                return;
            case key::down:
                recall_newer();
                return;
            case key::insert:
                insert_mode_ = !insert_mode_;
                set_cursor_shape(sh_, insert_mode_);
                return;
            default:
                break;
        }
        // The cases above return, so only keys without one get here. A key that is no character,
        // or that finds the line full, beeps.
        if (k >= 32 && k <= 255 && line_.length() < line_.capacity()) {
            line_.type(uint8_t(k), insert_mode_);
            return;
        }
        beep(sh_);
    }

    // Overwrites at the cursor and drops what stood to the right: with "abcd", the cursor at 1 and
    // the template "xyz", the line becomes "ay". Does nothing past the end of the template or at
    // the line's capacity.
    void copy_template_character() {
        const size_t at = line_.cursor();
        if (template_.size() <= at || at >= line_.capacity()) return;
        line_.type(uint8_t(template_[at]), false);
        line_.truncate(at + 1);
    }

    // Moves at least one place, then on to a character with a blank before it, or to 0. In "copy
    // a.txt b" the cursor goes from 12 to 11, 5 and 0.
    void word_left() {
        const std::string& text = line_.text();
        size_t i = line_.cursor();
        if (i == 0) return;
        --i;
        while (i > 0 && !(is_blank_at(text, i - 1) && !is_blank_at(text, i))) --i;
        line_.move_to(i);
    }

    void word_right() {
        const std::string& text = line_.text();
        size_t i = line_.cursor();
        if (i >= text.size()) return;
        ++i;
        while (i < text.size() && !(is_blank_at(text, i - 1) && !is_blank_at(text, i))) ++i;
        line_.move_to(i);
    }

    // The position moves only once a line is found, so at the oldest one Up changes nothing. The
    // template becomes the line one older still: the first Up shows -1 and puts -2 in the
    // template.
    void recall_older() {
        auto older = history_get(sh_, history_position_ - 1, history_line_size);
        if (!older) return;
        --history_position_;
        line_.replace(*older);
        template_ = history_get(sh_, history_position_ - 1, template_size).value_or("");
    }

    // The line being left becomes the template. From -3 this shows line -2; from -1 it comes back
    // to 0, which has no history line, and empties the line.
    void recall_newer() {
        if (history_position_ == 0) return;
        template_ = line_.text();
        ++history_position_;
        std::string newer;
        if (history_position_ != 0)
            newer = history_get(sh_, history_position_, history_line_size).value_or("");
        line_.replace(newer);
    }

    // Works only at the end of the line. A Tab straight after another lists the candidates instead
    // of completing, on a copy of the text that is then dropped.
    void complete() {
        if (line_.cursor() != line_.length()) {
            beep(sh_);
            return;
        }
        std::string text = line_.text();
        if (previous_key_ == key::tab) {
            if (complete_filename(sh_, text, line_.capacity(), true) == 0) {
                beep(sh_);
                return;
            }
            if (sh_.echo_on) print_prompt(sh_);
            line_.take_origin();
            line_.show_from(0);
            return;
        }
        const int clean = complete_filename(sh_, text, line_.capacity(), false);
        // Replaced from 0, because completion can put a quote before the word. The text goes in
        // even when the result is not clean, as several candidates may share a longer beginning.
        line_.replace_tail(0, text);
        if (!clean) beep(sh_);
    }

    shell_state& sh_;
    edit_line line_;
    std::string template_;
    bool insert_mode_ = true;
    // 0 is the line being typed, -1 the newest history line, -2 the one before; it never goes
    // above 0.
    int history_position_ = 0;
    uint16_t previous_key_ = 0;
};

}  // namespace

bool read_command_line(shell_state& sh, std::string& line, size_t size) {
    line.clear();
    line_editor editor(sh, size);
    return editor.run(line);
}

}  // namespace shell
