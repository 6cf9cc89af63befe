// The resident part of the shell: the routines DOS calls back while the
// shell or a program it started runs. The Ctrl-Break counter they share
// with the rest of the shell is `shell_state::break_count`.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/interrupt_vectors.h"

namespace shell {

struct shell_state;
struct critical_error_texts;

// What a permanent shell says when DOS would end it, the same in every
// build: the console may have nothing else left.
inline constexpr std::string_view termination_refused_text =
    "\r\n\aCannot terminate permanent Brannix instance\r\n"
    "System halted ... reboot or power off now";

// Installed for INT 23h while the shell itself runs: counts the break and
// lets DOS go on with the interrupted call.
class shell_break_routine : public platform::interrupt_handler {
  public:
    explicit shell_break_routine(shell_state& sh) : sh_(sh) {}
    void call(platform::registers& r) override;

  private:
    shell_state& sh_;
};

// Installed for INT 23h while another program runs: asks DOS to end it.
class program_break_routine : public platform::interrupt_handler {
  public:
    void call(platform::registers& r) override;
};

// INT 24h with COMMAND /F: every critical error fails, silently.
class fail_always_routine : public platform::interrupt_handler {
  public:
    void call(platform::registers& r) override;
};

// INT 24h: asks the user on the console (`critical_error_handler`).
class critical_error_routine : public platform::interrupt_handler {
  public:
    explicit critical_error_routine(shell_state& sh) : sh_(sh) {}
    void call(platform::registers& r) override;

  private:
    shell_state& sh_;
};

// INT 2Eh for a permanent shell: the command is not run (AX=FFFFh).
class command_stub_routine : public platform::interrupt_handler {
  public:
    void call(platform::registers& r) override;
};

// Where DOS ends the shell's own process (the PSP's terminate address),
// after an Abort answer to a critical error of the shell's own access: a
// shell that may end ends with exit code 255; a permanent one halts the
// machine with a warning.
class terminate_routine : public platform::interrupt_handler {
  public:
    explicit terminate_routine(shell_state& sh) : sh_(sh) {}
    void call(platform::registers& r) override;

  private:
    shell_state& sh_;
};

struct resident_part {
    explicit resident_part(shell_state& sh)
        : shell_break(sh), critical_error(sh), terminate(sh), sh_(sh) {}
    // Takes its routines out of the vectors that still lead to them.
    ~resident_part();
    resident_part(const resident_part&) = delete;
    resident_part& operator=(const resident_part&) = delete;

    shell_break_routine shell_break;
    program_break_routine program_break;
    fail_always_routine fail_always;
    critical_error_routine critical_error;
    command_stub_routine command_stub;
    terminate_routine terminate;

  private:
    shell_state& sh_;
};

// Start-up: INT 23h to the counting routine, INT 24h to the prompt, and
// the terminate address to the shell's own routine.
void install_resident_handlers(shell_state& sh);
// COMMAND /F: INT 24h to the routine that fails every critical error.
void install_fail_always(shell_state& sh);
// Around a program: Ctrl-Break ends the program, then it counts again.
void break_ends_program(shell_state& sh);
void break_counts(shell_state& sh);
// A permanent shell takes INT 2Eh when nobody else has.
void install_command_stub(shell_state& sh);

// The interactive critical-error handler: decodes the DOS register
// contract in `r`, shows the error and the allowed answers on the console
// (handles 0 and 1 point at handle 2's file for the time), and answers in
// AL with the action of the key pressed.
void critical_error_handler(shell_state& sh, platform::registers& r);
// Gives the process back as the shell found it (the PSP's parent and
// terminate address) when the shell's process ends; the start-up, which
// took them over, defines it (core/start_up.cpp).
void termination_cleanup(shell_state& sh);

// The texts of this build's prompt.
const critical_error_texts& build_critical_error_texts(shell_state& sh);

}  // namespace shell
