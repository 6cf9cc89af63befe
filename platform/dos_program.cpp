#include "platform/dos_program.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/interrupt_signal.h"
#include "platform/machine.h"

namespace platform {

namespace {

constexpr uint16_t psp_paragraphs = 0x10;
constexpr uint32_t mz_header_size = 0x1C;
constexpr uint16_t env_block_limit = 0x8000;  // the largest environment EXEC copies
constexpr uint16_t fcb1_bytes = 16, fcb2_bytes = 20;
// Nothing larger than the whole address space can be loaded; reading one
// byte more tells a file that is too large.
constexpr size_t file_limit = 0x110000;

uint16_t word_at(std::span<const uint8_t> b, size_t at) {
    return uint16_t(b[at] | (b[at + 1] << 8));
}

uint16_t paragraphs_of(uint32_t bytes) {
    return uint16_t((bytes + 15) / 16);
}

std::optional<std::vector<uint8_t>> read_program_file(int fd) {
    std::vector<uint8_t> bytes(file_limit + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

// The caller's environment strings up to their closing empty string, the
// count word 1 and the program's own name: the block DOS gives the child.
std::vector<uint8_t> environment_copy(memory& mem, uint16_t segment, std::string_view name) {
    std::vector<uint8_t> block;
    if (segment != 0) {
        const uint32_t limit =
            std::min<uint32_t>(uint32_t(mem.block_size(segment)) * 16, env_block_limit);
        for (uint32_t off = 0; off + 1 < limit; ++off) {
            const uint8_t c = mem.read8(segment, uint16_t(off));
            if (c == 0 && (block.empty() || block.back() == 0)) break;
            block.push_back(c);
        }
    }
    block.push_back(0);
    if (block.size() == 1) block.push_back(0);  // no strings: the empty string alone
    block.push_back(1);
    block.push_back(0);
    block.insert(block.end(), name.begin(), name.end());
    block.push_back(0);
    return block;
}

// The boundary block between conventional and upper memory.
constexpr uint16_t upper_memory_boundary = 0x9FFF;

// Calls `f` with every MCB of a chain `mcb_chain_intact` passed, upper
// memory included.
template <class F>
void for_each_mcb(memory& mem, F f) {
    uint32_t mcb = mem.first_mcb();
    while (mcb < memory::upper_end) {
        const uint8_t sig = mem.read8(uint16_t(mcb), mcb_offset::signature);
        if (sig != 'M' && sig != 'Z') return;
        f(uint16_t(mcb));
        const uint32_t next = mcb + 1 + mem.read16(uint16_t(mcb), mcb_offset::size);
        if (sig == 'Z' && (next != upper_memory_boundary ||
                           mem.read8(uint16_t(next), mcb_offset::signature) != 'M')) {
            return;
        }
        mcb = next;
    }
}

// Every block the program owns, after it ended.
void free_owned_blocks(memory& mem, uint16_t psp) {
    std::vector<uint16_t> owned;
    for_each_mcb(mem, [&](uint16_t mcb) {
        if (mem.read16(mcb, mcb_offset::owner) == psp) owned.push_back(uint16_t(mcb + 1));
    });
    for (uint16_t segment : owned) mem.free(segment);
    // DOS joins free neighbours when it next searches the chain; one search
    // now (a request no block can meet) leaves the chain as it was before
    // the program, for whoever walks it next.
    mem.allocate(0xFFFF);
}

// PSP:05h, the CP/M-style entry: a far call that lands on the ROM's CALL 5
// entry, its offset (the word at PSP:06h) the bytes the segment offers, as
// DOS has it; and the near RET the entry goes back through (see
// dos_services::far_service).
void write_call5_entry(memory& mem, uint16_t psp) {
    constexpr uint16_t call5_field = 0x05;
    constexpr uint32_t entry = uint32_t(rom_segment) * 16 + call5_entry;
    constexpr uint16_t offset = 0xFEF0 + call5_entry % 16;
    static_assert((entry - offset) % 16 == 0);
    mem.write8(psp, call5_field, 0x9A);
    mem.write16(psp, call5_field + 1, offset);
    mem.write16(psp, call5_field + 3, uint16_t((entry - offset) / 16));
    mem.write8(psp, call5_return, 0xC3);
}

// The vectors DOS keeps in the PSP (22h, 23h, 24h at 0Ah, 0Eh, 12h).
constexpr std::array<std::pair<uint8_t, uint16_t>, 3> psp_vectors{
    {{0x22, psp_offset::terminate_address},
     {0x23, psp_offset::break_address},
     {0x24, psp_offset::critical_error_address}}};

// The chain's headers as they stand, from the first block to the last.
struct mcb_header {
    uint16_t segment;
    std::array<uint8_t, 16> bytes;
};

std::vector<mcb_header> chain_headers(memory& mem) {
    std::vector<mcb_header> headers;
    for_each_mcb(mem, [&](uint16_t mcb) {
        mcb_header h{mcb, {}};
        mem.copy_out(mcb, 0, h.bytes);
        headers.push_back(h);
    });
    return headers;
}

void restore_chain(memory& mem, const std::vector<mcb_header>& headers) {
    for (const auto& h : headers) mem.copy_in(h.segment, 0, h.bytes);
}

// True when `far_pointer` leads into the ROM or into a block some program
// or DOS still holds.
bool leads_into_live_memory(memory& mem, uint32_t far_pointer) {
    const uint32_t at = memory::linear(uint16_t(far_pointer >> 16), uint16_t(far_pointer));
    if (at >= uint32_t(rom_segment) << 4) return true;
    bool live = false;
    for_each_mcb(mem, [&](uint16_t mcb) {
        const uint32_t first = uint32_t(mcb + 1) << 4;
        const uint32_t end = first + (uint32_t(mem.read16(mcb, mcb_offset::size)) << 4);
        if (at >= first && at < end && mem.read16(mcb, mcb_offset::owner) != mcb_owner_free) {
            live = true;
        }
    });
    return live;
}

}  // namespace

bool mcb_chain_intact(const memory& mem) {
    // Every step goes up, so the walk ends whatever the chain holds.
    uint32_t mcb = mem.first_mcb();
    for (;;) {
        if (mcb >= memory::upper_end) return false;
        const uint8_t sig = mem.read8(uint16_t(mcb), mcb_offset::signature);
        if (sig != 'M' && sig != 'Z') return false;
        const uint32_t next = mcb + 1 + mem.read16(uint16_t(mcb), mcb_offset::size);
        if (sig == 'Z') {
            // The low part may end before the upper part while the link is off.
            if (!mem.has_upper_memory() || next != upper_memory_boundary) return true;
            if (mem.read8(uint16_t(next), mcb_offset::signature) != 'M') return true;
        }
        mcb = next;
    }
}

dos_result<dos_image> parse_dos_image(std::span<const uint8_t> file) {
    using result = dos_result<dos_image>;
    dos_image image;
    const bool mz = file.size() >= 2 &&
                    ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
    if (!mz) {
        if (file.size() > com_image_limit) return result::failure(dos_error::insufficient_memory);
        image.image_size = uint32_t(file.size());
        return {image};
    }
    if (file.size() < mz_header_size) return result::failure(dos_error::invalid_format);
    const uint16_t last_page = word_at(file, 0x02), pages = word_at(file, 0x04);
    const uint16_t relocation_count = word_at(file, 0x06), header = word_at(file, 0x08);
    const uint16_t table = word_at(file, 0x18), overlay = word_at(file, 0x1A);
    if (pages == 0 || last_page >= 512 || overlay != 0) {
        return result::failure(dos_error::invalid_format);
    }
    const uint32_t total = uint32_t(pages) * 512 - (last_page ? 512 - last_page : 0);
    const uint32_t header_bytes = uint32_t(header) * 16;
    if (header_bytes < mz_header_size || header_bytes > total || total > file.size()) {
        return result::failure(dos_error::invalid_format);
    }
    if (uint32_t(table) + uint32_t(relocation_count) * 4 > header_bytes) {
        return result::failure(dos_error::invalid_format);
    }
    image.exe = true;
    image.image_offset = header_bytes;
    image.image_size = total - header_bytes;
    image.min_extra = word_at(file, 0x0A);
    image.max_extra = word_at(file, 0x0C);
    image.ss = word_at(file, 0x0E);
    image.sp = word_at(file, 0x10);
    image.ip = word_at(file, 0x14);
    image.cs = word_at(file, 0x16);
    for (uint16_t i = 0; i < relocation_count; ++i) {
        const size_t at = size_t(table) + size_t(i) * 4;
        const dos_image::relocation r{word_at(file, at), word_at(file, at + 2)};
        if (uint32_t(r.segment) * 16 + r.offset + 2 > image.image_size) {
            return result::failure(dos_error::invalid_format);
        }
        image.relocations.push_back(r);
    }
    return {image};
}

uint16_t load_overlay(machine& m, std::string_view path, uint16_t segment, uint16_t relocation) {
    file_system& files = m.files();
    const auto handle = files.open(path, open_access::read);
    if (!handle.ok()) return handle.error;
    std::vector<uint8_t> file;
    std::vector<uint8_t> chunk(0x8000);
    for (;;) {
        const auto got = files.read(handle.value, chunk);
        if (!got.ok() || got.value == 0 || file.size() > file_limit) break;
        file.insert(file.end(), chunk.begin(), chunk.begin() + got.value);
    }
    files.close(handle.value);
    const auto parsed = parse_dos_image(file);
    if (!parsed.ok()) return parsed.error;
    const dos_image& image = parsed.value;
    const uint32_t load_at = memory::linear(segment, 0);
    // Not over the ROM, which no program may write either.
    if (uint64_t(load_at) + image.image_size > uint32_t(rom_segment) << 4) {
        return dos_error::insufficient_memory;
    }
    const std::span<uint8_t> bytes = m.mem().bytes();
    std::copy_n(file.begin() + image.image_offset, image.image_size, bytes.begin() + load_at);
    for (const auto& r : image.relocations) {
        const uint32_t at = load_at + uint32_t(r.segment) * 16 + r.offset;
        const uint16_t fixed = uint16_t(bytes[at] | (bytes[at + 1] << 8)) + relocation;
        bytes[at] = uint8_t(fixed);
        bytes[at + 1] = uint8_t(fixed >> 8);
    }
    return dos_error::none;
}

namespace {

// A program in memory, ready to start: its PSP (the current one now) and
// the registers it starts with.
struct prepared_program {
    uint16_t psp = 0;
    cpu_registers start;
};

// EXEC's loading half: the environment copy and the program's block taken
// by the allocation strategy, the PSP built with the tail, FCBs and vectors
// DOS puts there, the image copied and relocated, and the PSP made the
// current one. A DOS error when memory is short.
dos_result<prepared_program> prepare_program(machine& m, const std::vector<uint8_t>& file,
                                             const dos_image& image, std::string_view program_name,
                                             const exec_parameters& p) {
    using result = dos_result<prepared_program>;
    memory& mem = m.mem();
    const uint16_t parent = mem.current_psp();
    const uint16_t env_source =
        p.environment ? p.environment
                      : (parent ? mem.read16(parent, psp_offset::environment) : uint16_t(0));
    const std::vector<uint8_t> env = environment_copy(mem, env_source, program_name);

    // What the program needs, and what it would take: a .COM takes all.
    const uint32_t needed = uint32_t(psp_paragraphs) + paragraphs_of(image.image_size) +
                            (image.exe ? image.min_extra : psp_paragraphs);
    const uint32_t wanted =
        image.exe ? std::max(needed, uint32_t(psp_paragraphs) + paragraphs_of(image.image_size) +
                                         image.max_extra)
                  : 0xFFFF;
    if (needed > 0xFFFF) return result::failure(dos_error::insufficient_memory);
    auto env_segment = mem.allocate(paragraphs_of(uint32_t(env.size())));
    if (!env_segment.ok()) return result::failure(dos_error::insufficient_memory);
    auto block = mem.allocate(uint16_t(std::min<uint32_t>(wanted, 0xFFFF)));
    if (!block.ok() && block.value >= needed) block = mem.allocate(block.value);
    if (!block.ok()) {
        mem.free(env_segment.value);
        return result::failure(dos_error::insufficient_memory);
    }
    const uint16_t psp = block.value;
    mem.copy_in(env_segment.value, 0, env);
    mem.write16(uint16_t(env_segment.value - 1), mcb_offset::owner, psp);
    mem.write16(uint16_t(psp - 1), mcb_offset::owner, psp);
    std::string mcb_name(program_name.substr(program_name.find_last_of("\\:/") + 1));
    mcb_name = mcb_name.substr(0, mcb_name.find('.'));
    mem.set_block_name(env_segment.value, mcb_name);
    mem.set_block_name(psp, mcb_name);

    std::array<uint8_t, 128> tail{};
    mem.copy_out(p.tail_segment, p.tail_offset, tail);
    const size_t tail_length = std::min<size_t>(tail[0], 126);
    mem.build_psp(psp, parent, env_segment.value, std::span(tail).subspan(1, tail_length));
    write_call5_entry(mem, psp);
    {
        std::array<uint8_t, fcb2_bytes> fcb{};
        mem.copy_out(p.fcb1_segment, p.fcb1_offset, std::span(fcb).first(fcb1_bytes));
        mem.copy_in(psp, psp_offset::fcb1, std::span(fcb).first(fcb1_bytes));
        mem.copy_out(p.fcb2_segment, p.fcb2_offset, fcb);
        mem.copy_in(psp, psp_offset::fcb2, fcb);
    }
    // AL and AH at the start: FFh when the drive of the first or second
    // FCB does not exist.
    uint16_t fcb_drives = 0;
    for (const auto& [offset, shift] : {std::pair{psp_offset::fcb1, 0}, {psp_offset::fcb2, 8}}) {
        const uint8_t drive = mem.read8(psp, offset);
        if (drive != 0 && (drive > 26 || !m.files().drive(char('A' + drive - 1)))) {
            fcb_drives = uint16_t(fcb_drives | (0xFF << shift));
        }
    }
    for (const auto& [vector, field] : psp_vectors) {
        mem.write32(psp, field, mem.read32(0, uint16_t(vector * 4)));
    }
    m.files().inherit_handles(parent, psp);
    mem.set_current_psp(psp);

    // The image and where the CPU starts.
    const uint16_t load_segment = image.exe ? uint16_t(psp + psp_paragraphs) : psp;
    const std::span<uint8_t> bytes = mem.bytes();
    const uint32_t load_at = memory::linear(load_segment, image.exe ? 0 : 0x100);
    std::copy_n(file.begin() + image.image_offset, image.image_size, bytes.begin() + load_at);
    prepared_program loaded;
    loaded.psp = psp;
    cpu_registers& start = loaded.start;
    start.ax = fcb_drives;
    start.ds = start.es = psp;
    if (image.exe) {
        for (const auto& r : image.relocations) {
            const uint32_t at = load_at + uint32_t(r.segment) * 16 + r.offset;
            const uint16_t fixed = uint16_t(bytes[at] | (bytes[at + 1] << 8)) + load_segment;
            bytes[at] = uint8_t(fixed);
            bytes[at + 1] = uint8_t(fixed >> 8);
        }
        start.cs = uint16_t(load_segment + image.cs);
        start.ip = image.ip;
        start.ss = uint16_t(load_segment + image.ss);
        start.sp = image.sp;
    } else {
        // SS:SP at the top of the segment, or of the block when it is
        // smaller, with a 0 on it: a RET ends the program through PSP:0.
        start.cs = start.ss = psp;
        start.ip = 0x100;
        const uint32_t top = std::min<uint32_t>(uint32_t(mem.block_size(psp)) * 16, 0x10000);
        start.sp = uint16_t(top - 2);
        mem.write16(psp, start.sp, 0);
    }
    return {loaded};
}

}  // namespace

uint16_t load_dos_program(machine& m, std::string_view path, const exec_parameters& p,
                          loaded_program& loaded) {
    file_system& files = m.files();
    const int fd = files.open_program_file(path);
    if (fd < 0) return errno == ENOENT ? dos_error::file_not_found : dos_error::access_denied;
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } close_it{fd};
    // Only a DOS binary can stand in memory without running: a host
    // program has no image here.
    if (classify_program(fd) != program_kind::dos_binary) return dos_error::invalid_format;
    const auto file = read_program_file(fd);
    if (!file) return dos_error::access_denied;
    const auto parsed = parse_dos_image(*file);
    if (!parsed.ok()) return parsed.error;
    if (!mcb_chain_intact(m.mem())) return dos_error::arena_trashed;
    const auto name = files.true_name(path);
    const auto prepared =
        prepare_program(m, *file, parsed.value, name.ok() ? name.value : std::string(path), p);
    if (!prepared.ok()) return prepared.error;
    loaded.psp = prepared.value.psp;
    loaded.start = prepared.value.start;
    // The AX the program is to start with waits on its stack.
    loaded.start.sp = uint16_t(loaded.start.sp - 2);
    m.mem().write16(loaded.start.ss, loaded.start.sp, loaded.start.ax);
    return dos_error::none;
}

void end_loaded_program(machine& m, uint16_t psp, std::optional<uint16_t> resident_paragraphs) {
    memory& mem = m.mem();
    for (const auto& [vector, field] : psp_vectors) {
        mem.write32(0, uint16_t(vector * 4), mem.read32(psp, field));
    }
    mem.set_current_psp(mem.read16(psp, psp_offset::parent));
    if (resident_paragraphs) {
        if (mcb_chain_intact(mem)) {
            mem.resize(psp, std::min(*resident_paragraphs, mem.block_size(psp)));
        }
        return;
    }
    m.files().close_all_handles(psp);
    if (mcb_chain_intact(mem)) free_owned_blocks(mem, psp);
}

uint16_t run_dos_program(machine& m, int program_fd, std::string_view program_name,
                         const exec_parameters& p) {
    memory& mem = m.mem();
    // A chain a program wrote over leads DOS nowhere.
    if (!mcb_chain_intact(mem)) return dos_error::arena_trashed;
    const auto file = read_program_file(program_fd);
    if (!file) return dos_error::access_denied;
    const auto parsed = parse_dos_image(*file);
    if (!parsed.ok()) return parsed.error;
    cpu& processor = m.processor();
    const uint16_t parent = mem.current_psp();

    // The chain as it stands before the program, to mend afterwards what
    // it broke.
    const std::vector<mcb_header> chain_before = chain_headers(mem);
    const auto prepared = prepare_program(m, *file, parsed.value, program_name, p);
    if (!prepared.ok()) return prepared.error;
    const uint16_t psp = prepared.value.psp;
    const cpu_registers& start = prepared.value.start;

    // (The vectors are taken once the PSP holds its copies of 22h-24h.)
    std::array<uint32_t, 256> vectors_before{};
    for (unsigned v = 0; v < 256; ++v) vectors_before[v] = mem.read32(0, uint16_t(v * 4));

    interrupt_vectors& handlers = m.vectors();
    interrupt_handler* const caller_end = handlers.get(vector::terminate);
    interrupt_handler* const caller_break = handlers.get(vector::ctrl_break);
    interrupt_handler* const caller_critical = handlers.get(vector::critical_error);
    dos_services services(m, processor, caller_break, caller_critical);
    program_end_handler end_handler;
    program_vector_handler break_handler(m, services, vector::ctrl_break, caller_break);
    program_vector_handler critical_handler(m, services, vector::critical_error, caller_critical);
    handlers.set(vector::terminate, &end_handler);
    handlers.set(vector::ctrl_break, &break_handler);
    handlers.set(vector::critical_error, &critical_handler);
    // However the run ends, the caller's handlers and vectors come back and
    // the caller is the running program again; a program that stays
    // resident keeps the blocks and handles it has, every other gives them
    // back.
    program_return outcome;
    const uint16_t strategy_before = mem.get_strategy();
    const bool link_before = mem.get_umb_link();
    auto clean_up = [&](bool resident) {
        // Programs it loaded without running, and left, go with it.
        for (uint16_t child : services.loaded_children()) end_loaded_program(m, child);
        handlers.set(vector::terminate, caller_end);
        handlers.set(vector::ctrl_break, caller_break);
        handlers.set(vector::critical_error, caller_critical);
        mem.set_current_psp(parent);
        if (!mcb_chain_intact(mem)) {
            // The program wrote over the chain: DOS could not go on with it.
            // The chain as it stood before the program comes back, and
            // the program's blocks with it.
            restore_chain(mem, chain_before);
            m.files().close_all_handles(psp);
            outcome = {};
            outcome.code = fault_exit_code;
            outcome.fault = program_fault::memory_destroyed;
            resident = false;
        } else if (resident) {
            mem.resize(psp, std::min(services.resident_paragraphs(), mem.block_size(psp)));
        } else {
            m.files().close_all_handles(psp);
            free_owned_blocks(mem, psp);
        }
        // Back to the shell: what is left in the keyboard buffer goes.
        if (!processor.running()) services.drop_stored_keys();
        // The allocation strategy and the upper-memory link are the
        // caller's again, as a well-behaved program leaves them.
        mem.set_strategy(strategy_before);
        if (mem.has_upper_memory()) mem.set_umb_link(link_before);
        for (unsigned v = 0; v < 256; ++v) {
            const uint32_t now = mem.read32(0, uint16_t(v * 4));
            if (now == vectors_before[v]) continue;
            // DOS puts back the vectors it keeps in the PSP; any other that
            // leads into memory the program no longer has would send the
            // next caller into whatever comes to lie there.
            const bool kept_in_psp = v >= vector::terminate && v <= vector::critical_error;
            if (kept_in_psp || !leads_into_live_memory(mem, now)) {
                mem.write32(0, uint16_t(v * 4), vectors_before[v]);
            }
        }
    };
    cpu_registers last;
    try {
        // With input from a pipe or a file the terminal's Ctrl-C comes as
        // the interrupt signal: it is the program's Ctrl-C, not the end of
        // the shell it runs in.
        interrupt_signal_as_break signal_breaks;
        const cpu_stop why = processor.run(start, services, last);
        outcome = services.outcome(why, last);
    } catch (const program_ended& ended) {
        // DOS ended it from inside a service (Ctrl-C, Abort).
        outcome = {};
        outcome.code = ended.code;
        outcome.type = ended.type;
        outcome.fault = ended.fault;
        outcome.fault_segment = ended.fault_segment;
        outcome.fault_offset = ended.fault_offset;
    } catch (...) {
        clean_up(false);
        throw;
    }
    clean_up(outcome.type == termination::resident);
    m.set_return_code(outcome);
    return dos_error::none;
}

}  // namespace platform
