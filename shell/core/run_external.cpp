#include "shell/core/run_external.h"

#include <array>

#include "platform/exec.h"
#include "platform/machine.h"
#include "shell/batch/batch_engine.h"
#include "shell/core/find_program.h"
#include "shell/input/context_segment.h"
#include "shell/messages/catalogue.h"
#include "shell/resident/resident.h"
#include "shell/resident/xms_swap.h"
#include "shell/state/country_info.h"
#include "shell/state/environment.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id invalid_drive = 15;
constexpr message_id bad_command = 16;
constexpr message_id exit_code_report = 248;
constexpr message_id reason_start_failed = 249;
constexpr message_id reason_normal = 250;  // 250 to 253 for the reasons 0 to 3
constexpr message_id processor_stopped = 260;  // 260 to 263 for the faults 1 to 4
constexpr size_t tail_limit = 125;         // and a CR and a NUL behind them
constexpr uint8_t break_exit_code = 95;
constexpr int16_t start_failed = -1;
constexpr size_t fcb_size = resident_field::fcb_size;

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

std::string extension_of(std::string_view path) {
    const size_t last = path.find_last_of("\\/:");
    const std::string_view component =
        last == std::string_view::npos ? path : path.substr(last + 1);
    const size_t dot = component.rfind('.');
    std::string ext;
    if (dot != std::string_view::npos) {
        for (char c : component.substr(dot)) ext += ascii_upper(c);
    }
    return ext;
}

bool is_drive_word(std::string_view word) {
    return word.size() == 2 && word[1] == ':' &&
           ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
}

void remove_cmdline(shell_state& sh) {
    // Quietly: a shell without an environment has nothing to remove.
    env_change(sh, 0, "CMDLINE", std::nullopt);
}

std::string reason_text(shell_state& sh, int16_t reason) {
    std::optional<std::string> text;
    if (reason == start_failed) {
        text = message_text(sh, reason_start_failed);
    } else if (reason >= 0 && reason <= 3) {
        text = message_text(sh, message_id(reason_normal + reason));
    } else {
        return "Unknown";
    }
    std::string t = text.value_or("");
    t = t.substr(0, t.find('\0'));
    if (t.ends_with('\n')) t.pop_back();
    return t;
}

}  // namespace

void change_drive(shell_state& sh, char letter) {
    const char upper = ascii_upper(letter);
    const uint8_t drive = uint8_t(upper - 'A');
    sh.files().select_drive(drive);
    if (sh.files().current_drive() != drive) print_error(sh, invalid_drive, {upper});
}

uint16_t start_program(shell_state& sh, const std::string& full_path, std::string_view args,
                       uint16_t environment) {
    platform::memory& mem = sh.mem();
    nls_invalidate(sh);

    // The command tail: what fits of the argument text (a longer one is
    // whole in CMDLINE), a CR and a NUL.
    const std::string_view tail = args.substr(0, std::min(args.size(), tail_limit));
    mem.write8(sh.psp, platform::psp_offset::tail_length, uint8_t(tail.size()));
    mem.copy_in(sh.psp, platform::psp_offset::tail,
                std::span(reinterpret_cast<const uint8_t*>(tail.data()), tail.size()));
    mem.write8(sh.psp, uint16_t(platform::psp_offset::tail + tail.size()), 0x0D);
    mem.write8(sh.psp, uint16_t(platform::psp_offset::tail + tail.size() + 1), 0);

    // The two FCBs in the resident part, the second from where the first
    // parse stopped.
    std::array<uint8_t, fcb_size> fcb{};
    uint8_t parse_result = 0;
    const size_t used = platform::parse_fcb_name(args, fcb, parse_result);
    mem.copy_in(sh.psp, resident_field::fcb1, fcb);
    platform::parse_fcb_name(args.substr(std::min(used, args.size())), fcb, parse_result);
    mem.copy_in(sh.psp, resident_field::fcb2, fcb);

    // The context segment waits on the heap, so the program has its memory.
    if (sh.release_context_on_exec) context_detach(sh);
    platform::exec_parameters block;
    block.environment = environment;
    block.tail_segment = sh.psp;
    block.tail_offset = platform::psp_offset::tail_length;
    block.fcb1_segment = block.fcb2_segment = sh.psp;
    block.fcb1_offset = resident_field::fcb1;
    block.fcb2_offset = resident_field::fcb2;
    const uint16_t result = xms_swap_ready(sh) && sh.swap_next == 1
                                ? swap_and_run(sh, full_path, block)
                                : sh.machine.exec(full_path, block);
    context_reattach(sh);
    // The program may have written the environment block (DOS programs do
    // set their parent's variables): nothing kept of it survives the run.
    env_drop_index(sh);
    return result;
}

void record_exit_code(shell_state& sh, uint16_t result) {
    if (result != 0) {
        sh.exit_reason = start_failed;
        sh.errorlevel = result;
    } else {
        const platform::program_return r = sh.machine.return_code();
        sh.exit_reason = r.type;
        if (r.fault != platform::program_fault::none) {
            print_error(sh, message_id(processor_stopped + uint8_t(r.fault) - 1),
                        {unsigned(r.fault_segment), unsigned(r.fault_offset)});
        }
        if (r.type == platform::termination::ctrl_c ||
            r.type == platform::termination::critical_error) {
            sh.break_count = 1;
        }
        uint8_t code = r.code;
        if (sh.break_count != 0 && code == 0) code = break_exit_code;
        sh.errorlevel = code;
    }
    if (sh.show_exit_code) {
        print_message(sh, exit_code_report,
                      {unsigned(sh.errorlevel), unsigned(uint16_t(sh.exit_reason)),
                       reason_text(sh, sh.exit_reason)});
    }
}

int run_external(shell_state& sh, const std::string& program, const std::string& args) {
    if (is_drive_word(program)) {
        change_drive(sh, program[0]);
        return 0;
    }
    if (program.find_first_of("?*") != std::string::npos) {
        print_error(sh, bad_command, {program});
        return 1;
    }
    const std::optional<std::string> found = find_program(sh, program);
    if (!found) {
        print_error(sh, bad_command, {program});
        return 1;
    }
    const std::string ext = extension_of(*found);
    if (ext == ".BAT") {
        // The main loop reads the batch file's lines from here on.
        start_batch_file(sh, *found, program, args);
        remove_cmdline(sh);
        return 0;
    }
    if (ext != ".EXE" && ext != ".COM") {
        print_error(sh, bad_command, {program});
        remove_cmdline(sh);
        return 1;
    }
    if (args.size() > tail_limit) {
        if (env_set(sh, "CMDLINE", program + args) != 0) {
            remove_cmdline(sh);
            return 1;
        }
    }
    give_answer_letters(sh);
    if (!sh.keep_messages) unload_catalogue(sh);
    break_ends_program(sh);
    if (!sh.may_terminate) install_command_stub(sh);
    const uint16_t result = start_program(sh, *found, args, 0);
    break_counts(sh);
    // The block ends in an empty strings area again, whatever the program
    // left behind it.
    env_clear_strings(sh, 0);
    record_exit_code(sh, result);
    remove_cmdline(sh);
    return 0;
}

}  // namespace shell
