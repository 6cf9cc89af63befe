// LOADHIGH and LOADFIX share one sequence: the regions of memory are read
// from the MCB chain, the free blocks where the program must not go are
// allocated (held) for the time of its start, DOS is given the strategy
// that leads it where it may go, and afterwards everything is let go and
// the strategy, the UMB link and the context's set-aside are as before.
#include "shell/core/loadhigh.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine.h"
#include "shell/core/find_program.h"
#include "shell/core/run_external.h"
#include "shell/messages/catalogue.h"
#include "shell/resident/xms_swap.h"
#include "shell/state/lexical.h"
#include "shell/state/option_scanner.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id bad_option = 1;
constexpr message_id no_such_file = 12;
constexpr message_id out_of_memory = 17;
constexpr message_id syntax_error = 31;
constexpr message_id broken_chain = 38;
constexpr message_id unknown_error = 39;
constexpr message_id region_ignored = 40;

// The command's result, reported once in the clean-up.
namespace code {
inline constexpr int done = 0;
inline constexpr int not_found = 2;
inline constexpr int broken_chain = 7;
inline constexpr int no_memory = 8;
inline constexpr int syntax = 87;
inline constexpr int reported = -2;
}  // namespace code

constexpr size_t region_limit = 64;
constexpr size_t block_limit = 256;  // the held list, and the list of places left free
constexpr uint16_t no_minimum = 0xFFFF;
constexpr uint16_t largest_minimum = 0xFFFE;  // no block is as large
constexpr uint16_t low_memory_end = 0x1000;   // the first 64 KB
// A start that no program answers: the shell's own set-aside and swap
// run under the strategy of the moment, and nothing else happens.
constexpr std::string_view no_program = ";=/";
// A chain longer than this leads in a circle.
constexpr unsigned chain_guard = 0x10000;

struct region {
    uint16_t first = 0, last = 0;
    uint16_t minimum = no_minimum;  // paragraphs
    bool used = true;
};

struct load_request {
    bool loadfix_mode = false;
    bool high_first = true;
    int shrink_block = 0;
    std::optional<std::string> region_list;
    std::vector<region> regions;
    std::vector<uint16_t> held;
    std::string program;
    std::string program_args;
};

uint16_t next_mcb(const platform::memory& m, uint16_t mcb, bool& overflow) {
    const uint32_t next = uint32_t(mcb) + 1 + m.read16(mcb, platform::mcb_offset::size);
    overflow = next > 0xFFFF;
    return uint16_t(next);
}

// A block DOS keeps between runs of upper memory.
bool is_system_block(const platform::memory& m, uint16_t mcb) {
    return m.read16(mcb, platform::mcb_offset::owner) == platform::mcb_owner_dos &&
           m.read8(mcb, platform::mcb_offset::name) == 'S' &&
           m.read8(mcb, platform::mcb_offset::name + 1) == 'C';
}

bool is_chain_block(const platform::memory& m, uint16_t mcb) {
    const uint8_t signature = m.read8(mcb, platform::mcb_offset::signature);
    return signature == 'M' || signature == 'Z';
}

// Region 0 is conventional memory; every run of upper memory between DOS
// system blocks is one more.
int discover_regions(shell_state& sh, load_request& r) {
    platform::memory& m = sh.mem();
    uint16_t mcb = m.first_mcb();
    region conventional;
    conventional.first = mcb;
    m.set_umb_link(false);
    bool overflow = false;
    for (unsigned guard = 0;; ++guard) {
        if (!is_chain_block(m, mcb) || guard == chain_guard) return code::broken_chain;
        if (m.read8(mcb, platform::mcb_offset::signature) == 'Z') break;
        mcb = next_mcb(m, mcb, overflow);
        if (overflow) return code::broken_chain;
    }
    const uint16_t last_low = mcb;
    conventional.last = is_system_block(m, last_low)
                            ? uint16_t(last_low - 1)
                            : uint16_t(last_low + m.read16(last_low, platform::mcb_offset::size));
    r.regions.push_back(conventional);

    if (m.set_umb_link(true) != platform::dos_error::none) return code::done;
    if (m.read8(last_low, platform::mcb_offset::signature) == 'Z') return code::done;
    mcb = next_mcb(m, last_low, overflow);
    std::optional<region> open;
    auto close = [&](uint16_t last) {
        if (!open) return true;
        open->last = last;
        if (r.regions.size() == region_limit) return false;
        r.regions.push_back(*open);
        open.reset();
        return true;
    };
    for (unsigned guard = 0;; ++guard) {
        if (overflow || !is_chain_block(m, mcb) || guard == chain_guard)
            return code::broken_chain;
        const bool last = m.read8(mcb, platform::mcb_offset::signature) == 'Z';
        if (is_system_block(m, mcb)) {
            if (!close(uint16_t(mcb - 1))) return code::no_memory;
        } else if (!open) {
            open = region{mcb};
        }
        if (last) {
            if (!close(uint16_t(mcb + m.read16(mcb, platform::mcb_offset::size))))
                return code::no_memory;
            return code::done;
        }
        mcb = next_mcb(m, mcb, overflow);
    }
}

// Decimal digits at `pos` into `value`; false for none, or more than 32
// bits hold.
bool read_decimal(std::string_view text, size_t& pos, uint32_t& value) {
    const size_t start = pos;
    uint64_t v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        v = v * 10 + uint64_t(text[pos++] - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    value = uint32_t(v);
    return pos > start;
}

// /L:region[,size][;region[,size]...]: the regions the program may use
// besides conventional memory, each with the least free block it needs.
int apply_region_list(shell_state& sh, load_request& r, std::string_view list) {
    sh.release_context_on_exec = 0;
    for (size_t n = 1; n < r.regions.size(); ++n) r.regions[n].used = false;
    bool first_accepted = true;
    size_t pos = 0;
    for (;;) {
        uint32_t number = 0;
        if (!read_decimal(list, pos, number)) return code::syntax;
        uint16_t minimum = no_minimum;
        if (pos < list.size() && list[pos] == ',') {
            uint32_t bytes = 0;
            ++pos;
            if (!read_decimal(list, pos, bytes)) return code::syntax;
            minimum = uint16_t(std::min<uint64_t>((uint64_t(bytes) + 15) / 16, largest_minimum));
        }
        if (number >= r.regions.size()) {
            print_message(sh, region_ignored, {number});
        } else {
            r.regions[number].used = true;
            r.regions[number].minimum = minimum;
            if (first_accepted && number == 0) r.high_first = false;
            first_accepted = false;
        }
        if (pos == list.size()) return code::done;
        if (list[pos] != ';') return code::syntax;
        ++pos;
    }
}

int parse_arguments(shell_state& sh, load_request& r, std::string_view args) {
    option_callback options = [&](std::string& name, char letter, int sign,
                                  const std::optional<std::string>& value) {
        if (!r.loadfix_mode && letter == 'S')
            return set_boolean_option(sh, name, sign, value, r.shrink_block, true);
        if (!r.loadfix_mode && letter == 'L')
            return set_string_option(sh, name, value, r.region_list);
        print_error(sh, bad_option, {name});
        return option_result::error;
    };
    size_t pos = 0;
    const int scanned = scan_leading_options(sh, args, pos, options);
    if (scanned != option_result::accepted && scanned != option_result::not_an_option)
        return code::reported;
    if (r.region_list) {
        if (int c = apply_region_list(sh, r, *r.region_list); c != code::done) return c;
    }
    pos = skip_delimiters(args, pos);
    if (pos >= args.size()) return code::syntax;
    if (r.shrink_block && !r.region_list) return code::syntax;
    const size_t end = word_end(sh, args, pos);
    r.program = copy_unquoted(args, pos, end);
    r.program_args = std::string(args.substr(std::min(skip_delimiters(args, end), args.size())));
    return r.program.empty() ? code::syntax : code::done;
}

// LOADFIX: every free block below 64 KB is held, grown up to the line.
int occupy_low_memory(shell_state& sh, load_request& r) {
    platform::memory& m = sh.mem();
    const uint16_t previous = m.get_strategy();
    m.set_strategy(platform::strategy::first_fit);
    int result = code::done;
    for (;;) {
        const auto block = m.allocate(1);
        if (!block.ok()) break;
        if (block.value >= low_memory_end || r.held.size() == block_limit) {
            m.free(block.value);
            if (block.value < low_memory_end) result = code::no_memory;
            break;
        }
        m.resize(block.value, uint16_t(low_memory_end - block.value));
        r.held.push_back(block.value);
    }
    m.set_strategy(previous);
    return result;
}

// LOADHIGH: in the regions the program may not use every free block is
// held; in those it may use, the blocks too small for its minimum are
// held (with /S, every block but the first large enough, which is cut to
// the minimum); the rest is left free for it.
int arrange_upper_memory(shell_state& sh, load_request& r) {
    platform::memory& m = sh.mem();
    m.set_umb_link(true);
    m.set_strategy(platform::strategy::first_fit);
    std::vector<uint16_t> free_for_program;
    // A request nobody can meet joins the free neighbours first.
    m.allocate(0xFFFF);
    auto keep = [&](std::vector<uint16_t>& list, uint16_t segment) {
        if (list.size() == block_limit) return false;
        list.push_back(segment);
        return true;
    };
    int result = code::done;
    for (const region& reg : r.regions) {
        const size_t held_before = r.held.size();
        bool found = false;
        uint16_t mcb = reg.first;
        bool overflow = false;
        for (unsigned guard = 0; result == code::done; ++guard) {
            if (overflow || !is_chain_block(m, mcb) || guard == chain_guard) {
                result = code::broken_chain;
                break;
            }
            if (mcb >= reg.last) break;
            const bool last = m.read8(mcb, platform::mcb_offset::signature) == 'Z';
            if (m.read16(mcb, platform::mcb_offset::owner) == platform::mcb_owner_free) {
                const uint16_t size = m.read16(mcb, platform::mcb_offset::size);
                const auto block = m.allocate(size);
                if (!block.ok() || block.value != mcb + 1) {
                    if (block.ok()) m.free(block.value);
                    result = code::broken_chain;
                    break;
                }
                bool kept = true;
                if (!reg.used) {
                    kept = keep(r.held, block.value);
                } else if (reg.minimum == no_minimum) {
                    kept = keep(free_for_program, block.value);
                } else if (!r.shrink_block) {
                    if (found) {
                        kept = keep(free_for_program, block.value);
                    } else if (size < reg.minimum) {
                        kept = keep(r.held, block.value);
                    } else {
                        // This region will do: what was held in it is the
                        // program's too.
                        while (kept && r.held.size() > held_before) {
                            kept = keep(free_for_program, r.held.back());
                            r.held.pop_back();
                        }
                        kept = kept && keep(free_for_program, block.value);
                        found = true;
                    }
                } else if (!found && size >= reg.minimum) {
                    m.resize(block.value, reg.minimum);
                    kept = keep(free_for_program, block.value);
                    found = true;
                } else {
                    kept = keep(r.held, block.value);
                }
                if (!kept) {
                    m.free(block.value);
                    result = code::no_memory;
                    break;
                }
            }
            // The chain's last block ends the walk after it has been looked
            // at, so the last region's only block is held like any other.
            if (last) break;
            mcb = next_mcb(m, mcb, overflow);
        }
        if (result != code::done) break;
    }
    for (uint16_t segment : free_for_program) m.free(segment);
    if (result == code::done)
        m.set_strategy(r.high_first ? platform::strategy::upper_first
                                    : platform::strategy::first_fit);
    return result;
}

int load_in_place(shell_state& sh, load_request& r, std::string_view args) {
    platform::memory& m = sh.mem();
    // Where the shell's code lies low (or above conventional memory), its
    // own set-aside and swap run once under last fit, so that it comes back
    // at the top, out of the program's way.
    const uint16_t code_segment = shell_code_segment(sh);
    if (code_segment < 0x2000 || code_segment >= platform::memory::conventional_end) {
        m.set_strategy(platform::strategy::last_fit);
        start_program(sh, std::string(no_program), "", 0);
    }
    if (int c = discover_regions(sh, r); c != code::done) return c;
    if (int c = parse_arguments(sh, r, args); c != code::done) return c;
    const std::optional<std::string> found = find_program(sh, r.program);
    if (!found) return code::not_found;
    const int arranged = r.loadfix_mode ? occupy_low_memory(sh, r) : arrange_upper_memory(sh, r);
    if (arranged != code::done) return arranged;
    const uint16_t result = start_program(sh, *found, r.program_args, 0);
    record_exit_code(sh, result);
    return result;
}

int load_program(shell_state& sh, std::string& args, bool loadfix) {
    platform::memory& m = sh.mem();
    const bool link = m.get_umb_link();
    const uint16_t strategy = m.get_strategy();
    const int release_context = sh.release_context_on_exec;
    // (Before its memory is arranged for the program.)
    give_answer_letters(sh);
    load_request r;
    r.loadfix_mode = loadfix;
    r.regions.reserve(region_limit);
    r.held.reserve(block_limit);

    const int result = load_in_place(sh, r, args);

    for (uint16_t segment : r.held) m.free(segment);
    if (m.has_upper_memory()) m.set_umb_link(link);
    m.set_strategy(strategy);
    sh.release_context_on_exec = release_context;
    switch (result) {
        case code::done:
        case code::reported:
            break;
        case code::not_found:
            print_error(sh, no_such_file);
            break;
        case code::broken_chain:
            print_error(sh, broken_chain);
            break;
        case code::no_memory:
            print_error(sh, out_of_memory);
            break;
        case code::syntax:
            print_error(sh, syntax_error);
            break;
        default:
            print_error(sh, unknown_error, {result});
            break;
    }
    return result;
}

}  // namespace

int loadhigh_command(shell_state& sh, std::string& args) {
    return load_program(sh, args, false);
}

int loadfix_command(shell_state& sh, std::string& args) {
    return load_program(sh, args, true);
}

}  // namespace shell
