#include "platform/dos_program.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <stdexcept>

#include "platform/cpu.h"
#include "platform/dos_services.h"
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

// Every block the program owns, after it ended.
void free_owned_blocks(memory& mem, uint16_t psp) {
    std::vector<uint16_t> owned;
    uint16_t mcb = mem.first_mcb();
    for (unsigned guard = 0; guard < 0x10000; ++guard) {
        const uint8_t sig = mem.read8(mcb, mcb_offset::signature);
        if (sig != 'M' && sig != 'Z') break;
        if (mem.read16(mcb, mcb_offset::owner) == psp) owned.push_back(uint16_t(mcb + 1));
        if (sig == 'Z') break;
        const uint32_t next = uint32_t(mcb) + 1 + mem.read16(mcb, mcb_offset::size);
        if (next >= 0x10000) break;
        mcb = uint16_t(next);
    }
    for (uint16_t segment : owned) mem.free(segment);
    // DOS joins free neighbours when it next searches the chain; one search
    // now (a request no block can meet) leaves the chain as it was before
    // the program, for whoever walks it next.
    mem.allocate(0xFFFF);
}

// The vectors DOS keeps in the PSP (22h, 23h, 24h at 0Ah, 0Eh, 12h) and
// puts back when the program ends.
constexpr std::array<std::pair<uint8_t, uint16_t>, 3> psp_vectors{
    {{0x22, psp_offset::terminate_address},
     {0x23, psp_offset::break_address},
     {0x24, psp_offset::critical_error_address}}};

}  // namespace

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

uint16_t run_dos_program(machine& m, int program_fd, std::string_view program_name,
                         const exec_parameters& p) {
    memory& mem = m.mem();
    const auto file = read_program_file(program_fd);
    if (!file) return dos_error::access_denied;
    const auto parsed = parse_dos_image(*file);
    if (!parsed.ok()) return parsed.error;
    const dos_image& image = parsed.value;
    // Without the emulator (its library missing) this file cannot run here.
    cpu* made = nullptr;
    try {
        made = &m.processor();
    } catch (const std::runtime_error&) {
        return dos_error::invalid_format;
    }
    cpu& processor = *made;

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
    if (needed > 0xFFFF) return dos_error::insufficient_memory;
    auto env_segment = mem.allocate(paragraphs_of(uint32_t(env.size())));
    if (!env_segment.ok()) return dos_error::insufficient_memory;
    auto block = mem.allocate(uint16_t(std::min<uint32_t>(wanted, 0xFFFF)));
    if (!block.ok() && block.value >= needed) block = mem.allocate(block.value);
    if (!block.ok()) {
        mem.free(env_segment.value);
        return dos_error::insufficient_memory;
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
    {
        std::array<uint8_t, fcb2_bytes> fcb{};
        mem.copy_out(p.fcb1_segment, p.fcb1_offset, std::span(fcb).first(fcb1_bytes));
        mem.copy_in(psp, psp_offset::fcb1, std::span(fcb).first(fcb1_bytes));
        mem.copy_out(p.fcb2_segment, p.fcb2_offset, fcb);
        mem.copy_in(psp, psp_offset::fcb2, fcb);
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
    std::copy_n(file->begin() + image.image_offset, image.image_size, bytes.begin() + load_at);
    cpu_registers start;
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

    dos_services services(m, processor);
    program_end_handler end_handler;
    interrupt_handler* const caller_end = m.vectors().get(vector::terminate);
    m.vectors().set(vector::terminate, &end_handler);
    // However the run ends, the program's memory, handles and vectors go
    // back, and the caller is the running program again.
    auto clean_up = [&] {
        m.vectors().set(vector::terminate, caller_end);
        m.files().close_all_handles(psp);
        for (const auto& [vector, field] : psp_vectors) {
            mem.write32(0, uint16_t(vector * 4), mem.read32(psp, field));
        }
        mem.set_current_psp(parent);
        free_owned_blocks(mem, psp);
    };
    cpu_registers last;
    cpu_stop why;
    try {
        why = processor.run(start, services, last);
    } catch (const program_ended& ended) {
        // DOS ended it from inside a service (Ctrl-C, Abort).
        clean_up();
        program_return r;
        r.code = ended.code;
        r.type = ended.type;
        m.set_return_code(r);
        return dos_error::none;
    } catch (...) {
        clean_up();
        throw;
    }
    clean_up();
    m.set_return_code(services.outcome(why, last));
    return dos_error::none;
}

}  // namespace platform
