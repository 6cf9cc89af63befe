// The BIOS a DOS program sees: INT 10h text mode over the console's screen
// and the B800h text buffer kept alike with it, INT 16h keyboard, INT 1Ah
// clock and the tick count in the BIOS data area, and INT 2Fh with the
// XMS driver's far entry.
#include <algorithm>
#include <vector>

#include "platform/dos_registers.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

namespace platform {

namespace {

constexpr uint16_t text_buffer = 0xB800;
constexpr uint32_t text_buffer_bytes = 0x8000;
constexpr uint8_t text_modes[] = {0x02, 0x03, 0x07};

uint8_t bcd(unsigned v) {
    return uint8_t((v / 10) << 4 | (v % 10));
}

// The cells of the screen, in rows, as a text buffer lays them out.
uint32_t screen_bytes(const console& con) {
    return std::min<uint32_t>(uint32_t(con.columns()) * con.rows() * 2, text_buffer_bytes);
}

}  // namespace

void dos_services::screen_from_memory() {
    console& con = m_.con();
    const uint32_t bytes = screen_bytes(con);
    if (shown_.size() != bytes) return memory_from_screen();
    const uint8_t* buffer = m_.mem().at(text_buffer, 0);
    if (std::equal(shown_.begin(), shown_.end(), buffer)) return;
    std::vector<console::screen_cell> cells;
    for (uint32_t at = 0; at < bytes; at += 2) {
        if (buffer[at] == shown_[at] && buffer[at + 1] == shown_[at + 1]) continue;
        const uint32_t cell = at / 2;
        cells.push_back({uint16_t(cell % con.columns()), uint16_t(cell / con.columns()), buffer[at],
                         buffer[at + 1]});
    }
    con.put_cells(cells);
    std::copy_n(buffer, bytes, shown_.begin());
}

void dos_services::memory_from_screen() {
    console& con = m_.con();
    memory& mem = m_.mem();
    mem.write32(bda::segment, bda::timer_ticks, m_.clk().ticks());
    const uint32_t bytes = screen_bytes(con);
    // Nothing written to the screen since the buffer was last filled: it
    // holds the screen still, stores of the program included.
    if (shown_.size() == bytes && con.screen_changes() == screen_changes_seen_) return;
    screen_changes_seen_ = con.screen_changes();
    shown_.resize(bytes);
    for (uint32_t at = 0; at < bytes; at += 2) {
        const uint32_t cell = at / 2;
        const auto [c, a] = con.cell(uint8_t(cell % con.columns()), uint8_t(cell / con.columns()));
        shown_[at] = c;
        shown_[at + 1] = a;
    }
    mem.copy_in(text_buffer, 0, shown_);
}

void dos_services::video_call(cpu_registers& r) {
    console& con = m_.con();
    // (Plain variables: lambdas below take them, which structured bindings
    // may not be everywhere.)
    const uint8_t column = con.cursor().first, row = con.cursor().second;
    const uint8_t last_column = uint8_t(con.columns() - 1), last_row = uint8_t(con.rows() - 1);
    // CX cells from the cursor on, along the row and on to the next ones.
    auto write_cells = [&](uint8_t character, std::optional<uint8_t> attribute, uint16_t count) {
        std::vector<console::screen_cell> cells;
        uint32_t at = uint32_t(row) * con.columns() + column;
        const uint32_t end = uint32_t(con.columns()) * con.rows();
        for (uint16_t i = 0; i < count && at < end; ++i, ++at) {
            const uint16_t c = uint16_t(at % con.columns()), rw = uint16_t(at / con.columns());
            const uint8_t a = attribute ? *attribute : con.cell(uint8_t(c), uint8_t(rw)).second;
            cells.push_back({c, rw, character, a});
        }
        con.put_cells(cells);
    };
    switch (r.ah()) {
        case 0x00:
            // A text mode clears the screen (unless AL bit 7 says not to).
            if (std::find(std::begin(text_modes), std::end(text_modes), r.al() & 0x7F) ==
                std::end(text_modes)) {
                return report_unknown(0x10, r.ah());
            }
            if (!(r.al() & 0x80)) con.scroll_up(0, 0x07, 0, 0, last_row, last_column);
            con.set_cursor(0, 0);
            return;
        case 0x01:
            con.set_cursor_shape(uint8_t(r.cx >> 8), uint8_t(r.cx));
            return;
        case 0x02:
            con.set_cursor(r.dl(), uint8_t(r.dx >> 8));
            return;
        case 0x03:
            r.dx = uint16_t(row << 8 | column);
            r.cx = m_.mem().read16(bda::segment, bda::cursor_shape);
            return;
        case 0x05:
            // One display page only.
            return;
        case 0x06:
        case 0x07: {
            const uint8_t top = uint8_t(r.cx >> 8), left = uint8_t(r.cx);
            const uint8_t bottom = std::min(uint8_t(r.dx >> 8), last_row);
            const uint8_t right = std::min(r.dl(), last_column);
            const uint8_t attribute = uint8_t(r.bx >> 8);
            if (r.ah() == 0x06) return con.scroll_up(r.al(), attribute, top, left, bottom, right);
            if (top > bottom || left > right) return;
            // Down: each row takes the one `lines` above it; the top ones
            // come in blank.
            const unsigned height = bottom - top + 1u;
            const unsigned lines = r.al() == 0 || r.al() >= height ? height : r.al();
            std::vector<console::screen_cell> cells;
            for (int rw = bottom; rw >= top; --rw) {
                for (unsigned c = left; c <= right; ++c) {
                    if (rw - int(lines) >= top) {
                        const auto [ch, a] = con.cell(uint8_t(c), uint8_t(rw - lines));
                        cells.push_back({uint16_t(c), uint16_t(rw), ch, a});
                    } else {
                        cells.push_back({uint16_t(c), uint16_t(rw), ' ', attribute});
                    }
                }
            }
            con.put_cells(cells);
            return;
        }
        case 0x08: {
            const auto [ch, a] = con.cell(column, row);
            r.ax = uint16_t(a << 8 | ch);
            return;
        }
        case 0x09:
            write_cells(r.al(), uint8_t(r.bx), r.cx);
            return;
        case 0x0A:
            write_cells(r.al(), std::nullopt, r.cx);
            return;
        case 0x0E: {
            const uint8_t c = r.al();
            con.write(std::span(&c, 1));
            return;
        }
        case 0x0F:
            r.ax = uint16_t(con.columns() << 8 | 0x03);
            r.bx = uint16_t(r.bx & 0x00FF);
            return;
        case 0x10:
            // Palette and blink settings: the terminal keeps its own.
            return;
        case 0x11:
            if (r.al() == 0x30) {
                r.cx = 16;  // bytes a character's shape takes
                r.dx = uint16_t((r.dx & 0xFF00) | last_row);
                r.es = 0;
                r.bp = 0;
                return;
            }
            return report_unknown(0x10, r.ah());
        case 0x12:
            if (r.bl() == 0x10) {
                r.bx = 0x0003;  // colour, 256 KiB
                r.cx = 0x0009;
                return;
            }
            return report_unknown(0x10, r.ah());
        case 0x13: {
            // A string at DH:DL, with an attribute per character when AL
            // bit 1 is set, else all in BL; AL bit 0 moves the cursor.
            const bool attributes = r.al() & 2;
            memory& mem = m_.mem();
            std::vector<console::screen_cell> cells;
            uint32_t at = uint32_t(r.dx >> 8) * con.columns() + r.dl();
            const uint32_t end = uint32_t(con.columns()) * con.rows();
            for (uint16_t i = 0; i < r.cx && at < end; ++i, ++at) {
                const uint16_t from = uint16_t(r.bp + i * (attributes ? 2 : 1));
                const uint8_t a = attributes ? mem.read8(r.es, uint16_t(from + 1)) : r.bl();
                cells.push_back({uint16_t(at % con.columns()), uint16_t(at / con.columns()),
                                 mem.read8(r.es, from), a});
            }
            con.put_cells(cells);
            if (r.al() & 1) {
                at = std::min(at, end - 1);
                con.set_cursor(uint8_t(at % con.columns()), uint8_t(at / con.columns()));
            }
            return;
        }
        case 0x1A:
            if (r.al() == 0x00) {
                r.set_al(0x1A);
                r.bx = 0x0008;  // a colour VGA
                return;
            }
            return report_unknown(0x10, r.ah());
        default:
            report_unknown(0x10, r.ah());
    }
}

// The BIOS keyboard buffer in the data area: a ring of 16 key words from
// 40:1Eh, its head and tail offsets at 40:1Ah and 40:1Ch. Keys a program
// stores there (AH=05h) come before the ones typed.
namespace {
constexpr uint16_t key_head = 0x1A, key_tail = 0x1C;
constexpr uint16_t key_ring = 0x1E, key_ring_end = 0x3E;

uint16_t ring_offset(const memory& mem, uint16_t field) {
    const uint16_t at = mem.read16(bda::segment, field);
    // A head or tail nobody set yet (or one written over) starts the ring afresh.
    return at >= key_ring && at < key_ring_end && at % 2 == 0 ? at : key_ring;
}

uint16_t ring_next(uint16_t at) {
    return at + 2 == key_ring_end ? key_ring : uint16_t(at + 2);
}
}  // namespace

std::optional<uint16_t> dos_services::stored_key(bool take) {
    memory& mem = m_.mem();
    const uint16_t head = ring_offset(mem, key_head), tail = ring_offset(mem, key_tail);
    if (head == tail) return std::nullopt;
    const uint16_t k = mem.read16(bda::segment, head);
    if (take) mem.write16(bda::segment, key_head, ring_next(head));
    return k;
}

bool dos_services::store_key(uint16_t k) {
    memory& mem = m_.mem();
    const uint16_t head = ring_offset(mem, key_head), tail = ring_offset(mem, key_tail);
    if (ring_next(tail) == head) return false;  // full
    mem.write16(bda::segment, tail, k);
    mem.write16(bda::segment, key_head, head);
    mem.write16(bda::segment, key_tail, ring_next(tail));
    return true;
}

void dos_services::drop_stored_keys() {
    memory& mem = m_.mem();
    mem.write16(bda::segment, key_head, key_ring);
    mem.write16(bda::segment, key_tail, key_ring);
}

void dos_services::keyboard_call(cpu_registers& r) {
    switch (r.ah()) {
        case 0x00:
        case 0x10:
            if (const auto k = stored_key(true)) {
                r.ax = *k;
            } else {
                r.ax = m_.con().read_key().value_or(0);
            }
            return;
        case 0x05:
            // Store CX as a key typed: AL 0 done, 1 the buffer is full.
            r.set_al(store_key(r.cx) ? 0 : 1);
            return;
        case 0x01:
        case 0x11:
            // ZF clear and the key in AX when one is waiting; it stays.
            if (const auto k = stored_key(false)) {
                r.ax = *k;
                r.flags &= uint16_t(~cpu_flag::zero);
            } else if (m_.con().key_ready()) {
                r.flags &= uint16_t(~cpu_flag::zero);
            } else {
                r.flags |= cpu_flag::zero;
            }
            return;
        case 0x02:
        case 0x12:
            // No shift key is seen held: a terminal tells none.
            r.ax = r.ah() == 0x02 ? uint16_t(r.ax & 0xFF00) : uint16_t(0);
            return;
        default:
            report_unknown(0x16, r.ah());
    }
}

void dos_services::clock_call(cpu_registers& r) {
    switch (r.ah()) {
        case 0x00: {
            const uint32_t ticks = m_.clk().ticks();
            r.cx = uint16_t(ticks >> 16);
            r.dx = uint16_t(ticks);
            r.set_al(0);
            return;
        }
        case 0x02: {
            const dos_time t = m_.clk().get_time();
            r.cx = uint16_t(bcd(t.hour) << 8 | bcd(t.minute));
            r.dx = uint16_t(bcd(t.second) << 8);
            succeed(r);
            return;
        }
        case 0x04: {
            const dos_date d = m_.clk().get_date();
            r.cx = uint16_t(bcd(d.year / 100) << 8 | bcd(d.year % 100));
            r.dx = uint16_t(bcd(d.month) << 8 | bcd(d.day));
            succeed(r);
            return;
        }
        case 0x01:
        case 0x03:
        case 0x05:
            // Setting the BIOS clock: DOS's own clock is set through DOS.
            succeed(r);
            return;
        default:
            report_unknown(0x1A, r.ah());
            r.flags |= cpu_flag::carry;
    }
}

void dos_services::multiplex_call(cpu_registers& r) {
    xms_driver& xms = m_.xms();
    switch (r.ax) {
        case 0x4300:
            r.set_al(xms.installed() ? 0x80 : 0x00);
            return;
        case 0x4310: {
            const uint32_t entry = xms.entry_point();
            r.es = uint16_t(entry >> 16);
            r.bx = uint16_t(entry);
            return;
        }
        default:
            // Nobody answers an installation check: AL stays 0, "not there".
            if (r.al() == 0x00) return;
            report_unknown(0x2F, r.ah());
    }
}

void dos_services::far_service(uint16_t offset, cpu_registers& r) {
    if (offset == uint16_t(m_.xms().entry_point()) && m_.xms().installed()) return xms_call(r);
    if (offset == call5_entry) {
        // CALL 5: a near call to PSP:05h, whose far call left its own
        // return (PSP:000Ah) above the caller's. The function is in CL,
        // one of the first 25; the RETF here then goes to the near RET in
        // the same PSP, which takes the caller back.
        const uint8_t function = uint8_t(r.cx);
        if (function <= 0x24) {
            r.set_ah(function);
            service(0x21, r);
        } else {
            r.set_al(0);
        }
        m_.mem().write16(r.ss, r.sp, call5_return);
        return;
    }
    // A far call into the ROM where no entry is: nothing happens.
}

void dos_services::xms_call(cpu_registers& r) {
    xms_driver& xms = m_.xms();
    auto done = [&](uint8_t error) {
        r.ax = error == xms_error::none ? 1 : 0;
        r.bx = uint16_t((r.bx & 0xFF00) | error);
    };
    switch (r.ah()) {
        case 0x00:
            r.ax = 0x0300;  // XMS 3.0
            r.bx = 0x0001;
            r.dx = 0x0000;  // no HMA to give out
            return;
        case 0x08: {
            const auto f = xms.query_free();
            r.ax = uint16_t(std::min<uint32_t>(f.largest_kib, 0xFFFF));
            r.dx = uint16_t(std::min<uint32_t>(f.total_kib, 0xFFFF));
            r.bx = uint16_t((r.bx & 0xFF00) | (f.total_kib ? xms_error::none : xms_error::out_of_memory));
            return;
        }
        case 0x09: {
            const auto a = xms.allocate(r.dx);
            done(a.error);
            if (a.ok()) r.dx = a.handle;
            return;
        }
        case 0x0A:
            done(xms.free(r.dx));
            return;
        case 0x0B:
            done(xms.move(xms_move_record::read(m_.mem(), r.ds, r.si)));
            return;
        case 0x0C: {
            const auto locked = xms.lock(r.dx);
            done(locked.error);
            if (locked.ok()) {
                r.dx = uint16_t(locked.address >> 16);
                r.bx = uint16_t(locked.address);
            }
            return;
        }
        case 0x0D:
            done(xms.unlock(r.dx));
            return;
        case 0x0E: {
            const auto info = xms.information(r.dx);
            done(info.error);
            if (info.error == xms_error::none) {
                r.bx = uint16_t(info.locks << 8 | info.free_handles);
                r.dx = info.kib;
            }
            return;
        }
        case 0x0F:
            done(xms.reallocate(r.dx, r.bx));
            return;
        case 0x10:
            // The upper memory is DOS's, linked into its chain (AX=5803h):
            // the driver has none left to give, and DX says so.
            r.ax = 0;
            r.bx = uint16_t((r.bx & 0xFF00) | xms_error::no_upper_memory);
            r.dx = 0;
            return;
        case 0x11:
        case 0x12:
            done(xms_error::invalid_upper_segment);
            return;
        // The 32-bit forms: sizes in EAX, EBX and EDX, as large as the
        // driver's memory (which a 16-bit count already reaches).
        case 0x88: {
            const auto f = xms.query_free();
            r.set_eax(f.largest_kib);
            r.set_edx(f.total_kib);
            r.set_ecx(xms_driver::extended_start + xms.total_kib() * 1024 - 1);
            r.bx = uint16_t((r.bx & 0xFF00) | (f.total_kib ? xms_error::none : xms_error::out_of_memory));
            return;
        }
        case 0x89: {
            const auto a = r.edx() > 0xFFFF ? xms_driver::allocation{0, xms_error::out_of_memory}
                                            : xms.allocate(uint16_t(r.edx()));
            done(a.error);
            if (a.ok()) r.dx = a.handle;
            return;
        }
        case 0x8E: {
            const auto info = xms.information(r.dx);
            done(info.error);
            if (info.error == xms_error::none) {
                r.bx = uint16_t((r.bx & 0x00FF) | info.locks << 8);
                r.cx = info.free_handles;
                r.set_edx(info.kib);
            }
            return;
        }
        case 0x8F:
            done(r.ebx() > 0xFFFF ? xms_error::out_of_memory : xms.reallocate(r.dx, uint16_t(r.ebx())));
            return;
        default:
            report_unknown(0x43, r.ah());
            r.ax = 0;
            r.bx = uint16_t((r.bx & 0xFF00) | 0x80);  // function not implemented
    }
}

}  // namespace platform
