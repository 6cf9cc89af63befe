// MEMORY: the shell's own blocks as they stand (environment and context
// segment with each kind's share), then the arena: conventional and upper
// memory from the MCB chain, XMS, and the chain block by block.
#include <algorithm>

#include "shell/input/context_commands.h"
#include "shell/input/context_segment.h"
#include "shell/messages/catalogue.h"
#include "shell/messages/formatter.h"
#include "shell/state/environment.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id environment_line = 179;
constexpr message_id context_line = 180;
constexpr message_id aliases_line = 182;
constexpr message_id history_line = 183;
constexpr message_id directory_stack_line = 184;
constexpr message_id last_directory_line = 185;
constexpr message_id swap_information_line = 187;
constexpr message_id conventional_line = 254;
constexpr message_id upper_line = 255;
constexpr message_id largest_block_line = 256;
constexpr message_id xms_line = 257;
constexpr message_id chain_heading = 264;
constexpr message_id chain_line = 265;
constexpr message_id owner_free = 266;
constexpr message_id owner_dos = 267;

struct region_totals {
    uint32_t size = 0;  // bytes in the blocks, without their MCBs
    uint32_t free = 0;
    uint32_t largest_free = 0;
};

struct arena_totals {
    region_totals conventional;
    region_totals upper;
};

constexpr uint32_t mcb_bytes = 16;

// Walks the MCB chain with the upper memory linked in. The blocks DOS
// keeps between the runs of upper memory are no memory a program can have.
// Free blocks that follow each other are one free block to DOS, which joins
// them when it allocates: a run counts with the MCBs inside it, so the
// largest block is what a program can get and a freed block counts whole.
arena_totals walk_arena(shell_state& sh) {
    platform::memory& m = sh.mem();
    arena_totals totals;
    const bool linked = m.get_umb_link();
    if (m.has_upper_memory()) m.set_umb_link(true);
    uint16_t mcb = m.first_mcb();
    region_totals* free_run_region = nullptr;  // where the run of free blocks is
    uint32_t free_run = 0;
    for (int guard = 0; guard < 0x10000; ++guard) {
        const uint8_t signature = m.read8(mcb, platform::mcb_offset::signature);
        if (signature != 'M' && signature != 'Z') break;
        const uint16_t owner = m.read16(mcb, platform::mcb_offset::owner);
        const uint32_t bytes = uint32_t(m.read16(mcb, platform::mcb_offset::size)) * 16;
        // The block DOS keeps at 9FFFh spans the video area up to the upper memory.
        const bool upper = mcb >= platform::memory::conventional_end - 1;
        region_totals* region = nullptr;
        if (!(upper && owner == platform::mcb_owner_dos))
            region = upper ? &totals.upper : &totals.conventional;
        if (owner != platform::mcb_owner_free || region != free_run_region) {
            free_run_region = nullptr;
            free_run = 0;
        }
        if (region) {
            region->size += bytes;
            if (owner == platform::mcb_owner_free) {
                // The MCB between this block and the free one before it joins the run.
                const uint32_t joined = free_run_region ? mcb_bytes : 0;
                region->size += joined;
                region->free += bytes + joined;
                free_run += bytes + joined;
                free_run_region = region;
                region->largest_free = std::max(region->largest_free, free_run);
            }
        }
        if (signature == 'Z') break;
        const uint32_t next = uint32_t(mcb) + 1 + bytes / 16;
        if (next > 0xFFFF) break;
        mcb = uint16_t(next);
    }
    if (m.has_upper_memory()) m.set_umb_link(linked);
    return totals;
}

// Every block of the chain, upper memory linked in: its segment, its size
// and whose it is (the name of the owner's own block).
void print_chain(shell_state& sh) {
    platform::memory& m = sh.mem();
    print_message(sh, chain_heading);
    const bool linked = m.get_umb_link();
    if (m.has_upper_memory()) m.set_umb_link(true);
    uint16_t mcb = m.first_mcb();
    for (int guard = 0; guard < 0x10000; ++guard) {
        const uint8_t signature = m.read8(mcb, platform::mcb_offset::signature);
        if (signature != 'M' && signature != 'Z') break;
        const uint16_t owner = m.read16(mcb, platform::mcb_offset::owner);
        const uint16_t paragraphs = m.read16(mcb, platform::mcb_offset::size);
        std::string name;
        if (owner == platform::mcb_owner_free) {
            name = message_text(sh, owner_free).value_or("");
        } else if (owner == platform::mcb_owner_dos) {
            name = message_text(sh, owner_dos).value_or("");
        } else {
            for (uint16_t i = 0; i < 8; ++i) {
                const char c = char(m.read8(uint16_t(owner - 1), uint16_t(platform::mcb_offset::name + i)));
                if (c == '\0') break;
                name += c;
            }
        }
        print_message(sh, chain_line, {unsigned(mcb + 1), uint32_t(paragraphs) * 16, name});
        if (signature == 'Z') break;
        const uint32_t next = uint32_t(mcb) + 1 + paragraphs;
        if (next > 0xFFFF) break;
        mcb = uint16_t(next);
    }
    if (m.has_upper_memory()) m.set_umb_link(linked);
}

void print_kind(shell_state& sh, message_id line, uint8_t tag, unsigned count) {
    const context_kind& k = sh.context_kinds[tag];
    print_message(sh, line, {unsigned(k.limit), unsigned(k.used), count});
}

void print_region(shell_state& sh, message_id line, const region_totals& region) {
    print_message(sh, line, {region.size, region.free});
    print_message(sh, largest_block_line, {region.largest_free});
}

}  // namespace

int memory_command(shell_state& sh, std::string& /*args*/) {
    print_message(sh, environment_line,
                  {unsigned(env_block_size(sh, 0)), unsigned(env_free_bytes(sh, 0))});
    const uint16_t context = sh.context_segment;
    print_message(sh, context_line,
                  {unsigned(context ? env_block_size(sh, context) : 0),
                   unsigned(context ? env_free_bytes(sh, context) : 0)});
    print_kind(sh, aliases_line, context_tag::aliases, context_alias_count(sh));
    print_kind(sh, history_line, context_tag::history,
               context_item_count(sh, context_tag::history));
    print_kind(sh, directory_stack_line, context_tag::directory_stack,
               context_item_count(sh, context_tag::directory_stack));
    for (auto [line, tag] : {std::pair{last_directory_line, context_tag::last_directory},
                             std::pair{swap_information_line, context_tag::swap_information}}) {
        print_message(
            sh, line,
            {unsigned(sh.context_kinds[tag].used), unsigned(context_item_count(sh, tag))});
    }

    if (!sh.machine.settings().memory_arena_report) return 0;
    const arena_totals arena = walk_arena(sh);
    print_region(sh, conventional_line, arena.conventional);
    if (arena.upper.size) print_region(sh, upper_line, arena.upper);
    const platform::xms_driver& xms = sh.machine.xms();
    if (xms.installed()) print_message(sh, xms_line, {xms.total_kib(), xms.query_free().total_kib});
    print_chain(sh);
    return 0;
}

}  // namespace shell
