// Swapping the shell to XMS: while a program runs, the shell's memory
// block waits in an extended-memory block and only the resident part (the
// PSP and the start of the code segment: the handlers, the swap stub and
// their data) stays in conventional memory. The same XMS block keeps a copy
// of the message catalogue between uses.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/exec.h"

namespace shell {

struct shell_state;

// The resident part's data, as offsets from the shell's PSP segment: the
// stub's fields in the code segment right behind the PSP, after the
// resident module of the handlers, then its code and texts.
namespace resident_field {
inline constexpr uint16_t fcb_size = 37;
inline constexpr uint16_t fcb1 = 0x0700;
inline constexpr uint16_t fcb2 = fcb1 + fcb_size;
// The program's path from the start, the resident stack down from the end.
inline constexpr uint16_t path_and_stack = fcb2 + fcb_size;
inline constexpr uint16_t path_and_stack_size = 384;
// The longest path (with its NUL) that leaves the stack its room.
inline constexpr uint16_t path_limit = 256;
inline constexpr uint16_t exec_block = path_and_stack + path_and_stack_size;  // 14 bytes
inline constexpr uint16_t xms_entry = exec_block + 14;                         // far pointer
inline constexpr uint16_t resident_size = xms_entry + 4;                      // paragraphs
inline constexpr uint16_t shell_size = resident_size + 2;                     // paragraphs
inline constexpr uint16_t move_record = shell_size + 2;                       // 16 bytes
inline constexpr uint16_t saved_terminate_address = move_record + 16;
inline constexpr uint16_t psp_segment = saved_terminate_address + 4;
inline constexpr uint16_t code_segment = psp_segment + 2;
inline constexpr uint16_t saved_parent = code_segment + 2;
inline constexpr uint16_t may_terminate = saved_parent + 2;  // byte
inline constexpr uint16_t saved_caller_stack = may_terminate + 1;
inline constexpr uint16_t exec_result = saved_caller_stack + 4;
inline constexpr uint16_t first_swap = exec_result + 2;  // byte
inline constexpr uint16_t stub_code = first_swap + 1;
inline constexpr uint16_t stub_code_size = 0x100;
inline constexpr uint16_t texts = stub_code + stub_code_size;
}  // namespace resident_field

// Start-up, once: fills the resident part's data and texts, and when an
// XMS driver gives a block for the shell and its catalogue, makes swapping
// the default (`swap_next` 0, `swap_default` 1) and puts the catalogue
// there. Without one, `swap_next` is 2: programs run unswapped for good.
void xms_swap_init(shell_state& sh);
// Swapping is set up.
bool xms_swap_ready(const shell_state& sh);
// The segment of the shell's code: behind the PSP until the first swap,
// behind the block the last swap-in allocated afterwards.
uint16_t shell_code_segment(const shell_state& sh);

// Runs the program at `path` with the EXEC block `parameters` (the tail at
// the PSP, the FCBs in the resident part) while the shell's image is in
// XMS; returns the EXEC result (0, or the DOS error of a failed start).
// When the image cannot go out (a failed copy, a path too long for the
// resident part) the program runs unswapped. A failed swap-in is fatal: the
// reason goes to standard output and the shell ends through its terminate
// address, as DOS ends it.
uint16_t swap_and_run(shell_state& sh, std::string_view path,
                      const platform::exec_parameters& parameters);

// The ordinary exit and the terminate entry: gives the XMS block back.
void xms_swap_free(shell_state& sh);

}  // namespace shell
