// The ROM entries behind the vector table while a DOS program runs: INT 20h
// and INT 21h as thin register adapters over the machine's DOS services
// (the very functions the shell calls), the BIOS video, keyboard and clock
// calls over the console and the clock (bios_services.cpp), the multiplex interrupt with the
// XMS entry, and the defaults DOS gives INT 23h and 24h.
#pragma once

#include <chrono>
#include <map>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "platform/cpu.h"
#include "platform/exec.h"
#include "platform/interrupt_vectors.h"

namespace platform {

class machine;

// CALL 5: the ROM's far entry the call at PSP:05h reaches, and the near
// RET in the PSP that takes the caller back.
inline constexpr uint16_t call5_entry = 0x101;
inline constexpr uint16_t call5_return = 0x53;

// The exit code a program stopped by the processor ends with.
inline constexpr uint8_t fault_exit_code = 0xFF;

// Thrown when DOS ends the running program from inside a service (Abort at
// a critical error, Ctrl-C at the console, an end inside one of its own
// handlers).
struct program_ended {
    uint8_t code;
    uint8_t type;
    program_fault fault = program_fault::none;
    uint16_t fault_segment = 0, fault_offset = 0;
};

// Stands in the terminate vector (INT 22h) while a DOS program runs, so
// that DOS ending "the running program" ends it and not the shell.
class program_end_handler final : public interrupt_handler {
  public:
    void call(registers& r) override;
};

class dos_services;

// DOS's busy flags as programs read them (AH=34h): the InDOS count of the
// calls under way and the critical-error flag in the byte before it. Each
// holder sets them for its stretch and puts back what it found, however
// the stretch ends.
class dos_busy_flags {
  public:
    enum class stretch {
        outside,         // a program runs, or resumes, outside DOS
        call,            // INT 21h is being served
        critical_error,  // INT 24h: the flag set, the call left for the routine
        ctrl_break,      // INT 23h: outside DOS, the routine may call it
    };
    dos_busy_flags(memory& mem, stretch s);
    ~dos_busy_flags();
    dos_busy_flags(const dos_busy_flags&) = delete;
    dos_busy_flags& operator=(const dos_busy_flags&) = delete;

  private:
    memory& mem_;
    uint8_t critical_before_, indos_before_;
};

// Stands in the machine's INT 23h or 24h entry while a DOS program runs:
// DOS raising the interrupt reaches the routine the program's vector table
// points at, on the processor, or, while the vector is still the ROM's, the
// handler that stood there before the program (the shell's).
class program_vector_handler final : public interrupt_handler {
  public:
    program_vector_handler(machine& m, dos_services& services, uint8_t vector,
                           interrupt_handler* before)
        : m_(m), services_(services), vector_(vector), before_(before) {}
    void call(registers& r) override;

  private:
    machine& m_;
    dos_services& services_;
    uint8_t vector_;
    interrupt_handler* before_;
    // Breaks the program's own INT 23h routine let pass: the third within
    // two seconds ends the program all the same.
    unsigned passed_breaks_ = 0;
    std::chrono::steady_clock::time_point first_passed_{};
};

class dos_services final : public rom_services {
  public:
    // `break_before` and `critical_before`: the machine's INT 23h and 24h
    // handlers when the program started, which the ROM's entries call.
    dos_services(machine& m, cpu& processor, interrupt_handler* break_before,
                 interrupt_handler* critical_before);

    void service(uint8_t vector, cpu_registers& r) override;
    void far_service(uint16_t offset, cpu_registers& r) override;
    bool break_pending(const cpu_registers& at) override;

    // How the run ended, from the reason the CPU gave and where it stood.
    program_return outcome(cpu_stop why, const cpu_registers& last) const;
    // AH=31h: the paragraphs the program keeps, when it stays resident.
    bool resident() const { return end_.type == termination::resident; }
    uint16_t resident_paragraphs() const { return keep_paragraphs_; }

    // For the program's own INT 23h and 24h routines: where the program
    // stands now (the registers of the service under way, or where a slice
    // ended), and the end one of them asked for.
    const cpu_registers& where() const { return *where_; }
    bool stands() const { return where_ != nullptr; }
    bool ended() const { return ended_; }
    program_ended end_asked() const { return {end_.code, end_.type}; }
    cpu& processor() { return cpu_; }
    // Empties the BIOS keyboard buffer: keys a program stored and left
    // there are for the one that reads next, not for a later program when
    // the shell has read the keyboard in between.
    void drop_stored_keys();
    // AX=4B01h: the programs loaded without running that have not ended.
    std::vector<uint16_t> loaded_children() const;

  private:
    void dos_call(cpu_registers& r);
    bool console_call(cpu_registers& r);
    // dos_file_services.cpp
    bool file_call(cpu_registers& r);
    bool find_call(cpu_registers& r);
    bool device_call(cpu_registers& r);
    bool lfn_call(cpu_registers& r);
    bool fcb_call(cpu_registers& r);  // dos_fcb_services.cpp
    bool memory_call(cpu_registers& r);
    bool process_call(cpu_registers& r);
    bool system_call(cpu_registers& r);
    bool country_call(cpu_registers& r);
    // bios_services.cpp
    void video_call(cpu_registers& r);
    void keyboard_call(cpu_registers& r);
    // The BIOS keyboard buffer: the first key stored there (taken out, or
    // left), and a key put at its end (false when it is full).
    std::optional<uint16_t> stored_key(bool take);
    bool store_key(uint16_t k);
    void clock_call(cpu_registers& r);
    void multiplex_call(cpu_registers& r);
    void xms_call(cpu_registers& r);
    // The B800h text buffer and the console's screen kept alike: stores
    // of the program shown, and the screen written back with the BIOS's
    // timer ticks beside it.
    void screen_from_memory();
    void memory_from_screen();
    void rom_break();
    void rom_critical_error(cpu_registers& r);
    void end_program(uint8_t code, uint8_t type);
    // AH=00h, 4Ch, INT 20h: the end of the current process, which is the
    // program itself or a child it loaded (AX=4B01h) and jumped into.
    void end_process(uint8_t code, uint8_t type = termination::normal);
    // `resident_paragraphs`: what a child ending with AH=31h keeps.
    void end_loaded_child(uint8_t code, uint8_t type, uint16_t resident_paragraphs = 0);
    void report_unknown(uint8_t vector, uint8_t function);

    machine& m_;
    cpu& cpu_;
    interrupt_handler* break_before_;
    interrupt_handler* critical_before_;
    bool trace_unknown_;
    std::set<uint16_t> reported_;  // vector and AH of what was reported
    uint8_t pending_scan_ = 0;     // the second byte of an extended key (AH=01h/07h/08h)
    bool ended_ = false;
    program_return end_;
    uint16_t keep_paragraphs_ = 0;
    program_fault fault_ = program_fault::none;
    const cpu_registers* where_ = nullptr;
    uint16_t dta_segment_, dta_offset_;  // AH=1Ah, PSP:80h at the start
    uint16_t last_error_ = 0;            // AH=59h
    // The loaded children by PSP, each with the registers its parent had
    // just behind the AX=4B01h that loaded it, where it goes on when the
    // child ends.
    std::map<uint16_t, cpu_registers> loaded_;
    std::vector<uint8_t> shown_;         // the text buffer as the screen last showed it
    uint64_t screen_changes_seen_ = 0;   // the console's count when shown_ was taken
    dos_busy_flags outside_;             // the program starts outside DOS
};

}  // namespace platform
