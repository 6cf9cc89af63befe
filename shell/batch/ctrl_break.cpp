#include "shell/state/ctrl_break.h"

#include <span>

#include "platform/console_input.h"
#include "shell/batch/batch_context.h"
#include "shell/batch/batch_engine.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/state/beep.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id break_question = 116;
constexpr message_id unknown_batch_name = 120;

// Asks whether to stop the batch file, on the console device itself so that
// the question is seen with standard output redirected.
int ask_break_question(shell_state& sh) {
    auto text = message_text(sh, break_question);
    if (!text || text->empty()) {
        sh.stop_all_batches = 1;
        sh.break_count = 0;
        return 1;
    }
    size_t keys = uint8_t((*text)[0]);
    if (text->size() < 1 + 2 * keys) {
        sh.stop_all_batches = 1;
        sh.break_count = 0;
        return 1;
    }
    std::string_view table(*text);
    std::string_view key_chars = table.substr(1, keys);
    std::string_view answers = table.substr(1 + keys, keys);
    std::string_view question = table.substr(1 + 2 * keys);

    std::string name;
    if (sh.current_batch && sh.current_batch->file_name) {
        name = *sh.current_batch->file_name;
    } else if (auto unknown = message_text(sh, unknown_batch_name)) {
        name = unknown->substr(0, unknown->find('\0'));
    } else {
        name = "<<unknown>>";
    }

    platform::file_system& fs = sh.files();
    auto con = fs.open("CON", platform::open_access::write);
    auto say = [&](std::string_view bytes) {
        if (con.ok())
            fs.write(con.value,
                     std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        else
            sh.machine.con().write(bytes);
    };
    // The text carries its own CR LF; the formatter's newline expansion
    // must not put a second CR before the LF.
    std::string asked = format_to_text(question.substr(0, question.find('\0')), {name});
    for (size_t at; (at = asked.find("\r\r\n")) != std::string::npos;) asked.erase(at, 1);
    say(asked);

    int answer = 0;
    while (answer == 0) {
        auto key = platform::direct_console_input(sh.machine);
        if (!key) {
            answer = 3;  // the input has ended: nobody is left to ask
            break;
        }
        if (*key >= 0x100) {
            beep(sh);
            continue;
        }
        size_t at = key_chars.find(char(*key));
        if (at == std::string_view::npos) {
            beep(sh);
            continue;
        }
        answer = uint8_t(answers[at]);
    }
    say("\r\n");
    if (con.ok()) fs.close(con.value);
    sh.break_count = 0;
    if (answer == 1) return 1;
    if (answer == 3) {
        sh.stop_all_batches = 1;
        return 1;
    }
    return 0;
}

}  // namespace

int check_ctrl_break(shell_state& sh, break_mode mode) {
    if (mode == break_mode::reset) {
        sh.stop_all_batches = 0;
        return 0;
    }
    // A Ctrl-C typed on the keyboard counts at once, wherever it stands
    // among the keys typed ahead: on a terminal it is the user's only break
    // key, and a batch loop must always be stoppable.
    if (sh.machine.con().take_typed_break()) sh.break_count = 1;
    if (mode == break_mode::command && !sh.current_batch) mode = break_mode::for_step;
    if (sh.stop_all_batches) return 1;
    if (sh.break_count == 0) return 0;
    if (mode == break_mode::for_step) {
        sh.break_count = 0;
        return 1;
    }
    int stop = ask_break_question(sh);
    // A yes given inside a command is kept until the batch reader runs next,
    // which then ends the batch file before its next line.
    if (stop && mode == break_mode::command && !sh.stop_all_batches) stop_innermost_batch(sh);
    return stop;
}

}  // namespace shell
