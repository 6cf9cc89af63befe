// The ROM entries behind the vector table while a DOS program runs: INT 20h
// and INT 21h as thin register adapters over the machine's DOS services
// (the very functions the shell calls), INT 10h teletype and INT 16h
// keyboard over the console, and the defaults DOS gives INT 23h and 24h.
#pragma once

#include <cstdint>
#include <set>

#include "platform/cpu.h"
#include "platform/exec.h"
#include "platform/interrupt_vectors.h"

namespace platform {

class machine;

// The exit code a program stopped by the processor ends with.
inline constexpr uint8_t fault_exit_code = 0xFF;

// Thrown by the terminate handler below when DOS ends the running program
// from inside a service (Abort at a critical error, Ctrl-C at the console).
struct program_ended {
    uint8_t code;
    uint8_t type;
};

// Stands in the terminate vector (INT 22h) while a DOS program runs, so
// that DOS ending "the running program" ends it and not the shell.
class program_end_handler final : public interrupt_handler {
  public:
    void call(registers& r) override;
};

class dos_services final : public rom_services {
  public:
    dos_services(machine& m, cpu& processor);

    void service(uint8_t vector, cpu_registers& r) override;
    bool break_pending() override;

    // How the run ended, from the reason the CPU gave and where it stood.
    program_return outcome(cpu_stop why, const cpu_registers& last) const;

  private:
    void dos_call(cpu_registers& r);
    bool console_call(cpu_registers& r);
    bool file_call(cpu_registers& r);
    bool memory_call(cpu_registers& r);
    bool system_call(cpu_registers& r);
    void video_call(cpu_registers& r);
    void keyboard_call(cpu_registers& r);
    void end_program(uint8_t code, uint8_t type);
    void report_unknown(uint8_t vector, uint8_t function);

    machine& m_;
    cpu& cpu_;
    bool trace_unknown_;
    std::set<uint16_t> reported_;  // vector and AH of what was reported
    uint8_t pending_scan_ = 0;     // the second byte of an extended key (AH=01h/07h/08h)
    bool ended_ = false;
    program_return end_;
    program_fault fault_ = program_fault::none;
};

}  // namespace platform
