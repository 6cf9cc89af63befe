// The shell's entry, its main loop and the execution of one line.
#include "shell/batch/batch_engine.h"
#include "shell/batch/expansion.h"
#include "shell/batch/for_loop.h"
#include "shell/commands/settings_commands.h"
#include "shell/core/dispatch.h"
#include "shell/core/redirection.h"
#include "shell/core/start_up.h"
#include "shell/input/aliases.h"
#include "shell/input/line_editor.h"
#include "shell/input/prompt.h"
#include "shell/messages/build_texts.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/resident/resident.h"
#include "shell/state/beep.h"
#include "shell/state/environment.h"
#include "shell/state/lexical.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id line_too_long = 35;
constexpr message_id confirm_command = 115;
constexpr size_t line_buffer_limit = 256;
constexpr size_t execute_capacity = 256;
constexpr unsigned warning_interval_ms = 9000;

bool standard_input_is_nul(shell_state& sh) {
    auto info = sh.files().device_information(0);
    return info.ok() && (info.value & platform::device_info::character_device) &&
           (info.value & platform::device_info::null_device);
}

// Standard input can never give another line: the console's input has
// ended, or handle 0 is a file, which the main loop read to its end.
bool input_is_over(shell_state& sh) {
    if (sh.files().is_console(0)) return sh.machine.con().input_ended();
    auto info = sh.files().device_information(0);
    return !info.ok() || !(info.value & platform::device_info::character_device);
}

bool cursor_in_first_column(shell_state& sh) {
    platform::memory& m = sh.mem();
    uint8_t page = m.read8(platform::bda::segment, platform::bda::active_page);
    return m.read8(platform::bda::segment, uint16_t(platform::bda::cursor_positions + 2 * page)) ==
           0;
}

// Trace mode: show the command after the prompt on the console and ask.
bool confirm_traced_command(shell_state& sh, std::string_view line) {
    platform::file_system& fs = sh.files();
    int redirected_in = -1, redirected_out = -1;
    if (sh.saved_stdin != -1) {
        auto copy = fs.duplicate(0);
        if (copy.ok()) redirected_in = copy.value;
        fs.force_duplicate(uint16_t(sh.saved_stdin), 0);
    }
    if (sh.saved_stdout != -1) {
        auto copy = fs.duplicate(1);
        if (copy.ok()) redirected_out = copy.value;
        fs.force_duplicate(uint16_t(sh.saved_stdout), 1);
    }
    print_prompt(sh);
    print_text(sh, 1, line);
    int answer = user_prompt(sh, confirm_command);
    if (redirected_in != -1) {
        fs.force_duplicate(uint16_t(redirected_in), 0);
        fs.close(uint16_t(redirected_in));
    }
    if (redirected_out != -1) {
        fs.force_duplicate(uint16_t(redirected_out), 1);
        fs.close(uint16_t(redirected_out));
    }
    return answer == answer_yes;
}

}  // namespace

int shell_main(shell_state& sh) {
    try {
        if (start_up(sh) == 0) process_input(sh, 0, std::nullopt);
    } catch (const shell_abort&) {
        // A fatal condition abandons all work; the shell ends as always.
    }
    if (!sh.may_terminate) refuse_termination(sh);
    termination_cleanup(sh);
    return 0;
}

void refuse_termination(shell_state& sh) {
    // The warning is for the console, wherever CTTY put the handles.
    if (console_moved(sh, 0) || console_moved(sh, 1) || console_moved(sh, 2)) give_console_back(sh);
    // Nobody can restart this machine but the user on the host, who may
    // now end it from the terminal.
    sh.machine.con().release_terminal();
    for (;;) {
        // The text carries its own CR LF: it goes out as it stands.
        const std::string_view warning = sh.texts.permanent_shell_warning;
        sh.files().write(
            2, std::span(reinterpret_cast<const uint8_t*>(warning.data()), warning.size()));
        print_text(sh, 2, "\n");
        // Input that has ended for good (a host pipe or a file at its end)
        // brings nobody back: the warning once, then the shell stops.
        if (input_is_over(sh)) return;
        beep(sh);
        wait_on_dos_clock(sh, warning_interval_ms);
    }
}

int process_input(shell_state& sh, int stop_when_idle, std::optional<std::string> first_line) {
    for (bool first_pass = true;; first_pass = false) {
        std::string lfn = "LFN";
        const std::string* lfn_value = env_get(sh, lfn);
        sh.lfn_enabled = !(lfn_value && !lfn_value->empty() && ((*lfn_value)[0] & ~0x20) == 'N');
        sh.line_from_keyboard = 0;
        bool echo_line = false;
        bool confirm = false;

        std::string line;
        if (first_pass && first_line) {
            line = std::move(*first_line);
        } else if (read_batch_line(sh, line, echo_line)) {
            // A line of the running batch file or FOR loop.
        } else {
            if (stop_when_idle || standard_input_is_nul(sh)) return 0;
            sh.line_from_keyboard = 1;
            // Back at the prompt a pending break has nothing left to stop:
            // the program it ended is gone, and kept it would stop the
            // next command or batch file.
            sh.break_count = 0;
            if (sh.echo_on && !cursor_in_first_column(sh)) print_text(sh, 1, "\n");
            if (!read_command_line(sh, line, line_buffer_limit)) {
                // A device CTTY chose that has nothing more to give hands
                // the shell back to the console, which is never left
                // without input and output.
                if (!console_moved(sh, 0)) return 0;
                give_console_back(sh);
                continue;
            }
            sh.trace_depth = 0;
        }

        sh.current_help_id = 0;
        size_t pos = skip_delimiters(line);
        if (pos < line.size() && line[pos] == '?') {
            pos = skip_delimiters(line, pos + 1);
            if (pos >= line.size()) {
                std::string none;
                help_list_command(sh, none);
                continue;
            }
            echo_line = false;
            confirm = true;
        }
        // FOR lines are set up as loops before expansion, so a batch file's
        // %%v reaches the loop as it was written.
        if (intercept_for(sh, std::string_view(line).substr(pos))) continue;

        std::string expanded;
        if (!expand_variables(sh, std::string_view(line).substr(pos), expanded)) {
            print_error(sh, line_too_long);
            continue;
        }
        if (echo_line) {
            print_prompt(sh);
            print_text(sh, 1, expanded);
            print_text(sh, 1, "\n");
        }
        if (!expanded.empty()) {
            if (sh.swap_next != 2) sh.swap_next = sh.swap_default;
            if (confirm) ++sh.trace_depth;
            execute_line(sh, expanded, 1);
            if (confirm) --sh.trace_depth;
        }
        if (sh.may_terminate && sh.exit_requested) return 0;
    }
}

void execute_line(shell_state& sh, std::string& line, int allow_redirection) {
    expand_aliases(sh, line, execute_capacity);
    if (sh.trace_depth != 0 && !confirm_traced_command(sh, line)) return;
    if (!allow_redirection) {
        dispatch_command(sh, line);
        return;
    }
    run_redirected(sh, line);
}

}  // namespace shell
