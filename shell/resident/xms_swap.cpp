#include "shell/resident/xms_swap.h"

#include <utility>

#include "platform/machine.h"
#include "platform/xms.h"
#include "shell/messages/catalogue.h"
#include "shell/resident/resident.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

namespace field = resident_field;

// The stub's texts, the same in every build: when they are needed the
// shell's catalogue is in XMS with the rest of it.
constexpr std::string_view copy_error_text = "XMS copy error";
constexpr std::string_view allocation_error_text = "Memory allocation error";
constexpr std::string_view swap_in_text = "\r\n\nBrannix: XMSSwap-In: ";
constexpr size_t stub_texts_size =
    copy_error_text.size() + allocation_error_text.size() + swap_in_text.size() + 3 +
    termination_refused_text.size() + 1;  // each ends in '$'

// From the PSP to the end of the stub, rounded up, and one paragraph more.
constexpr uint16_t resident_paragraphs = uint16_t((field::texts + stub_texts_size + 15) / 16 + 1);

constexpr uint8_t swap_failed_code = 0xFF;

platform::memory& mem(const shell_state& sh) {
    return sh.machine.mem();
}

platform::xms_move_record move_record(const shell_state& sh) {
    return platform::xms_move_record::read(mem(sh), sh.psp, field::move_record);
}

// The segment the move record's conventional side (handle 0) names.
uint16_t conventional_segment(const platform::xms_move_record& r) {
    const uint32_t pointer = r.source_handle == 0 ? r.source_offset : r.destination_offset;
    return uint16_t(pointer >> 16);
}

// Turns source into destination and back, handle and offset alike.
void exchange_direction(shell_state& sh) {
    platform::xms_move_record r = move_record(sh);
    std::swap(r.source_handle, r.destination_handle);
    std::swap(r.source_offset, r.destination_offset);
    r.write(mem(sh), sh.psp, field::move_record);
}

void write_text(shell_state& sh, std::string_view text) {
    sh.files().write(1, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// A swap-in that failed: the transient part is gone, so the resident part
// says why and ends the shell as DOS would (AX=4CFFh), through its
// terminate address. The line is ended, so that whatever the host shows
// next starts on its own; a permanent shell's refusal starts a line itself.
[[noreturn]] void swap_in_failed(shell_state& sh, std::string_view reason) {
    write_text(sh, swap_in_text);
    write_text(sh, reason);
    if (sh.may_terminate) write_text(sh, "\r\n");
    sh.machine.vectors().terminate_program(swap_failed_code, platform::termination::normal);
}

}  // namespace

void xms_swap_init(shell_state& sh) {
    if (sh.swap_state != 0) return;
    sh.swap_next = 2;
    sh.swap_state = 1;
    platform::memory& m = mem(sh);
    const uint16_t psp = sh.psp;

    // The program-start template and what the terminate entry puts back.
    const uint16_t code = uint16_t(psp + 0x10);
    m.write16(psp, field::exec_block, 0);
    m.write16(psp, field::exec_block + 2, platform::psp_offset::tail_length);
    m.write16(psp, field::exec_block + 4, psp);
    m.write16(psp, field::exec_block + 6, field::fcb1);
    m.write16(psp, field::exec_block + 8, psp);
    m.write16(psp, field::exec_block + 10, field::fcb2);
    m.write16(psp, field::exec_block + 12, psp);
    m.write32(psp, field::saved_terminate_address, sh.saved_terminate_address);
    m.write16(psp, field::psp_segment, psp);
    m.write16(psp, field::code_segment, code);
    m.write16(psp, field::saved_parent, sh.saved_parent_psp);
    m.write8(psp, field::may_terminate, sh.may_terminate);
    m.write8(psp, field::first_swap, 1);
    platform::xms_move_record none;
    none.write(m, psp, field::move_record);

    const uint16_t catalogue = load_catalogue(sh);
    const uint16_t catalogue_paragraphs = catalogue ? m.block_size(catalogue) : 0;

    platform::xms_driver& xms = sh.machine.xms();
    if (!xms.installed() || xms.entry_point() == 0) return;
    const uint16_t shell_paragraphs = m.block_size(psp);
    m.write16(psp, field::resident_size, resident_paragraphs);
    m.write16(psp, field::shell_size, shell_paragraphs);

    const uint32_t kib = (uint32_t(shell_paragraphs) + catalogue_paragraphs) / 64 + 1;
    const auto block = xms.allocate(uint16_t(kib));
    if (!block.ok()) return;
    platform::xms_move_record r;
    r.length = uint32_t(shell_paragraphs) * 16;
    r.source_handle = 0;
    r.source_offset = platform::xms_move_record::far_pointer(psp, 0);
    r.destination_handle = block.handle;
    r.destination_offset = uint32_t(catalogue_paragraphs) * 16;
    r.write(m, psp, field::move_record);
    m.write32(psp, field::xms_entry, xms.entry_point());

    sh.swap_next = 0;
    sh.swap_default = 1;
    sh.swap_state = 2;

    if (catalogue) {
        platform::xms_move_record copy;
        copy.length = uint32_t(catalogue_paragraphs) * 16;
        copy.source_offset = platform::xms_move_record::far_pointer(catalogue, 0);
        copy.destination_handle = block.handle;
        if (xms.move(copy) == platform::xms_error::none) {
            sh.catalogue_in_xms = catalogue_paragraphs;
            sh.catalogue_in_xms_messages = sh.catalogue_count;
            // The catalogue comes back from XMS when it is next needed.
            sh.keep_messages = 0;
        }
    }
}

bool xms_swap_ready(const shell_state& sh) {
    return sh.swap_state == 2;
}

uint16_t shell_code_segment(const shell_state& sh) {
    const uint16_t image = xms_swap_ready(sh) ? conventional_segment(move_record(sh)) : sh.psp;
    return uint16_t(image + 0x10);
}

uint16_t swap_and_run(shell_state& sh, std::string_view path,
                      const platform::exec_parameters& parameters) {
    platform::memory& m = mem(sh);
    platform::xms_driver& xms = sh.machine.xms();
    const uint16_t psp = sh.psp;
    if (!xms_swap_ready(sh) || path.size() >= field::path_limit)
        return sh.machine.exec(path, parameters);

    // The program's path and environment in the resident part.
    m.copy_in(psp, field::path_and_stack,
              std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
    m.write8(psp, uint16_t(field::path_and_stack + path.size()), 0);
    m.write16(psp, field::exec_block, parameters.environment);

    // Out to XMS. An image that did not get there stays where it is, and
    // the program runs beside it.
    const uint16_t transient = conventional_segment(move_record(sh));
    if (xms.move(move_record(sh)) != platform::xms_error::none)
        return sh.machine.exec(path, parameters);
    const bool first = m.read8(psp, field::first_swap) != 0;
    const uint16_t released = first ? m.resize(psp, m.read16(psp, field::resident_size)).error
                                    : m.free(transient);
    if (released != platform::dos_error::none) return sh.machine.exec(path, parameters);
    if (first) m.write8(psp, field::first_swap, 0);

    const uint16_t result = sh.machine.exec(path, parameters);
    m.write16(psp, field::exec_result, result);

    // Back into a fresh block of the full size, wherever DOS gives it.
    const auto block = m.allocate(m.read16(psp, field::shell_size));
    if (!block.ok()) swap_in_failed(sh, allocation_error_text);
    platform::xms_move_record r = move_record(sh);
    r.source_offset = platform::xms_move_record::far_pointer(block.value, 0);
    r.write(m, psp, field::move_record);
    exchange_direction(sh);
    const uint8_t copied = xms.move(move_record(sh));
    exchange_direction(sh);
    if (copied != platform::xms_error::none) swap_in_failed(sh, copy_error_text);
    return result;
}

void xms_swap_free(shell_state& sh) {
    if (!xms_swap_ready(sh)) return;
    const platform::xms_move_record r = move_record(sh);
    const uint16_t handle = r.source_handle ? r.source_handle : r.destination_handle;
    if (handle) sh.machine.xms().free(handle);
    sh.swap_state = 1;
    sh.swap_next = 2;
    sh.catalogue_in_xms = 0;
}

uint16_t xms_load_catalogue(shell_state& sh, int& status) {
    if (!sh.catalogue_in_xms) return 0;
    const uint16_t segment = allocate_catalogue_block(sh, sh.catalogue_in_xms);
    if (!segment) {
        status = 5;
        return 0;
    }
    const platform::xms_move_record r = move_record(sh);
    platform::xms_move_record copy;
    copy.length = uint32_t(sh.catalogue_in_xms) * 16;
    copy.source_handle = r.source_handle ? r.source_handle : r.destination_handle;
    copy.destination_offset = platform::xms_move_record::far_pointer(segment, 0);
    if (sh.machine.xms().move(copy) != platform::xms_error::none) {
        mem(sh).free(segment);
        return 0;
    }
    status = 0;
    return segment;
}

}  // namespace shell
