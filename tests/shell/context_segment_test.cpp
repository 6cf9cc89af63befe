/*
 * Checks the DOS memory block where the shell keeps history, directory stack and aliases as
 * NUL-ended entries, along with the MEMORY report and the history file. The context tests call
 * context_create before storing anything, because while the segment is 0 there is no block to hold
 * it. They then compare two views that must agree: entries read back from the block and the
 * counters in context_kinds. The saved-history tests type keys into a running shell and compare
 * the file it writes.
 */
#include "shell/input/context_segment.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/input/context_commands.h"
#include "shell/messages/catalogue.h"
#include "shell/state/environment.h"
#include "shell_fixture.h"

namespace {

using shell::context_tag::aliases;
using shell::context_tag::directory_stack;
using shell::context_tag::history;
using shell_test::shell_machine;

std::vector<std::string> entries(shell::shell_state& sh) {
    std::vector<std::string> all;
    shell::env_for_each(sh, sh.context_segment, [&](uint16_t seg, uint16_t off) {
        all.push_back(shell::env_entry_text(sh, seg, off));
        return 0;
    });
    return all;
}

// Every byte the tag table counts is in the block, entry by entry.
void expect_accounting_matches_block(shell::shell_state& sh) {
    std::array<uint32_t, shell::context_tag_count> counted{};
    for (const std::string& entry : entries(sh)) {
        const uint8_t first = uint8_t(entry[0]);
        // An alias entry starts with its name and not with a tag byte, so a first byte outside the
        // table counts as an alias. The one added is the closing NUL: "LL=DIR /W" has 9 characters
        // and adds 10.
        counted[first < shell::context_tag_count ? first : aliases] += uint32_t(entry.size() + 1);
    }
    for (uint8_t tag : {history, directory_stack, aliases})
        EXPECT_EQ(sh.context_kinds[tag].used, counted[tag]) << "tag " << int(tag);
}

TEST(context_segment, is_created_in_upper_memory_with_its_status_entries) {
    shell_machine m;
    auto& sh = m.loaded();
    shell::context_create(sh);
    EXPECT_GE(sh.context_segment, platform::memory::upper_start);
    EXPECT_EQ(shell::env_block_size(sh, sh.context_segment), 2304);  // 2298 in paragraphs
    EXPECT_EQ(entries(sh), (std::vector<std::string>{"\x04=\x05\x80", "\x07=\x01\x84",
                                                     "\x02=\x01\x81", "\x03=\x01\x81"}));
    // A status entry is a tag, an equals sign, two value bytes and a NUL: the 5 bytes a kind is
    // charged before it holds anything.
    for (uint8_t tag : {history, directory_stack, aliases})
        EXPECT_EQ(sh.context_kinds[tag].used, 5);
}

TEST(context_segment, with_low_it_stays_in_conventional_memory_and_the_strategy_is_kept) {
    shell_machine m;
    auto& sh = m.loaded();
    sh.low_memory_only = 1;
    // The strategy belongs to DOS as a whole, so context_create must put back what it found. Best
    // fit is not the DOS default, so merely resetting to the default would show.
    sh.mem().set_strategy(platform::strategy::best_fit);
    shell::context_create(sh);
    EXPECT_LT(sh.context_segment, platform::memory::conventional_end);
    EXPECT_EQ(sh.mem().get_strategy(), platform::strategy::best_fit);
    EXPECT_FALSE(sh.mem().get_umb_link());
}

TEST(context_segment, no_memory_for_it_ends_the_shell_with_message_18) {
    shell_machine m;
    auto& sh = m.loaded();
    // A size above the cap, and no memory at all: every free paragraph is
    // taken, once the catalogue is in.
    shell::load_catalogue(sh);
    sh.context_kinds[history].limit = 0xFFF0;
    sh.context_kinds[aliases].limit = 0xFFF0;
    for (;;) {
        // No block can have 0xFFFF paragraphs, so this request fails and reports the size of the
        // largest free block, which the next call takes. Zero means nothing is left.
        auto largest = sh.mem().allocate(0xFFFF);
        if (largest.value == 0) break;
        sh.mem().allocate(largest.value);
    }
    // With the link on, DOS also allocates from upper memory, so the second pass takes what the
    // first could not reach.
    sh.mem().set_umb_link(true);
    for (;;) {
        auto largest = sh.mem().allocate(0xFFFF);
        if (largest.value == 0) break;
        sh.mem().allocate(largest.value);
    }
    sh.mem().set_umb_link(false);
    try {
        shell::context_create(sh);
        FAIL() << "the shell went on without its context segment";
    } catch (const shell::shell_abort& abort) {
        EXPECT_EQ(abort.code, 4);
    }
    // The two limits alone give 2 * 65520 = 131040 of the 132058 bytes. The size is cut to the cap
    // with a notice on the normal output, and the failed allocation is then reported on the error
    // output.
    EXPECT_EQ(m.out(),
              "Kontekst wielkości 132058 bajtów przekracza maksymalny limit.\n"
              "Kontekst zostanie pomniejszony do 65523 bajtów.\n");
    EXPECT_EQ(m.err(), "Alokacja pamięci DOS nie powiodła się.\n");
}

TEST(context_segment, a_full_block_gives_up_the_oldest_history_lines_and_keeps_aliases) {
    shell_machine m;
    auto& sh = m.loaded();
    shell::context_create(sh);
    ASSERT_EQ(shell::context_set(sh, aliases, "LL", std::string_view("DIR /W")), 0);
    // From number 100 on a line has 17 + 3 + 20 = 40 characters, so 400 lines come to about 16000
    // bytes for a block of 2304, and old ones must go many times over.
    for (int i = 1; i <= 400; ++i)
        shell::history_add(sh, "echo line number " + std::to_string(i) + std::string(20, 'x'));
    EXPECT_EQ(shell::env_copy_value(sh, sh.context_segment, "LL"), "DIR /W");
    EXPECT_EQ(shell::history_get(sh, -1, 256), "echo line number 400" + std::string(20, 'x'));
    // The oldest lines went, in order: what is left runs without gaps.
    const auto& h = sh.context_kinds[history];
    EXPECT_GT(h.base, 0);
    EXPECT_EQ(h.newest, 400);
    for (int n = h.base + 1; n <= h.newest; ++n) EXPECT_TRUE(shell::history_get(sh, n, 256));
    EXPECT_FALSE(shell::history_get(sh, h.base, 256));
    EXPECT_FALSE(shell::history_get(sh, -(h.newest - h.base) - 1, 256));
    expect_accounting_matches_block(sh);
    EXPECT_LT(shell::env_free_bytes(sh, sh.context_segment), 61);
}

TEST(context_segment, the_kind_furthest_above_its_limit_gives_way) {
    shell_machine m;
    auto& sh = m.loaded();
    shell::context_create(sh);
    // The directory stack far above its limit, the history only a little.
    for (int i = 0; i < 40; ++i)
        shell::context_push(sh, directory_stack, "C:\\" + std::string(40, 'D'));
    for (int i = 0; i < 8; ++i) shell::history_add(sh, std::string(40, 'h'));
    const uint16_t history_before = shell::context_item_count(sh, history);
    const uint16_t stack_before = shell::context_item_count(sh, directory_stack);
    ASSERT_GT(sh.context_kinds[directory_stack].used, sh.context_kinds[history].used);
    // Counting just text and NUL, 40 stack items of 44 bytes and 18 lines of 41 make 1760 + 738 =
    // 2498 bytes, more than the block's 2304. So these ten lines force items out, and the stack
    // must supply them.
    for (int i = 0; i < 10; ++i) shell::history_add(sh, std::string(40, 'h'));
    EXPECT_LT(shell::context_item_count(sh, directory_stack), stack_before);
    EXPECT_EQ(shell::context_item_count(sh, history), history_before + 10);
    expect_accounting_matches_block(sh);
}

TEST(context_segment, aliases_stop_at_1024_bytes_with_message_83_while_the_block_has_room) {
    shell_machine m;
    auto& sh = m.loaded();
    shell::context_create(sh);
    int set = 0;
    for (int i = 0; i < 40; ++i) {
        // With the equals sign and NUL, A0 to A9 take 44 bytes and A10 to A21 take 45, so 22
        // aliases use 5 + 440 + 540 = 985 bytes and the next would make 1030. Stopping at the
        // first refusal leaves a single message.
        if (shell::context_set(sh, aliases, "A" + std::to_string(i), std::string(40, 'v')) != 0)
            break;
        ++set;
    }
    EXPECT_EQ(set, 22);  // 5 + 22 * 45 bytes fit in 1024, the 23rd does not
    EXPECT_EQ(m.err(), "Brak pamięci aliasów.\n");
    EXPECT_GT(shell::env_free_bytes(sh, sh.context_segment), 1000);
    // Replacing by a shorter value and removing give the bytes back.
    EXPECT_EQ(shell::context_set(sh, aliases, "A0", std::string_view("x")), 0);
    EXPECT_EQ(shell::context_set(sh, aliases, "A1", std::nullopt), 0);
    expect_accounting_matches_block(sh);
    EXPECT_EQ(shell::context_alias_count(sh), 21);
}

TEST(context_segment, push_pop_and_renumbering_at_the_last_number) {
    shell_machine m;
    auto& sh = m.loaded();
    shell::context_create(sh);
    EXPECT_EQ(shell::context_add_item(sh, directory_stack, 0xFFFE, "old"), 0);
    EXPECT_EQ(shell::context_add_item(sh, directory_stack, 0xFFFF, "new"), 0);
    sh.context_kinds[directory_stack].base = 0xFFFD;
    // 0xFFFF is the last number 16 bits can hold, so this push renumbers the items from 1: "old"
    // becomes 1, "new" 2 and "newest" 3. The pops show that their order survived.
    EXPECT_EQ(shell::context_push(sh, directory_stack, "newest"), 0);
    EXPECT_EQ(sh.context_kinds[directory_stack].newest, 3);
    EXPECT_EQ(shell::context_pop(sh, directory_stack), "newest");
    EXPECT_EQ(shell::context_pop(sh, directory_stack), "new");
    EXPECT_EQ(shell::context_pop(sh, directory_stack), "old");
    EXPECT_EQ(shell::context_pop(sh, directory_stack), std::nullopt);
    EXPECT_EQ(sh.context_kinds[directory_stack].used, 0);  // cleared with the status entry left
    // Three status entries of 5 bytes each stand before this one, hence offset 15.
    EXPECT_EQ(shell::env_find(sh, sh.context_segment, "\x03"), 15);
}

TEST(context_segment, history_indices_count_back_from_the_newest) {
    shell_machine m;
    auto& sh = m.loaded();
    EXPECT_FALSE(shell::history_get(sh, -1, 256));  // no block: nothing
    // Without a block the line is dropped, not kept for later: after context_create, -3 is "one"
    // and -4 gives nothing.
    shell::history_add(sh, "lost");
    shell::context_create(sh);
    for (const char* line : {"one", "two", "three"}) shell::history_add(sh, line);
    EXPECT_EQ(shell::history_get(sh, -1, 256), "three");
    EXPECT_EQ(shell::history_get(sh, -3, 256), "one");
    EXPECT_FALSE(shell::history_get(sh, -4, 256));
    EXPECT_FALSE(shell::history_get(sh, 0, 256));
    // A positive index is the line's own number, counted from 1; 0 names no line.
    EXPECT_EQ(shell::history_get(sh, 2, 256), "two");
    EXPECT_EQ(shell::history_get(sh, -1, 3), "th");  // size - 1 characters
}

TEST(context_segment, detach_frees_the_block_and_reattach_brings_every_entry_back) {
    shell_machine m;
    auto& sh = m.loaded();
    shell::context_create(sh);
    shell::context_set(sh, aliases, "LL", std::string_view("DIR /W"));
    shell::history_add(sh, "echo x");
    const std::vector<std::string> before = entries(sh);
    const uint16_t segment = sh.context_segment;
    shell::context_detach(sh);
    EXPECT_EQ(sh.context_segment, 0);
    // DOS keeps a block's MCB in the paragraph before it, hence segment - 1. The segment was saved
    // because context_detach clears it.
    EXPECT_EQ(sh.mem().read16(uint16_t(segment - 1), platform::mcb_offset::owner),
              platform::mcb_owner_free);
    EXPECT_FALSE(shell::history_get(sh, -1, 256));
    shell::context_reattach(sh);
    EXPECT_NE(sh.context_segment, 0);
    EXPECT_EQ(entries(sh), before);
    EXPECT_EQ(shell::history_get(sh, -1, 256), "echo x");
}

// Conventional memory as MEMORY reports it: free bytes and the largest block.
struct conventional_report {
    long free = -1, largest = -1;
};

conventional_report reported_conventional(shell_machine& m) {
    m.clear_output();
    std::string none;
    shell::memory_command(m.state(), none);
    const std::string out = m.out();
    conventional_report r;
    const size_t line = out.find("Pamięć konwencjonalna");
    const size_t free_at = out.find("wolnych", line);
    const size_t largest_at = out.find("blok:", line);
    if (line == std::string::npos || free_at == std::string::npos ||
        largest_at == std::string::npos)
        return r;
    r.free = std::stol(out.substr(free_at + 8));
    r.largest = std::stol(out.substr(largest_at + 5));
    return r;
}

TEST(memory_command, follows_the_mcb_chain) {
    shell_machine m;
    auto& sh = m.loaded();
    shell::context_create(sh);
    const conventional_report before = reported_conventional(m);
    ASSERT_GT(before.free, 0);
    // Sizes are in paragraphs: 0x100 is 0x1000 bytes and 0x80 is 0x800. Each block also costs a
    // 16-byte MCB, so free memory falls by 4096 + 2048 + 32 = 6176 bytes.
    auto first = sh.mem().allocate(0x100);
    auto second = sh.mem().allocate(0x80);
    ASSERT_TRUE(first.ok() && second.ok());
    // Each block with its MCB.
    EXPECT_EQ(reported_conventional(m).free, before.free - 0x1000 - 0x800 - 32);
    // The first block freed is a hole of its own: the second one still parts it from the rest.
    sh.mem().free(first.value);
    const conventional_report holed = reported_conventional(m);
    // The freed block's MCB still stands, so its 0x1000 bytes return but both headers stay missing
    // from the total.
    EXPECT_EQ(holed.free, before.free - 0x800 - 32);
    EXPECT_EQ(holed.largest, before.largest - 0x1800 - 32);
    // Both freed, the three free blocks are one to DOS, MCBs between them included:
    // everything is back, and the largest block is what DOS would give.
    sh.mem().free(second.value);
    const conventional_report after = reported_conventional(m);
    EXPECT_EQ(after.free, before.free);
    EXPECT_EQ(after.largest, before.largest);
    EXPECT_EQ(after.largest, long(sh.mem().allocate(0xFFFF).value) * 16);
}

TEST(memory_command, with_the_arena_report_off_shows_the_shells_blocks_only) {
    shell_test::machine_options options;
    options.memory_arena_report = false;
    shell_machine m(options);
    auto& sh = m.loaded();
    shell::context_create(sh);
    std::string none;
    shell::memory_command(sh, none);
    EXPECT_NE(m.out().find("Swapinfo"), std::string::npos);
    EXPECT_EQ(m.out().find("Pamięć"), std::string::npos);
}

}  // namespace

namespace {

TEST(saved_history, is_loaded_at_start_and_gets_the_new_lines_at_exit) {
    shell_test::temp_folder home;
    const auto file = home.path() / "history";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // shell reads it. The line of control characters is not loaded: "rem older" gets number 2, and
    // the file written later lacks that line.
    std::ofstream(file) << "echo old\n" << std::string("\x01\x02\n", 3) << "rem older\n";
    shell_test::machine_options options;
    options.tail = " /K rem";
    options.history_file = file.string();
    shell_machine m(options);
    m.type("history\r");
    m.run();
    EXPECT_NE(m.out().find("0001=echo old\n0002=rem older\n0003=history\n"), std::string::npos)
        << m.out();
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "echo old\nrem older\nhistory\n");
}

// Keys that note what a file holds when they run out: the shell has not
// seen the end of its input yet, as a session whose terminal is closed never does.
class keys_watching_a_file : public platform::headless_backend {
  public:
    explicit keys_watching_a_file(std::filesystem::path file) : file_(std::move(file)) {}
    std::optional<uint16_t> read_key(const platform::code_page& cp) override {
        auto k = headless_backend::read_key(cp);
        // No key means the typed input is used up. The file is read before the shell learns of it,
        // so nothing written on leaving can be in the text.
        if (!k) {
            std::ifstream in(file_);
            held_at_the_end = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return k;
    }
    std::string held_at_the_end;

  private:
    std::filesystem::path file_;
};

TEST(saved_history, holds_each_line_as_soon_as_it_is_entered) {
    shell_test::temp_folder home;
    const auto file = home.path() / "history";
    std::ofstream(file) << "echo old\n";
    shell_test::machine_options options;
    options.tail = " /K rem";
    options.history_file = file.string();
    auto keys = std::make_unique<keys_watching_a_file>(file);
    // The reference is taken before ownership moves into the machine, and is good as long as the
    // machine keeps the object.
    keys_watching_a_file& watching = *keys;
    shell_machine m(options, std::move(keys));
    m.type("rem one\rrem two\r");
    m.run();
    EXPECT_EQ(watching.held_at_the_end, "echo old\nrem one\nrem two\n");
    EXPECT_EQ(m.err(), "");
}

TEST(saved_history, an_unreadable_file_is_said_once_and_left_as_it_is) {
    shell_test::temp_folder home;
    shell_test::machine_options options;
    options.tail = " /K rem";
    // A folder cannot be read or written as a file, so loading and saving both fail, each with its
    // own message.
    options.history_file = home.path().string();  // a folder
    shell_machine m(options);
    m.type("echo x\r");
    m.run();
    EXPECT_EQ(m.err(),
              "Plik historii (BRANNIX_HISTORY) nie mógł zostać odczytany.\n"
              "Plik historii (BRANNIX_HISTORY) nie mógł zostać zapisany.\n");
    EXPECT_TRUE(std::filesystem::is_directory(home.path()));
}

}  // namespace
