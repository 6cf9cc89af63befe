/*
 * Answers the DOS callbacks for Ctrl-Break, critical errors, INT 2Eh and process termination, and
 * points the interrupt vectors at the answering routines. Those that return reply through the
 * registers: carry for a break, AL or AX for the rest. The install functions store addresses of
 * members of `sh.resident`, so that object must exist before them, and its destructor takes the
 * addresses out again.
 */
#include "shell/resident/resident.h"

#include <unistd.h>

#include "platform/machine.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr uint16_t command_not_run = 0xFFFF;
constexpr uint8_t process_aborted = 255;

platform::interrupt_vectors& vectors(shell_state& sh) {
    return sh.machine.vectors();
}

}  // namespace

void shell_break_routine::call(platform::registers& r) {
    ++sh_.break_count;
    r.carry = false;
}

void program_break_routine::call(platform::registers& r) {
    r.carry = true;
}

void fail_always_routine::call(platform::registers& r) {
    r.set_al(uint8_t(platform::critical_action::fail));
}

void critical_error_routine::call(platform::registers& r) {
    critical_error_handler(sh_, r);
}

void command_stub_routine::call(platform::registers& r) {
    r.ax = command_not_run;
}

void terminate_routine::call(platform::registers&) {
    if (!sh_.may_terminate) {
        platform::file_system& fs = sh_.files();
        fs.write(1, std::span(reinterpret_cast<const uint8_t*>(termination_refused_text.data()),
                              termination_refused_text.size()));
        // The user must be able to end the halted process from the host.
        sh_.machine.con().release_terminal();
        // `pause` returns after a caught signal, so the loop waits again; the cleanup below is
        // never reached from here.
        for (;;) pause();
    }
    // The redirection's temporary files go with the shell.
    for (const auto& name : sh_.temp_files) sh_.files().remove(name);
    sh_.temp_files.clear();
    // Another process may be current on entry; the shell's PSP is put back before the cleanup and
    // the termination run.
    sh_.mem().set_current_psp(sh_.psp);
    // Gives the XMS block back among the rest.
    termination_cleanup(sh_);
    sh_.machine.terminate_process(process_aborted);
}

resident_part::~resident_part() {
    platform::interrupt_vectors& v = vectors(sh_);
    const platform::interrupt_handler* ours[] = {&shell_break,    &program_break, &fail_always,
                                                 &critical_error, &command_stub,  &terminate};
    // The search goes by handler address, not by number, so a vector that someone else has taken
    // since keeps its handler.
    for (int n = 0; n < 256; ++n) {
        for (const auto* h : ours) {
            if (v.get(uint8_t(n)) == h) v.set(uint8_t(n), nullptr);
        }
    }
}

void install_resident_handlers(shell_state& sh) {
    vectors(sh).set(platform::vector::ctrl_break, &sh.resident->shell_break);
    vectors(sh).set(platform::vector::critical_error, &sh.resident->critical_error);
    vectors(sh).set(platform::vector::terminate, &sh.resident->terminate);
}

void install_fail_always(shell_state& sh) {
    // Uses the same vector as `install_resident_handlers` and so must come after it; the other
    // order would bring the prompt back.
    vectors(sh).set(platform::vector::critical_error, &sh.resident->fail_always);
}

void break_ends_program(shell_state& sh) {
    vectors(sh).set(platform::vector::ctrl_break, &sh.resident->program_break);
}

void break_counts(shell_state& sh) {
    vectors(sh).set(platform::vector::ctrl_break, &sh.resident->shell_break);
}

void install_command_stub(shell_state& sh) {
    if (vectors(sh).points_at_iret(platform::vector::command)) {
        vectors(sh).set(platform::vector::command, &sh.resident->command_stub);
    }
}

}  // namespace shell
