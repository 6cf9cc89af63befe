/*
 * Runs the shell's environment functions against a block in the machine's memory and checks the
 * entries, return codes and messages they leave. Tests that need a block of their own call
 * make_environment, which hooks it into the shell's PSP; from then on segment 0 in a call stands
 * for that block. Lookups work from a kept index of names, which has to agree with the block after
 * each edit and must be dropped when the bytes are written directly. To prove the agreement,
 * walk_the_block reads the same bytes independently and its answers are compared with the lookups
 * through a long run of random edits.
 */
#include "shell/state/environment.h"

#include <gtest/gtest.h>

#include <random>

#include "shell/commands/settings_commands.h"
#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;

// A fresh 64-byte block made the shell's environment.
uint16_t make_environment(shell::shell_state& sh, uint16_t size = 64) {
    // The size may be rounded up, so tests ask env_block_size for the real one. The block that the
    // PSP named before is not freed here.
    uint16_t seg = shell::env_new_block(sh, size);
    sh.mem().write16(sh.psp, platform::psp_offset::environment, seg);
    return seg;
}

// The callback's 0 lets the walk go on to the next entry. Entries come back in block order as
// whole NAME=value strings, so comparisons also check the order.
std::vector<std::string> entries(shell::shell_state& sh) {
    std::vector<std::string> all;
    shell::env_for_each(sh, 0, [&](uint16_t seg, uint16_t off) {
        all.push_back(shell::env_entry_text(sh, seg, off));
        return 0;
    });
    return all;
}

// 50 bytes round up to four paragraphs of 16, thus 64. An empty block uses three bytes, the NUL
// that ends the variables at offset 0 and the string count at offsets 1 and 2, so 64 - 3 = 61
// remain free.
TEST(environment, a_fresh_block_is_empty_and_sized_in_paragraphs) {
    shell_machine m;
    auto& sh = m.loaded();
    uint16_t seg = make_environment(sh, 50);
    EXPECT_EQ(shell::env_block_size(sh, seg), 64);
    EXPECT_EQ(shell::env_end_of_vars(sh, 0), 0);
    EXPECT_EQ(shell::env_first_free(sh, 0), 3);
    EXPECT_EQ(shell::env_free_bytes(sh, 0), 61);
}

TEST(environment, strings_area_moves_with_every_edit) {
    shell_machine m;
    auto& sh = m.loaded();
    uint16_t seg = make_environment(sh);
    // The strings area: a count of 1 and the program's path.
    sh.mem().write16(seg, 1, 1);
    const char path[] = "Z:\\COMMAND.COM";
    // sizeof takes in the closing NUL, which the string needs in the block. Offset 3 is right
    // behind the count word of a block without variables.
    sh.mem().copy_in(seg, 3, std::span(reinterpret_cast<const uint8_t*>(path), sizeof path));
    EXPECT_EQ(shell::env_set(sh, "A", "1"), 0);
    EXPECT_EQ(shell::env_set(sh, "BB", "22"), 0);
    EXPECT_EQ(shell::env_string_count(sh, 0, 0), 1);
    EXPECT_EQ(shell::env_entry_text(sh, 0, shell::env_string_at(sh, 0, 0)), path);
    // Removing the first entry pulls BB=22 down to the start, and the count and the path have to
    // follow it; the path is therefore looked up again by index, never by its earlier offset.
    EXPECT_EQ(shell::env_set(sh, "A", std::nullopt), 0);
    EXPECT_EQ(entries(sh), std::vector<std::string>{"BB=22"});
    EXPECT_EQ(shell::env_entry_text(sh, 0, shell::env_string_at(sh, 0, 0)), path);
    EXPECT_EQ(shell::env_string_at(sh, 0, 2), 0);  // beyond the count
}

TEST(environment, adding_may_fill_the_block_exactly_but_replacing_must_leave_a_byte) {
    shell_machine m;
    auto& sh = m.loaded();
    make_environment(sh, 32);  // 29 free bytes behind the empty block's four
    // "NAME=" + 22 characters + NUL = 28 bytes plus one free byte left: fits.
    EXPECT_EQ(shell::env_set(sh, "NAME", std::string(22, 'x')), 0);
    EXPECT_EQ(shell::env_free_bytes(sh, 0), 1);
    // Growing the value by exactly the free byte is refused (message 24).
    EXPECT_EQ(shell::env_set(sh, "NAME", std::string(23, 'x')), 4);
    EXPECT_EQ(m.err(),
              "Nie można ustawić zmiennej środowiskowej 'NAME'.\nPrzepełnione środowisko?\n");
    EXPECT_EQ(entries(sh), std::vector<std::string>{"NAME=" + std::string(22, 'x')});
    // An addition of exactly the free space succeeds.
    EXPECT_EQ(shell::env_set(sh, "NAME", std::nullopt), 0);
    EXPECT_EQ(shell::env_free_bytes(sh, 0), 29);
    // "N=" plus 26 characters plus the NUL is 2 + 26 + 1 = 29 bytes, all that is free. With 0
    // bytes left the next addition fails with 4, the same code as the refused replacement.
    EXPECT_EQ(shell::env_set(sh, "N", std::string(26, 'y')), 0);
    EXPECT_EQ(shell::env_free_bytes(sh, 0), 0);
    EXPECT_EQ(shell::env_set(sh, "M", "1"), 4);
}

TEST(environment, lookups_adopt_the_stored_spelling) {
    shell_machine m;
    auto& sh = m.loaded();
    make_environment(sh, 128);
    shell::env_change(sh, 0, "Path", "C:\\BIN");
    std::string name = "path";
    // env_get takes the name by reference and writes the stored spelling back into it, so a caller
    // that still needs its own spelling must keep a copy.
    const std::string* v = shell::env_get(sh, name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, "C:\\BIN");
    EXPECT_EQ(name, "Path");
    // Two spellings: a third adopts the first of them.
    shell::env_change(sh, 0, "pATH", "other");
    name = "PATH";
    v = shell::env_get(sh, name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(name, "Path");
    // Two entries of exactly the same name give nothing.
    shell::env_insert(sh, 0, shell::env_end_of_vars(sh, 0), "Path", "again");
    name = "Path";
    EXPECT_EQ(shell::env_get(sh, name), nullptr);
}

// With the flag false the name is upper-cased first, so "path" replaces the value of PATH. With it
// true the name is kept as typed, and since an edit matches the exact spelling, "path" becomes a
// second entry.
TEST(environment, set_case_rule_keeps_or_upcases_the_name) {
    shell_machine m;
    auto& sh = m.loaded();
    make_environment(sh, 128);
    std::string name = "path";
    shell::env_change(sh, 0, "PATH", "a");
    EXPECT_EQ(shell::env_set_case(sh, false, name, "x"), 0);
    EXPECT_EQ(entries(sh), std::vector<std::string>{"PATH=x"});
    name = "path";
    EXPECT_EQ(shell::env_set_case(sh, true, name, "y"), 0);
    EXPECT_EQ(entries(sh), (std::vector<std::string>{"PATH=x", "path=y"}));
    // The hex escape ends at the "n", which is no hex digit; a letter from a to f in that place
    // would be read as part of the escape.
    name = "\x86new";  // ąnew: national upper-casing of the name
    EXPECT_EQ(shell::env_set_case(sh, false, name, "1"), 0);
    EXPECT_EQ(entries(sh).back(), "\x8FNEW=1");
}

// env_get returns a pointer to a string that the shell owns in lookup_ring. Two lookups later it
// sits in slot 2, and the next lookup drops it, so a caller that needs the value longer has to
// copy it.
TEST(environment, a_value_lives_for_two_more_lookups) {
    shell_machine m;
    auto& sh = m.loaded();
    make_environment(sh, 128);
    shell::env_change(sh, 0, "A", "1");
    shell::env_change(sh, 0, "B", "2");
    std::string a = "A", b = "B";
    const std::string* first = shell::env_get(sh, a);
    ASSERT_NE(first, nullptr);
    shell::env_get(sh, b);
    shell::env_get(sh, b);
    EXPECT_EQ(*first, "1");  // still intact after two lookups
    EXPECT_EQ(sh.lookup_ring[2].get(), first);
    shell::env_get(sh, b);
    // Compared as an address only: the string behind first is gone by now and must not be read.
    EXPECT_NE(sh.lookup_ring[2].get(), first);  // the third one freed it
}

// env_change reports the missing name with 2, while env_set turns the same case into success
// without a message.
TEST(environment, removing_a_missing_variable_is_quiet) {
    shell_machine m;
    auto& sh = m.loaded();
    make_environment(sh);
    EXPECT_EQ(shell::env_change(sh, 0, "NONE", std::nullopt), 2);
    EXPECT_EQ(shell::env_set(sh, "NONE", std::nullopt), 0);
    EXPECT_EQ(m.err(), "");
}

TEST(environment, without_a_block_setting_reports_message_26) {
    shell_machine m;
    auto& sh = m.loaded();
    // A zero in the PSP's environment field means that there is no block. Reading then finds
    // nothing, while setting fails with 10 and a message.
    sh.mem().write16(sh.psp, platform::psp_offset::environment, 0);
    std::string name = "X";
    EXPECT_EQ(shell::env_get(sh, name), nullptr);
    EXPECT_EQ(shell::env_set(sh, "X", "1"), 10);
    EXPECT_EQ(m.err(), "Brak środowiska. Może zbyt mało pamięci. Spróbuj z parametrem /E.\n");
}

TEST(environment, resizing_grows_in_place_or_moves_and_never_cuts_data) {
    shell_machine m;
    auto& sh = m.loaded();
    sh.env_alloc_flags = 0x08;  // first fit in low memory
    uint16_t seg = make_environment(sh, 32);
    shell::env_set(sh, "A", "123456789");
    // A block right behind keeps the environment from growing in place.
    auto blocker = sh.mem().allocate(1);
    ASSERT_TRUE(blocker.ok());
    // The 32-byte environment is two paragraphs and the header of the next memory block takes one
    // more, so the neighbour's data begins at seg + 3 exactly when it lies right behind.
    ASSERT_EQ(blocker.value, seg + 3);
    sh.env_alloc_flags = 0x16;
    uint16_t moved = shell::env_set_size(sh, 0, 200);
    // env_set_size returns the segment where the environment now lives, 0 for failure. Any segment
    // number held from before is stale after a move.
    ASSERT_NE(moved, 0);
    EXPECT_NE(moved, seg);
    EXPECT_EQ(shell::env_segment(sh), moved);
    EXPECT_GE(shell::env_block_size(sh, 0), 200);
    EXPECT_EQ(entries(sh), std::vector<std::string>{"A=123456789"});
    // Shrinking below the used part stops at the first free byte.
    uint16_t used = shell::env_first_free(sh, 0);
    // "A=123456789" with its NUL takes 12 bytes and the end mark and count word 3 more, so 15
    // bytes are in use and the wish for 4 cannot be met.
    shell::env_set_size(sh, 0, 4);
    EXPECT_GE(shell::env_block_size(sh, 0), used);
    EXPECT_EQ(entries(sh), std::vector<std::string>{"A=123456789"});
}

TEST(environment, size_report_uses_the_fixed_text) {
    shell_machine m;
    auto& sh = m.loaded();
    make_environment(sh, 64);
    shell::env_report_size(sh);
    EXPECT_EQ(m.out(), "Size of environment segment: 64 bytes; unused: 61\n");
}

// The Part's look-up read straight off the block's bytes: every entry
// walked, the byte behind the name an "=", exact and folded hits counted.
struct model_lookup {
    // Bits of a match: 0x10 for the first exact hit, 0x04 for a further exact one, 0x20 for the
    // first hit that differs in case, 0x08 for a further one of those. 0 means no hit.
    int flags = 0;
    std::string spelling, value;
};

model_lookup walk_the_block(shell::shell_state& sh, const std::string& name) {
    const uint16_t seg = shell::env_segment(sh);
    const uint16_t size = shell::env_block_size(sh, seg);
    // An offset at or past the block's end reads as NUL, so names that reach beyond the last entry
    // need no check of their own.
    auto at = [&](uint32_t off) { return off < size ? sh.mem().read8(seg, uint16_t(off)) : 0; };
    auto upper = [&](uint8_t c) { return shell::nls_upcase(sh, c); };
    model_lookup r;
    int exact_at = -1, folded_at = -1;
    for (uint32_t off = 0; off < size && at(off) != 0;) {
        // In an entry shorter than the name this byte may belong to a later entry. The match still
        // fails, because the NUL that ends the short entry then lies among the compared bytes.
        if (at(off + uint32_t(name.size())) == '=') {
            bool exact = true, folded = true;
            for (size_t i = 0; i < name.size(); ++i) {
                exact = exact && at(off + uint32_t(i)) == uint8_t(name[i]);
                folded = folded && upper(at(off + uint32_t(i))) == upper(uint8_t(name[i]));
            }
            if (exact) {
                if (exact_at < 0) exact_at = int(off);
                r.flags |= (r.flags & 0x10) ? 0x04 : 0x10;
            } else if (folded) {
                // Only the first folded hit counts, and only while nothing has matched before it;
                // after an exact hit its place is not needed, since the exact one is preferred.
                if (r.flags == 0) folded_at = int(off);
                r.flags |= (r.flags & 0x20) ? 0x08 : 0x20;
            }
        }
        while (off < size && at(off) != 0) ++off;
        ++off;
    }
    const int hit = exact_at >= 0 ? exact_at : folded_at;
    // The mask 7 catches 0x04, a doubled exact name, which yields no value. 0x08 lies outside it,
    // so several spellings that differ in case still give the first.
    if (hit >= 0 && !(r.flags & 7)) {
        r.spelling = shell::env_entry_text(sh, 0, uint16_t(hit)).substr(0, name.size());
        r.value = shell::env_entry_text(sh, 0, uint16_t(hit + int(name.size()) + 1));
    }
    return r;
}

// Each step makes one random edit, then asks for all the names and compares flags, value and
// spelling with the walk. The fixed seed makes a failure repeat at the same step.
TEST(environment, kept_names_answer_as_the_walk_of_the_block_does_through_every_edit) {
    shell_machine m;
    auto& sh = m.loaded();
    make_environment(sh, 4096);
    // Names that collide in length and in case, one national letter, and
    // entries added beside the rules (duplicates, "=" in the value).
    const std::vector<std::string> names = {"A",    "a",     "B",     "AB", "ab", "PATH",
                                            "Path", "\x86X", "\x8FX", "D1", "d1"};
    std::mt19937 random(7);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    for (int step = 0; step < 600; ++step) {
        const std::string& name = names[pick(names.size())];
        switch (pick(5)) {
            case 0:
                // The value ends in "=" and the name, as in A=vv=A, so a search that took the
                // value's bytes for the start of an entry would show up.
                shell::env_change(sh, 0, name, std::string(pick(20), 'v') + "=" + name);
                break;
            case 1:
                shell::env_change(sh, 0, name, std::nullopt);
                break;
            case 2: {
                std::string n = name;
                shell::env_set_case(sh, pick(2) == 0, n, "c" + std::to_string(step));
                break;
            }
            case 3:  // a second entry of the same name, as an inherited block may hold
                shell::env_insert(sh, 0, shell::env_end_of_vars(sh, 0), name, "dup");
                break;
            default: {  // an edit in the middle of the block
                std::vector<uint16_t> offsets;
                // The offsets are gathered before the edit, because removing or replacing an entry
                // moves the ones behind it.
                shell::env_for_each(sh, 0, [&](uint16_t, uint16_t off) {
                    offsets.push_back(off);
                    return 0;
                });
                if (offsets.empty()) break;
                const uint16_t at = offsets[pick(offsets.size())];
                if (pick(2))
                    shell::env_remove(sh, 0, at);
                else
                    shell::env_replace(sh, 0, at, std::nullopt, "r" + std::to_string(step));
            }
        }
        for (const std::string& query : names) {
            SCOPED_TRACE("step " + std::to_string(step) + ", " + query);
            const model_lookup want = walk_the_block(sh, query);
            // The lookups may rewrite the name they are given, so each gets a fresh copy of the
            // query.
            std::string asked = query;
            const int flags = shell::env_match_name(sh, 0, &asked);
            // env_match_name says 2 where nothing matched; the walk says 0 for that, so the two
            // are brought together before comparing.
            EXPECT_EQ(flags == 2 ? 0 : flags, want.flags);
            asked = query;
            const std::string* got = shell::env_get(sh, asked);
            if (want.flags == 0 || (want.flags & 7)) {
                EXPECT_EQ(got, nullptr);
            } else {
                ASSERT_NE(got, nullptr);
                EXPECT_EQ(*got, want.value);
                EXPECT_EQ(asked, want.spelling);
            }
        }
        // The lambda drops the index before it asks, so its figure has to be worked out from the
        // block again.
        EXPECT_EQ(shell::env_end_of_vars(sh, 0), [&] {
            shell::env_drop_index(sh);
            return shell::env_end_of_vars(sh, 0);
        }());
    }
}

// The entry is A=B=C. Asked for "A=B", the byte behind the name is the second "=", so the entry at
// offset 0 matches and the value is what follows, "C".
TEST(environment, names_with_an_equals_sign_match_as_the_bytes_say) {
    shell_machine m;
    auto& sh = m.loaded();
    make_environment(sh, 128);
    shell::env_change(sh, 0, "A", "B=C");
    std::string name = "A=B";
    const std::string* v = shell::env_get(sh, name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, "C");
    EXPECT_EQ(shell::env_find(sh, 0, "A=B"), 0);
}

TEST(environment, a_program_that_wrote_the_block_is_seen_at_the_next_lookup) {
    shell_machine m;
    auto& sh = m.loaded();
    uint16_t seg = make_environment(sh, 128);
    shell::env_change(sh, 0, "OLD", "1");
    std::string name = "NEW";
    EXPECT_EQ(shell::env_get(sh, name), nullptr);
    // What a DOS program does to its parent's block while it runs.
    const char block[] = "NEW=2\0\0\0";
    sh.mem().copy_in(seg, 0, std::span(reinterpret_cast<const uint8_t*>(block), sizeof block));
    // copy_in goes past the environment functions, so the index still describes the old bytes.
    // Without this call the lookup could go on missing NEW, as it did above.
    shell::env_drop_index(sh);
    const std::string* v = shell::env_get(sh, name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, "2");
}

}  // namespace
