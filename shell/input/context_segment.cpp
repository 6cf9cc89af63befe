/*
 * Stores aliases, history, the directory stack and the last directory as entries of one DOS memory
 * block, with byte counts and item numbers beside it in sh.context_kinds. New text goes in through
 * context_set, which evicts old items for room; context_add_item and context_push put the
 * numbering on top. context_create has to run first, as nothing can be stored without a segment.
 * Between context_detach and context_reattach the contents lie on the heap and context_segment is
 * 0.
 */
#include "shell/input/context_segment.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "shell/input/directory_change.h"
#include "shell/messages/formatter.h"
#include "shell/state/environment.h"
#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr message_id allocation_failed = 18;
constexpr message_id items_listed = 74;
constexpr message_id alias_memory_full = 83;
constexpr message_id context_too_big = 89;
constexpr message_id status_not_written = 90;
constexpr uint32_t largest_block = 0xFFF3;
constexpr int abort_no_block = 4;
constexpr int abort_no_status = 5;
// The status entries, written in this order.
constexpr std::array<uint8_t, 4> status_tags = {context_tag::batch_nesting, context_tag::aliases,
                                                context_tag::history, context_tag::directory_stack};

context_kind& kind(shell_state& sh, uint8_t tag) {
    return sh.context_kinds[tag < context_tag_count ? tag : 0];
}

std::string item_name(uint8_t tag, uint16_t number) {
    return format_to_text("%c%04x", {char(tag), unsigned(number)});
}

// An item is the tag, four digits and '=', so '=' stands at index 5. The status entries
// context_create writes are four bytes long, too short to match, and so survive a clear.
bool is_item_of(std::string_view entry, uint8_t tag) {
    return entry.size() >= 6 && uint8_t(entry[0]) == tag && entry[5] == '=';
}

void take_off_used(context_kind& k, uint32_t bytes) {
    k.used = bytes >= k.used ? 0 : uint16_t(k.used - bytes);
}

// Removes the entry `name` of the block with its size taken off the tag's
// count; false when there is none.
bool remove_entry(shell_state& sh, uint8_t tag, std::string_view name) {
    int at = env_find(sh, sh.context_segment, name);
    if (at < 0) return false;
    uint16_t length = env_entry_length(sh, sh.context_segment, uint16_t(at));
    env_remove(sh, sh.context_segment, uint16_t(at));
    take_off_used(kind(sh, tag), length);
    return true;
}

// The kind that gives up its oldest item for room: the history or the
// directory stack, whichever is further above its limit (the history on
// equal terms); none when neither is above its limit with an item to give.
std::optional<uint8_t> eviction_candidate(shell_state& sh) {
    auto ratio = [&](uint8_t tag) -> std::optional<uint32_t> {
        const context_kind& k = kind(sh, tag);
        if (k.used <= k.limit || context_item_count(sh, tag) == 0 || k.limit == 0)
            return std::nullopt;
        // The ratio is in 65536ths of the limit: 300 bytes used of 200 gives 98304, or 1.5. The
        // largest product, 65535 * 65536, still fits in 32 bits.
        return uint32_t(uint32_t(k.used) * 65536u / k.limit);
    };
    auto history = ratio(context_tag::history);
    auto stack = ratio(context_tag::directory_stack);
    if (history && (!stack || *history >= *stack)) return context_tag::history;
    if (stack) return context_tag::directory_stack;
    return std::nullopt;
}

bool evict_one(shell_state& sh) {
    auto tag = eviction_candidate(sh);
    if (!tag) return false;
    context_kind& k = kind(sh, *tag);
    // base is the number just below the oldest item: base 3 and newest 7 mean items 4 to 7, and 4
    // goes. It moves even if that number has no entry, so the loop in context_set steps over gaps
    // and comes to an end.
    ++k.base;
    remove_entry(sh, *tag, item_name(*tag, k.base));
    return true;
}

// Tries the configured strategy first, unless only low memory is allowed or it is last fit
// already, then falls back to last fit. Returns 0 when no attempt succeeds.
uint16_t allocate_block(shell_state& sh, uint16_t paragraphs) {
    platform::memory& m = sh.mem();
    const uint16_t previous_strategy = m.get_strategy();
    const bool previous_link = m.get_umb_link();
    auto attempt = [&](uint16_t strategy) -> uint16_t {
        const bool upper =
            strategy & (platform::strategy::upper_only | platform::strategy::upper_first);
        if (upper) m.set_umb_link(true);
        m.set_strategy(strategy);
        auto r = m.allocate(paragraphs);
        // Strategy and link are DOS-wide settings, so both are put back before the result is
        // looked at, on failure too.
        m.set_strategy(previous_strategy);
        m.set_umb_link(previous_link);
        return r.ok() ? r.value : 0;
    };
    uint16_t segment = 0;
    if (!sh.low_memory_only && sh.context_strategy != platform::strategy::last_fit)
        segment = attempt(sh.context_strategy);
    if (!segment) segment = attempt(platform::strategy::last_fit);
    // A memory control block is the paragraph below its block. Copying the eight name bytes from
    // the one below the PSP gives the new block the same owner name.
    if (segment && sh.psp) {
        std::array<uint8_t, 8> name{};
        m.copy_out(uint16_t(sh.psp - 1), platform::mcb_offset::name, name);
        m.copy_in(uint16_t(segment - 1), platform::mcb_offset::name, name);
    }
    return segment;
}

// Rounds up to whole paragraphs: the cap of 65523 bytes becomes 4096 paragraphs, exactly the 64 KB
// a 16-bit offset can reach.
uint16_t context_paragraphs(shell_state& sh) {
    uint32_t size = std::min(context_wanted_size(sh), largest_block);
    return uint16_t((size + 15) / 16);
}

}  // namespace

uint32_t context_wanted_size(const shell_state& sh) {
    const auto& k = sh.context_kinds;
    return 99u * k[context_tag::batch_nesting].limit + 267u + k[context_tag::aliases].limit +
           k[context_tag::history].limit + k[context_tag::directory_stack].limit;
}

void context_create(shell_state& sh) {
    const uint32_t wanted = context_wanted_size(sh);
    if (wanted > largest_block) print_message(sh, context_too_big, {wanted, largest_block});
    const uint16_t segment = allocate_block(sh, context_paragraphs(sh));
    if (!segment) {
        print_error(sh, allocation_failed);
        throw shell_abort{abort_no_block};
    }
    // A zero first byte ends the list, so this makes the block empty. It must come before
    // context_set, which searches the block for the name.
    sh.mem().write32(segment, 0, 0);
    sh.context_segment = segment;
    for (uint8_t tag : status_tags) {
        // 0x8001 sets a bit in each of the two bytes, so neither can be zero and end the entry's
        // text early: a limit of 0x0200 becomes 0x8201, stored as 01 82.
        const uint16_t status = uint16_t(kind(sh, tag).limit | 0x8001);
        const char value[2] = {char(status & 0xFF), char(status >> 8)};
        if (context_set(sh, tag, std::string(1, char(tag)), std::string_view(value, 2)) != 0) {
            print_error(sh, status_not_written);
            throw shell_abort{abort_no_status};
        }
    }
}

int context_set(shell_state& sh, uint8_t tag, std::string_view name,
                std::optional<std::string_view> value) {
    const uint16_t segment = sh.context_segment;
    if (!segment) return context_status::failed;
    // need is the growth of the block: name, '=', value and closing zero, less the entry replaced.
    // LS=DIR takes 7 bytes and LS=DIR /W takes 10, so that change needs 3. Zero or less skips the
    // room checks.
    int32_t need = value ? int32_t(name.size() + value->size() + 2) : 0;
    if (int at = env_find(sh, segment, name); at >= 0)
        need -= env_entry_length(sh, segment, uint16_t(at));
    context_kind& k = kind(sh, tag);
    if (need > 0) {
        // Only aliases are held to their limit here. History and directory stack may outgrow
        // theirs while the block has room, and are then the ones to give up items.
        if (tag == context_tag::aliases && int32_t(k.limit) - int32_t(k.used) < need) {
            print_error(sh, alias_memory_full);
            return context_status::no_room;
        }
        while (env_free_bytes(sh, segment) < need)
            if (!evict_one(sh)) return context_status::no_room;
    }
    switch (env_change(sh, segment, name, value)) {
        case 0:
            return context_status::no_room;
        case 1:
        case 2:
        case 3:
            if (need >= 0)
                k.used = uint16_t(std::min<int32_t>(0xFFFF, k.used + need));
            else
                take_off_used(k, uint32_t(-need));
            return context_status::done;
        default:
            return context_status::failed;
    }
}

// The numbers move only after the text is stored, so a refused item leaves newest alone and the
// next push tries the same number.
int context_add_item(shell_state& sh, uint8_t tag, uint16_t number, std::string_view value) {
    int r = context_set(sh, tag, item_name(tag, number), value);
    if (r != context_status::done) return r;
    context_kind& k = kind(sh, tag);
    if (number < k.base) k.base = number;
    if (number > k.newest) k.newest = number;
    return r;
}

int context_get_item(shell_state& sh, bool remove, uint8_t tag, uint16_t number,
                     std::string* value) {
    const std::string name = item_name(tag, number);
    auto text = env_copy_value(sh, sh.context_segment, name);
    if (!text) return 1;
    if (value) *value = std::move(*text);
    if (remove) remove_entry(sh, tag, name);
    return 0;
}

uint16_t context_item_count(const shell_state& sh, uint8_t tag) {
    const context_kind& k = sh.context_kinds[tag < context_tag_count ? tag : 0];
    return k.newest > k.base ? uint16_t(k.newest - k.base) : 0;
}

uint16_t context_alias_count(shell_state& sh) {
    uint16_t count = 0;
    env_for_each(sh, sh.context_segment, [&](uint16_t segment, uint16_t offset) {
        if (sh.mem().read8(segment, offset) > ' ') ++count;
        return 0;
    });
    return sh.context_segment ? count : 0;
}

int context_push(shell_state& sh, uint8_t tag, std::string_view value) {
    if (!sh.context_segment) return context_status::failed;
    // Pushes only raise newest, so after many evictions it can reach 65535 with few items left;
    // renumbering from 1 frees the numbers at the top.
    if (kind(sh, tag).newest == 0xFFFF) context_renumber(sh, tag);
    if (kind(sh, tag).newest == 0xFFFF) return context_status::numbers_used_up;
    return context_add_item(sh, tag, uint16_t(kind(sh, tag).newest + 1), value) ==
                   context_status::done
               ? context_status::done
               : context_status::no_room;
}

std::optional<std::string> context_pop(shell_state& sh, uint8_t tag) {
    context_kind& k = kind(sh, tag);
    // Numbers without an entry are stepped over. When none is left, the clear sets the numbers
    // back to 0.
    while (k.newest > k.base) {
        const uint16_t number = k.newest--;
        std::string value;
        if (context_get_item(sh, true, tag, number, &value) == 0) return value;
    }
    context_clear_tag(sh, tag);
    return std::nullopt;
}

void context_clear_tag(shell_state& sh, uint8_t tag) {
    context_kind& k = kind(sh, tag);
    k.used = k.base = k.newest = 0;
    const uint16_t segment = sh.context_segment;
    if (!segment) return;
    for (uint16_t offset = 0; sh.mem().read8(segment, offset) != 0;) {
        // After a removal the next entry stands at the same offset, so the offset moves on only
        // past entries that stay.
        if (is_item_of(env_entry_text(sh, segment, offset), tag))
            env_remove(sh, segment, offset);
        else
            offset = uint16_t(offset + env_entry_length(sh, segment, offset));
    }
}

// Gives the items the numbers 1, 2, 3 and so on in the order they stand in the block. Only the
// four digits are overwritten, so no entry changes its length or place and the bytes used stay the
// same.
void context_renumber(shell_state& sh, uint8_t tag) {
    context_kind& k = kind(sh, tag);
    k.base = k.newest = 0;
    env_for_each(sh, sh.context_segment, [&](uint16_t segment, uint16_t offset) {
        if (!is_item_of(env_entry_text(sh, segment, offset), tag)) return 0;
        const std::string digits = format_to_text("%04x", {unsigned(++k.newest)});
        sh.mem().copy_in(segment, uint16_t(offset + 1),
                         std::span(reinterpret_cast<const uint8_t*>(digits.data()), 4));
        return 0;
    });
}

int context_list_tag(shell_state& sh, uint8_t tag, message_id empty) {
    unsigned listed = 0;
    env_for_each(sh, sh.context_segment, [&](uint16_t segment, uint16_t offset) {
        std::string entry = env_entry_text(sh, segment, offset);
        if (!is_item_of(entry, tag)) return 0;
        print_formatted(sh, 1, "%Fs\n", {std::string_view(entry).substr(1)});
        ++listed;
        return 0;
    });
    if (listed)
        print_message(sh, items_listed, {listed});
    else
        print_message(sh, empty);
    return 0;
}

std::optional<std::string> history_get(shell_state& sh, int index, size_t size) {
    if (!sh.context_segment || size == 0) return std::nullopt;
    const context_kind& k = kind(sh, context_tag::history);
    // With newest at 12, index -1 gives 12 and -3 gives 10. Index 0 gives 13, a number not yet
    // handed out, so the lookup finds nothing.
    int32_t number = index > 0 ? index : int32_t(k.newest) + 1 + index;
    if (index < 0 && number <= int32_t(k.base)) return std::nullopt;
    if (number <= 0 || number > 0xFFFF) return std::nullopt;
    std::string line;
    if (context_get_item(sh, false, context_tag::history, uint16_t(number), &line) != 0)
        return std::nullopt;
    if (line.size() > size - 1) line.resize(size - 1);
    return line;
}

void history_add(shell_state& sh, std::string_view line) {
    if (!sh.context_segment) return;
    context_push(sh, context_tag::history, line);
}

std::optional<std::string> last_directory_get(shell_state& sh) {
    std::string directory;
    if (context_get_item(sh, false, context_tag::last_directory, 1, &directory) != 0)
        return std::nullopt;
    return directory;
}

int last_directory_save(shell_state& sh) {
    const auto directory = current_drive_directory(sh);
    if (!directory) return 1;
    return context_add_item(sh, context_tag::last_directory, 1, *directory);
}

// The size is taken and the bytes are copied before the block is freed, since DOS may hand the
// memory to the next program.
void context_detach(shell_state& sh) {
    const uint16_t segment = sh.context_segment;
    if (!segment) return;
    sh.context_heap_copy.resize(env_block_size(sh, segment));
    sh.mem().copy_out(segment, 0, sh.context_heap_copy);
    sh.mem().free(segment);
    sh.context_segment = 0;
}

// With an empty copy there is nothing to put back. On failure the copy is dropped before the
// throw, so a further call returns at once.
void context_reattach(shell_state& sh) {
    if (sh.context_heap_copy.empty()) return;
    const uint16_t segment = allocate_block(sh, context_paragraphs(sh));
    if (!segment) {
        sh.context_heap_copy.clear();
        print_error(sh, allocation_failed);
        throw shell_abort{abort_no_block};
    }
    const size_t size = std::min<size_t>(sh.context_heap_copy.size(), env_block_size(sh, segment));
    sh.mem().copy_in(segment, 0, std::span(sh.context_heap_copy).first(size));
    sh.context_heap_copy.clear();
    sh.context_heap_copy.shrink_to_fit();
    sh.context_segment = segment;
}

}  // namespace shell
