#include "platform/dos_services.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/console_input.h"
#include "platform/dos_program.h"
#include "platform/dos_registers.h"
#include "platform/machine.h"

namespace platform {

namespace {

constexpr uint16_t dollar_string_limit = 0xFFFF;

// EXEC keeps the caller's stack in the caller's PSP, as DOS does: SS:SP
// at the registers the call came with, which lie below its return frame
// (AX lowest, then BX, CX, DX, SI, DI, BP, DS, ES).
void save_caller_stack(memory& mem, const cpu_registers& r) {
    uint16_t sp = r.sp;
    for (uint16_t word : {r.es, r.ds, r.bp, r.di, r.si, r.dx, r.cx, r.bx, r.ax}) {
        sp = uint16_t(sp - 2);
        mem.write16(r.ss, sp, word);
    }
    const uint16_t psp = mem.current_psp();
    mem.write16(psp, psp_offset::saved_stack, sp);
    mem.write16(psp, uint16_t(psp_offset::saved_stack + 2), r.ss);
}

}  // namespace

dos_busy_flags::dos_busy_flags(memory& mem, stretch s)
    : mem_(mem),
      critical_before_(mem.read8(dos_data::segment, dos_data::critical_error_flag)),
      indos_before_(mem.read8(dos_data::segment, dos_data::indos_flag)) {
    uint8_t critical = critical_before_, indos = indos_before_;
    switch (s) {
        case stretch::outside:
            critical = indos = 0;
            break;
        case stretch::call:
            indos = uint8_t(indos + 1);
            break;
        case stretch::critical_error:
            critical = 1;
            if (indos) --indos;
            break;
        case stretch::ctrl_break:
            indos = 0;
            break;
    }
    mem.write8(dos_data::segment, dos_data::critical_error_flag, critical);
    mem.write8(dos_data::segment, dos_data::indos_flag, indos);
}

dos_busy_flags::~dos_busy_flags() {
    mem_.write8(dos_data::segment, dos_data::critical_error_flag, critical_before_);
    mem_.write8(dos_data::segment, dos_data::indos_flag, indos_before_);
}

void program_end_handler::call(registers& r) {
    throw program_ended{r.al(), r.ah()};
}

void program_vector_handler::call(registers& r) {
    memory& mem = m_.mem();
    const dos_busy_flags busy(mem, vector_ == vector::critical_error
                                       ? dos_busy_flags::stretch::critical_error
                                       : dos_busy_flags::stretch::ctrl_break);
    const uint16_t offset = mem.read16(0, uint16_t(vector_ * 4));
    const uint16_t segment = mem.read16(0, uint16_t(vector_ * 4 + 2));
    // (Only while the program stands in DOS is there a stack to run its
    // routine on.)
    if ((segment == rom_segment && offset == cpu::rom_offset(vector_)) || !services_.stands()) {
        if (before_) {
            before_->call(r);
        } else if (vector_ == vector::ctrl_break) {
            r.carry = true;  // DOS's own routine ends the program
        }
        return;
    }
    // The program's routine runs below where the program stands, with the
    // registers DOS passes it and the program's own for the rest.
    cpu_registers c = services_.where();
    c.ax = r.ax;
    c.bx = r.bx;
    c.cx = r.cx;
    c.dx = r.dx;
    c.si = r.si;
    c.di = r.di;
    c.bp = r.bp;
    c.ds = r.ds ? r.ds : c.ds;
    c.es = r.es ? r.es : c.es;
    c.flags = uint16_t(c.flags & ~cpu_flag::carry);
    if (vector_ == vector::critical_error) {
        // Below the routine's own return address lie the program's
        // registers at its DOS call, as DOS leaves them, so that a routine
        // may take them and go back to the program itself.
        const cpu_registers& at = services_.where();
        for (uint16_t word : {at.es, at.ds, at.bp, at.di, at.si, at.dx, at.cx, at.bx, at.ax}) {
            c.sp = uint16_t(c.sp - 2);
            m_.mem().write16(c.ss, c.sp, word);
        }
    }
    const cpu_stop why = services_.processor().call(segment, offset, c, services_);
    if (why == cpu_stop::ended && services_.ended()) throw services_.end_asked();
    if (why != cpu_stop::returned) {
        // The routine ran into a fault or never came back: the program ends.
        program_ended end{fault_exit_code, termination::normal};
        end.fault = why == cpu_stop::invalid_opcode ? program_fault::invalid_opcode
                                                    : program_fault::processor_fault;
        if (why == cpu_stop::break_requested) end = {0, termination::ctrl_c};
        end.fault_segment = c.cs;
        end.fault_offset = c.ip;
        throw end;
    }
    r.ax = c.ax;
    r.bx = c.bx;
    r.cx = c.cx;
    r.dx = c.dx;
    r.si = c.si;
    r.di = c.di;
    r.bp = c.bp;
    r.ds = c.ds;
    r.es = c.es;
    r.carry = (c.flags & cpu_flag::carry) != 0;
    if (vector_ != vector::ctrl_break || r.carry) return;
    // A program that lets every Ctrl-C pass can still be stopped: the
    // third within two seconds ends it as Ctrl-Break does.
    const auto now = std::chrono::steady_clock::now();
    if (passed_breaks_ == 0 || now - first_passed_ > std::chrono::seconds(2)) {
        passed_breaks_ = 0;
        first_passed_ = now;
    }
    if (++passed_breaks_ >= 3) throw program_ended{0, termination::ctrl_c};
}

dos_services::dos_services(machine& m, cpu& processor, interrupt_handler* break_before,
                           interrupt_handler* critical_before)
    : m_(m),
      cpu_(processor),
      break_before_(break_before),
      critical_before_(critical_before),
      trace_unknown_(m.settings().trace_unknown),
      dta_segment_(m.mem().current_psp()),
      dta_offset_(psp_offset::tail_length),
      outside_(m.mem(), dos_busy_flags::stretch::outside) {
    memory_from_screen();
}

void dos_services::service(uint8_t vector, cpu_registers& r) {
    const cpu_registers* outer = std::exchange(where_, &r);
    struct restore {
        const cpu_registers*& where;
        const cpu_registers* outer;
        ~restore() { where = outer; }
    } back{where_, outer};
    // What the program stored into the text buffer reaches the screen
    // first; what the service wrote there is in the buffer afterwards.
    screen_from_memory();
    struct then {
        dos_services& s;
        ~then() { s.memory_from_screen(); }
    } after{*this};
    switch (vector) {
        case 0x00:
            fault_ = program_fault::divide_overflow;
            end_program(fault_exit_code, termination::normal);
            break;
        case 0x10:
            video_call(r);
            break;
        case 0x11:
            // Equipment: a colour 80-column display, no diskette drives.
            r.ax = 0x0020;
            break;
        case 0x12:
            r.ax = memory::conventional_end / 64;  // KiB below 640 KiB's end
            break;
        case 0x16:
            keyboard_call(r);
            break;
        case 0x1A:
            clock_call(r);
            break;
        case 0x2F:
            multiplex_call(r);
            break;
        case 0x20:
            end_process(0);
            break;
        case 0x21:
            try {
                const dos_busy_flags busy(m_.mem(), dos_busy_flags::stretch::call);
                dos_call(r);
            } catch (const program_ended& e) {
                // Ctrl-C or Abort inside a loaded child ends that child,
                // as DOS ends the current process, and not its parent.
                if (e.fault != program_fault::none || e.type == termination::resident ||
                    !loaded_.contains(m_.mem().current_psp())) {
                    throw;
                }
                end_loaded_child(e.code, e.type);
            }
            break;
        case vector::ctrl_break:
            rom_break();
            break;
        case vector::critical_error:
            rom_critical_error(r);
            break;
        default:
            // Every other vector is a bare IRET, as an idle BIOS leaves it.
            break;
    }
}

// A Ctrl-C typed while the program computes is delivered when its slice
// ends, as a break key's interrupt would be: through INT 23h, so that the
// program's own routine may take it and go on.
bool dos_services::break_pending(const cpu_registers& at) {
    const cpu_registers* outer = std::exchange(where_, &at);
    struct restore {
        const cpu_registers*& where;
        const cpu_registers* outer;
        ~restore() { where = outer; }
    } back{where_, outer};
    screen_from_memory();
    // What the program wrote to a pipe or file goes out at every slice's
    // end, not only when it reads or ends: a reader follows a program that
    // computes and reports as it goes.
    m_.con().flush();
    // The BIOS's timer interrupt, as far as programs can see it.
    m_.mem().write32(bda::segment, bda::timer_ticks, m_.clk().ticks());
    try {
        m_.files().check_ctrl_break();
    } catch (const program_ended& e) {
        // A break that ends a loaded child ends it, not its parent, which
        // goes on, and ends, behind its load call.
        if (e.fault != program_fault::none || !loaded_.contains(m_.mem().current_psp())) throw;
        end_loaded_child(e.code, e.type);
        return true;
    }
    return false;
}

// INT 23h reached the ROM: the program chained to DOS's entry, or raised
// it itself. The routine that stood there before the program decides; with
// none, or one that asks for it (carry), the program ends.
void dos_services::rom_break() {
    registers r;
    if (break_before_) break_before_->call(r);
    if (!break_before_ || r.carry) end_process(0, termination::ctrl_c);
}

void dos_services::rom_critical_error(cpu_registers& c) {
    if (!critical_before_) {
        c.set_al(uint8_t(critical_action::fail));
        return;
    }
    registers r;
    r.ax = c.ax;
    r.di = c.di;
    r.bp = c.bp;
    r.si = c.si;
    critical_before_->call(r);
    c.set_al(r.al());
}

void dos_services::end_program(uint8_t code, uint8_t type) {
    ended_ = true;
    end_.code = code;
    end_.type = type;
    cpu_.stop();
}

void dos_services::end_process(uint8_t code, uint8_t type) {
    if (loaded_.contains(m_.mem().current_psp())) return end_loaded_child(code, type);
    end_program(code, type);
}

// The child goes, and its parent goes on behind the call that loaded it,
// on the stack it had then: on the processor, inside this service, until
// the parent itself ends.
void dos_services::end_loaded_child(uint8_t code, uint8_t type, uint16_t resident_paragraphs) {
    memory& mem = m_.mem();
    const uint16_t child = mem.current_psp();
    const uint32_t resume = mem.read32(child, psp_offset::terminate_address);
    cpu_registers c = loaded_[child];
    loaded_.erase(child);
    end_loaded_program(m_, child,
                       type == termination::resident ? std::optional(resident_paragraphs)
                                                     : std::nullopt);
    // The parent goes on outside DOS, as it stood behind its load call.
    const dos_busy_flags busy(mem, dos_busy_flags::stretch::outside);
    m_.set_return_code({code, type});
    c.cs = uint16_t(resume >> 16);
    c.ip = uint16_t(resume);
    const cpu_stop why = cpu_.call(c.cs, c.ip, c, *this);
    switch (why) {
        case cpu_stop::ended:
            if (!ended_) end_program(0, termination::normal);
            cpu_.stop();  // and the run the child ended in
            return;
        case cpu_stop::returned:  // into the ROM's return point: an end too
            end_program(0, termination::normal);
            return;
        case cpu_stop::break_requested:
            end_program(0, termination::ctrl_c);
            return;
        case cpu_stop::invalid_opcode:
        case cpu_stop::fault:
            fault_ = why == cpu_stop::invalid_opcode ? program_fault::invalid_opcode
                                                     : program_fault::processor_fault;
            end_program(fault_exit_code, termination::normal);
            return;
    }
}

std::vector<uint16_t> dos_services::loaded_children() const {
    std::vector<uint16_t> children;
    for (const auto& [psp, at] : loaded_) children.push_back(psp);
    return children;
}

program_return dos_services::outcome(cpu_stop why, const cpu_registers& last) const {
    program_return r = end_;
    r.fault = fault_;
    switch (why) {
        case cpu_stop::ended:
        case cpu_stop::returned:  // a program is not called; it cannot return
            break;
        case cpu_stop::break_requested:
            // (Unless the break ended a loaded child, and its parent then
            // ended as it asked.)
            if (ended_) break;
            r = {};
            r.type = termination::ctrl_c;
            break;
        case cpu_stop::invalid_opcode:
        case cpu_stop::fault:
            r = {};
            r.code = fault_exit_code;
            r.fault = why == cpu_stop::invalid_opcode ? program_fault::invalid_opcode
                                                      : program_fault::processor_fault;
            break;
    }
    if (r.fault != program_fault::none) {
        r.fault_segment = last.cs;
        r.fault_offset = last.ip;
    }
    return r;
}

void dos_services::report_unknown(uint8_t vector, uint8_t function) {
    if (!trace_unknown_) return;
    if (!reported_.insert(uint16_t(vector << 8 | function)).second) return;
    // For the user's own report of what a program needs: on the host's
    // standard error, never on the DOS program's screen.
    std::fprintf(stderr, "INT %02Xh AH=%02Xh: not provided\n", unsigned(vector),
                 unsigned(function));
}

void dos_services::dos_call(cpu_registers& r) {
    // With BREAK ON every call looks for a Ctrl-C first.
    if (m_.break_checking()) m_.files().check_ctrl_break();
    const uint8_t function = r.ah();
    if (function == 0x59) {
        // The extended error: the last call that failed, with DOS's class,
        // suggested action and locus for it.
        const extended_error e = extended_error_of(last_error_);
        r.ax = last_error_;
        r.bx = uint16_t(e.error_class << 8 | e.action);
        r.cx = uint16_t((r.cx & 0x00FF) | (e.locus << 8));
        return;
    }
    if (!(console_call(r) || file_call(r) || find_call(r) || device_call(r) || lfn_call(r) ||
          fcb_call(r) ||
          memory_call(r) || process_call(r) || system_call(r))) {
        report_unknown(0x21, function);
        fail(r, dos_error::invalid_function);
    }
    if (r.flags & cpu_flag::carry) last_error_ = r.ax;
}

bool dos_services::console_call(cpu_registers& r) {
    file_system& files = m_.files();
    auto out = [&](std::span<const uint8_t> bytes) { files.write(1, bytes); };
    // One byte of a key as the character functions hand it out: an
    // extended key comes as 0 and then its scan code on the next call.
    auto key = [&]() -> uint8_t {
        if (pending_scan_) return std::exchange(pending_scan_, uint8_t(0));
        // A key stored in the BIOS buffer comes first, as the BIOS gives it.
        if (const auto stored = stored_key(true)) {
            const uint8_t c = uint8_t(*stored);
            if (c == 0 || c == 0xE0) pending_scan_ = uint8_t(*stored >> 8);
            return c == 0xE0 ? uint8_t(0) : c;
        }
        const auto k = direct_console_input(m_);
        if (!k) return 0;
        if (*k >= 0x100) {
            pending_scan_ = uint8_t(*k - 0x100);
            return 0;
        }
        return uint8_t(*k);
    };
    // A Ctrl-C the keyboard gives the functions that look for one (01h,
    // 08h) while they wait is the break itself, as DOS takes it: INT 23h,
    // and the function again when the program's routine goes on.
    auto is_break = [&](uint8_t c) {
        if (c != 0x03 || !files.is_console(0) || !m_.con().input_is_keyboard()) return false;
        m_.con().write("^C\r\n");
        if (m_.vectors().raise_ctrl_break()) {
            m_.vectors().terminate_program(0, termination::ctrl_c);
        }
        return true;
    };
    switch (r.ah()) {
        case 0x01: {
            const uint8_t c = key();
            if (is_break(c)) return console_call(r);
            if (c) out(std::span(&c, 1));
            r.set_al(c);
            return true;
        }
        case 0x02: {
            const uint8_t c = r.dl();
            out(std::span(&c, 1));
            r.set_al(c);
            return true;
        }
        case 0x06:
            if (r.dl() != 0xFF) {
                const uint8_t c = r.dl();
                out(std::span(&c, 1));
                r.set_al(c);
            } else if (!pending_scan_ && !stored_key(false) && files.is_console(0) &&
                       !m_.con().key_ready()) {
                r.set_al(0);
                r.flags |= cpu_flag::zero;
            } else {
                r.set_al(key());
                r.flags &= uint16_t(~cpu_flag::zero);
            }
            return true;
        case 0x03:
        case 0x04:
        case 0x05: {
            // The first serial port and printer, through their handles.
            if (r.ah() == 0x03) {
                uint8_t c = 0;
                const auto got = files.read(3, std::span(&c, 1));
                r.set_al(got.ok() && got.value ? c : 0x1A);
                return true;
            }
            const uint8_t c = r.dl();
            files.write(r.ah() == 0x04 ? 3 : 4, std::span(&c, 1));
            return true;
        }
        case 0x07:
        case 0x08:
            // AH=08h sees a Ctrl-C, AH=07h hands it over as a key.
            if (r.ah() == 0x08) {
                files.check_ctrl_break();
                const uint8_t c = key();
                if (is_break(c)) return console_call(r);
                r.set_al(c);
                return true;
            }
            r.set_al(key());
            return true;
        case 0x0B:
            // Input status, and a look for Ctrl-C as DOS takes one.
            files.check_ctrl_break();
            r.set_al(pending_scan_ || stored_key(false) ||
                             (files.is_console(0) ? m_.con().key_ready() : true)
                         ? 0xFF
                         : 0x00);
            return true;
        case 0x0C: {
            // The keys typed ahead go, then the input function in AL.
            if (files.is_console(0)) {
                pending_scan_ = 0;
                while (stored_key(true)) {
                }
                while (m_.con().key_ready()) m_.con().read_key();
            }
            const uint8_t then = r.al();
            if (then != 0x01 && then != 0x06 && then != 0x07 && then != 0x08 && then != 0x0A) {
                return true;
            }
            r.set_ah(then);
            return console_call(r);
        }
        case 0x09: {
            std::vector<uint8_t> text;
            for (uint32_t i = 0; i < dollar_string_limit; ++i) {
                const uint8_t c = m_.mem().read8(r.ds, uint16_t(r.dx + i));
                if (c == '$') break;
                text.push_back(c);
            }
            out(text);
            r.set_al('$');
            return true;
        }
        case 0x0A: {
            // A line through handle 0, which edits and echoes it when it is
            // the console; the buffer gets the characters and the CR.
            memory& mem = m_.mem();
            const uint8_t room = mem.read8(r.ds, r.dx);
            if (room == 0) return true;
            std::vector<uint8_t> line(size_t(room) + 1);
            const auto got = files.read(0, line);
            uint8_t count = 0;
            const size_t n = got.ok() ? got.value : 0;
            while (count < n && count + 1 < room && line[count] != '\r' && line[count] != '\n') {
                ++count;
            }
            line[count] = '\r';
            mem.write8(r.ds, uint16_t(r.dx + 1), count);
            mem.copy_in(r.ds, uint16_t(r.dx + 2), std::span(line).first(size_t(count) + 1));
            return true;
        }
        default:
            return false;
    }
}

bool dos_services::memory_call(cpu_registers& r) {
    memory& mem = m_.mem();
    const uint8_t function = r.ah();
    if (function == 0x58) {
        switch (r.al()) {
            case 0x00:
                r.ax = mem.get_strategy();
                return succeed(r), true;
            case 0x01:
                return answer(r, mem.set_strategy(r.bx)), true;
            case 0x02:
                r.set_al(mem.get_umb_link() ? 1 : 0);
                return succeed(r), true;
            case 0x03:
                return answer(r, mem.set_umb_link(r.bx != 0)), true;
            default:
                return false;
        }
    }
    if (function < 0x48 || function > 0x4A) return false;
    // A chain the program wrote over is not walked.
    if (!mcb_chain_intact(mem)) return fail(r, dos_error::arena_trashed), true;
    switch (function) {
        case 0x48: {
            const auto block = mem.allocate(r.bx);
            if (!block.ok()) r.bx = block.value;
            answer(r, block);
            return true;
        }
        case 0x49:
            answer(r, mem.free(r.es));
            return true;
        case 0x4A: {
            const auto resized = mem.resize(r.es, r.bx);
            if (!resized.ok()) r.bx = resized.value;
            answer(r, resized.error);
            return true;
        }
        default:
            return false;
    }
}

bool dos_services::process_call(cpu_registers& r) {
    memory& mem = m_.mem();
    switch (r.ah()) {
        case 0x4B: {
            if (r.al() == 0x03) {
                // An overlay: the image at the segment the block names, its
                // relocations by the factor beside it; nothing else is made.
                answer(r, load_overlay(m_, asciiz(mem, r.ds, r.dx), mem.read16(r.es, r.bx),
                                       mem.read16(r.es, uint16_t(r.bx + 2))));
                return true;
            }
            if (r.al() != 0x00 && r.al() != 0x01) return false;
            save_caller_stack(mem, r);
            exec_parameters p;
            p.environment = mem.read16(r.es, r.bx);
            p.tail_offset = mem.read16(r.es, uint16_t(r.bx + 2));
            p.tail_segment = mem.read16(r.es, uint16_t(r.bx + 4));
            p.fcb1_offset = mem.read16(r.es, uint16_t(r.bx + 6));
            p.fcb1_segment = mem.read16(r.es, uint16_t(r.bx + 8));
            p.fcb2_offset = mem.read16(r.es, uint16_t(r.bx + 10));
            p.fcb2_segment = mem.read16(r.es, uint16_t(r.bx + 12));
            if (r.al() == 0x01) {
                // Loaded and not started: the child's SS:SP and CS:IP in
                // the block, the child the current process, its transfer
                // area its PSP's, and its end leading back behind this call.
                loaded_program child;
                const uint16_t error = load_dos_program(m_, asciiz(mem, r.ds, r.dx), p, child);
                if (error != dos_error::none) return fail(r, error), true;
                mem.write16(r.es, uint16_t(r.bx + 14), child.start.sp);
                mem.write16(r.es, uint16_t(r.bx + 16), child.start.ss);
                mem.write16(r.es, uint16_t(r.bx + 18), child.start.ip);
                mem.write16(r.es, uint16_t(r.bx + 20), child.start.cs);
                mem.write32(child.psp, psp_offset::terminate_address, mem.read32(r.ss, r.sp));
                cpu_registers back = r;
                back.ip = mem.read16(r.ss, r.sp);
                back.cs = mem.read16(r.ss, uint16_t(r.sp + 2));
                back.flags = mem.read16(r.ss, uint16_t(r.sp + 4));
                back.sp = uint16_t(r.sp + 6);
                loaded_[child.psp] = back;
                dta_segment_ = child.psp;
                dta_offset_ = psp_offset::tail_length;
                succeed(r);
                return true;
            }
            // A DOS child runs nested on this processor; a host program, or
            // COMMAND.COM, as a host child; either way the program waits.
            answer(r, m_.exec(asciiz(mem, r.ds, r.dx), p));
            return true;
        }
        case 0x50:
            mem.set_current_psp(r.bx);
            return true;
        case 0x51:
        case 0x62:
            r.bx = mem.current_psp();
            return true;
        default:
            return false;
    }
}

bool dos_services::system_call(cpu_registers& r) {
    memory& mem = m_.mem();
    switch (r.ah()) {
        case 0x00:
            end_process(0);
            return true;
        case 0x4C:
            end_process(r.al());
            return true;
        case 0x31:
            // Terminate and stay resident: DX paragraphs of the program's
            // block stay, never fewer than its PSP.
            // A child loaded with AX=4B01h stays, and its parent goes on.
            if (loaded_.contains(mem.current_psp())) {
                end_loaded_child(r.al(), termination::resident, std::max<uint16_t>(r.dx, 6));
                return true;
            }
            keep_paragraphs_ = std::max<uint16_t>(r.dx, 6);
            end_program(r.al(), termination::resident);
            return true;
        case 0x4D: {
            const program_return last = m_.return_code();
            r.ax = uint16_t(last.type << 8 | last.code);
            succeed(r);
            return true;
        }
        case 0x30: {
            const dos_version_info v = m_.dos_version();
            r.ax = uint16_t(v.minor << 8 | v.major);
            r.bx = uint16_t(v.oem << 8);
            r.cx = 0;
            return true;
        }
        case 0x25:
            mem.write16(0, uint16_t(r.al() * 4), r.dx);
            mem.write16(0, uint16_t(r.al() * 4 + 2), r.ds);
            return true;
        case 0x35:
            r.bx = mem.read16(0, uint16_t(r.al() * 4));
            r.es = mem.read16(0, uint16_t(r.al() * 4 + 2));
            return true;
        case 0x2E:
            m_.set_verify_flag(r.al() != 0);
            return true;
        case 0x54:
            r.set_al(m_.verify_flag() ? 1 : 0);
            return true;
        case 0x33:
            switch (r.al()) {
                case 0x00:
                    r.dx = uint16_t((r.dx & 0xFF00) | (m_.break_checking() ? 1 : 0));
                    return true;
                case 0x01:
                    m_.set_break_checking(r.dl() != 0);
                    return true;
                case 0x02: {
                    // Set, and say what it was before.
                    const bool before = m_.break_checking();
                    m_.set_break_checking(r.dl() != 0);
                    r.dx = uint16_t((r.dx & 0xFF00) | (before ? 1 : 0));
                    return true;
                }
                case 0x05:
                    r.dx = uint16_t((r.dx & 0xFF00) | m_.files().boot_drive());
                    return true;
                case 0x06: {
                    const dos_version_info v = m_.dos_version();
                    r.bx = uint16_t(v.minor << 8 | v.major);
                    r.dx = 0;
                    return true;
                }
                default:
                    return false;
            }
        case 0x37:
            // The switch character is "/"; it cannot be changed.
            if (r.al() != 0x00) return false;
            r.set_al(0);
            r.dx = uint16_t((r.dx & 0xFF00) | '/');
            return true;
        case 0x29: {
            // Parse a file name into the FCB at ES:DI; DS:SI moves past it.
            std::array<uint8_t, 37> fcb{};
            const std::string text = asciiz(mem, r.ds, r.si, path_limit);
            uint8_t result = 0;
            const size_t taken = parse_fcb_name(text, fcb, result);
            mem.copy_in(r.es, r.di, std::span(fcb).first(12));
            r.si = uint16_t(r.si + taken);
            r.set_al(result);
            return true;
        }
        case 0x38: {
            // Country information: the record AX=6501h gives, behind its head.
            if (r.al() != 0x00 || r.dx == 0xFFFF) return false;
            std::array<uint8_t, 41> info{};
            const auto n = m_.nls().extended_info(info);
            if (!n.ok()) return fail(r, n.error), true;
            mem.copy_in(r.ds, r.dx, std::span(info).subspan(7, 34));
            r.bx = m_.nls().country_code();
            r.ax = r.bx;
            succeed(r);
            return true;
        }
        case 0x34:
            r.es = dos_data::segment;
            r.bx = dos_data::indos_flag;
            return true;
        case 0x63:
            // Lead bytes of double-byte characters: none in any code page
            // here, so the table DS:SI points at is empty.
            if (r.al() != 0x00) return false;
            r.ds = dos_data::segment;
            r.si = dos_data::dbcs_table;
            r.set_al(0);
            succeed(r);
            return true;
        case 0x52:
            r.es = mem.list_of_lists_segment();
            r.bx = mem.list_of_lists_offset();
            return true;
        case 0x65:
            return country_call(r);
        case 0x66:
            if (r.al() == 0x01) {
                const auto [active, system] = m_.nls().get_code_page();
                r.bx = active;
                r.dx = system;
                succeed(r);
                return true;
            }
            if (r.al() == 0x02) return answer(r, m_.set_code_page(r.bx)), true;
            return false;
        case 0x2A: {
            const dos_date d = m_.clk().get_date();
            r.cx = d.year;
            r.dx = uint16_t(d.month << 8 | d.day);
            r.set_al(d.weekday);
            return true;
        }
        case 0x2B:
            r.set_al(m_.clk().set_date(r.cx, uint8_t(r.dx >> 8), r.dl()) ? 0 : 0xFF);
            return true;
        case 0x2C: {
            const dos_time t = m_.clk().get_time();
            r.cx = uint16_t(t.hour << 8 | t.minute);
            r.dx = uint16_t(t.second << 8 | t.hundredths);
            return true;
        }
        case 0x2D:
            r.set_al(
                m_.clk().set_time(uint8_t(r.cx >> 8), uint8_t(r.cx), uint8_t(r.dx >> 8), r.dl())
                    ? 0
                    : 0xFF);
            return true;
        default:
            return false;
    }
}

// AH=65h: the country's information and tables, for the current country
// and code page only (BX and DX FFFFh, or naming them), and the
// capitalisation calls over the code page's own case table.
bool dos_services::country_call(cpu_registers& r) {
    memory& mem = m_.mem();
    country& nls = m_.nls();
    const code_page& cp = nls.active_code_page();
    const uint8_t function = r.al();
    switch (function) {
        case 0x20:
            r.dx = uint16_t((r.dx & 0xFF00) | cp.upcase(r.dl()));
            return succeed(r), true;
        case 0x21:
        case 0x22: {
            // CX bytes, or up to the NUL, capitalised in place.
            const uint32_t limit = function == 0x21 ? r.cx : 0xFFFF;
            for (uint32_t i = 0; i < limit; ++i) {
                const uint16_t at = uint16_t(r.dx + i);
                const uint8_t c = mem.read8(r.ds, at);
                if (function == 0x22 && c == 0) break;
                mem.write8(r.ds, at, cp.upcase(c));
            }
            return succeed(r), true;
        }
        case 0x23:
            r.ax = nls.yes_no_answer(r.dl());
            return succeed(r), true;
        default:
            break;
    }
    if (function < 0x01 || function > 0x06) return false;
    const bool this_country = r.dx == 0xFFFF || r.dx == nls.country_code();
    const bool this_page = r.bx == 0xFFFF || r.bx == cp.number();
    if (!this_country || !this_page) return fail(r, dos_error::file_not_found), true;
    if (function == 0x01) {
        std::array<uint8_t, 41> info{};
        const auto n = nls.extended_info(std::span(info).first(std::min<size_t>(r.cx, info.size())));
        if (!n.ok()) return fail(r, n.error), true;
        mem.copy_in(r.es, r.di, std::span(info).first(n.value));
        r.cx = n.value;
        return succeed(r), true;
    }
    if (r.cx < 5) return fail(r, dos_error::invalid_function), true;
    dos_result<far_pointer> table = nls.upper_case_table();
    if (function == 0x03) table = nls.lower_case_table();
    if (function == 0x04) table = nls.filename_upper_case_table();
    if (function == 0x05) table = nls.filename_character_table();
    if (function == 0x06) table = nls.collating_table();
    if (!table.ok()) return fail(r, table.error), true;
    // The table's number, then a far pointer to it.
    mem.write8(r.es, r.di, function);
    mem.write16(r.es, uint16_t(r.di + 1), table.value.offset);
    mem.write16(r.es, uint16_t(r.di + 3), table.value.segment);
    r.cx = 5;
    return succeed(r), true;
}

}  // namespace platform
