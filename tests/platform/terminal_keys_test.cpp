/*
 * Feeds byte sequences that terminals send to decode_terminal_key and checks the key, the number
 * of bytes used and the mark for unknown sequences. The caller is expected to drop that many bytes
 * and decode again from the next one, so a wrong length would either swallow typed text or leave
 * part of a sequence to be typed. Most inputs therefore have an ordinary letter added, which must
 * not be counted. A length of 0 means that the sequence is not complete yet and nothing may be
 * dropped.
 */
#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/console.h"

namespace platform {
namespace {

const code_page& page() {
    return *code_page::find(code_page_mazovia);
}

// What the common terminals send for every key the line editor serves, in
// normal and in application cursor (and keypad) mode.
TEST(terminal_keys, every_editing_key_of_the_common_terminals_reaches_the_editor) {
    struct terminal_case {
        const char* terminal;
        std::string bytes;
        uint16_t key;
    };
    // Several sequences may lead to one key, as Home does with five different ones here. The Alt
    // rows write ESC and the character as two literals, because a hex escape takes in every hex
    // digit that follows: "\x1bb" would be a single escape and not ESC and then b.
    const terminal_case cases[] = {
        {"xterm", "\x1b[A", key::up},
        {"xterm", "\x1b[B", key::down},
        {"xterm", "\x1b[C", key::right},
        {"xterm", "\x1b[D", key::left},
        {"xterm", "\x1b[H", key::home},
        {"xterm", "\x1b[F", key::end},
        {"xterm", "\x1b[2~", key::insert},
        {"xterm", "\x1b[3~", key::del},
        {"xterm", "\x1bOP", key::f1},
        {"xterm", "\x1bOR", key::f3},
        {"xterm", "\x1b[15~", key::f5},
        {"xterm", "\x1b[1;5C", key::ctrl_right},
        {"xterm", "\x1b[1;5D", key::ctrl_left},
        {"old xterm", "\x1b[5C", key::ctrl_right},
        {"old xterm", "\x1b[5D", key::ctrl_left},
        {"xterm, application cursor", "\x1bOA", key::up},
        {"xterm, application cursor", "\x1bOB", key::down},
        {"xterm, application cursor", "\x1bOC", key::right},
        {"xterm, application cursor", "\x1bOD", key::left},
        {"xterm, application cursor", "\x1bOH", key::home},
        {"xterm, application cursor", "\x1bOF", key::end},
        {"xterm, application keypad", "\x1bOM", key::enter},
        {"xterm, application keypad", "\x1bOp", key::of_char('0')},
        {"xterm, application keypad", "\x1bOy", key::of_char('9')},
        {"xterm, application keypad", "\x1bOk", key::of_char('+')},
        {"xterm, application keypad", "\x1bOl", key::of_char(',')},
        {"xterm, application keypad", "\x1bOX", key::of_char('=')},
        {"tmux/screen", "\x1b[1~", key::home},
        {"tmux/screen", "\x1b[4~", key::end},
        {"tmux/screen", "\x1b[11~", key::f1},
        {"tmux/screen", "\x1b[13~", key::f3},
        {"Linux console", "\x1b[[A", key::f1},
        {"Linux console", "\x1b[[C", key::f3},
        {"Linux console", "\x1b[[E", key::f5},
        {"Linux console", "\x1b[1~", key::home},
        {"Linux console", "\x1b[4~", key::end},
        {"rxvt", "\x1b[7~", key::home},
        {"rxvt", "\x1b[8~", key::end},
        {"rxvt", "\x1bOc", key::ctrl_right},
        {"rxvt", "\x1bOd", key::ctrl_left},
        {"Alt with ESC first",
         "\x1b"
         "b",
         0x3000},
        {"Alt with ESC first",
         "\x1b"
         "Q",
         0x1000},
        {"Alt with ESC first",
         "\x1b"
         "m",
         0x3200},
        {"Alt with ESC first",
         "\x1b"
         "0",
         0x8100},
        {"Alt with ESC first",
         "\x1b"
         "=",
         0x8300},
    };
    for (const terminal_case& c : cases) {
        // The added x belongs to the next key. For "\x1b[A" the decoder sees four bytes and must
        // report three.
        const decoded_key d = decode_terminal_key(c.bytes + "x", page(), false);
        EXPECT_EQ(d.key, c.key) << c.terminal << " " << testing::PrintToString(c.bytes);
        EXPECT_EQ(d.length, c.bytes.size()) << c.terminal << " " << testing::PrintToString(c.bytes);
        EXPECT_FALSE(d.unknown_sequence) << c.terminal;
    }
}

TEST(terminal_keys, unknown_sequences_are_marked_for_the_beep_and_never_typed) {
    // These are well formed but stand for no key that is served. They must still be used up to
    // their last byte, or the tail would show up as text: stopping early in "\x1b[99~" could leave
    // "9~" on the line.
    for (std::string bytes :
         {"\x1b[99~", "\x1b[200~", "\x1b[[Z", "\x1b[E", "\x1bOE", "\x1b[?1;2c", "\x1b!"}) {
        const decoded_key d = decode_terminal_key(bytes + "a", page(), false);
        EXPECT_FALSE(d.key) << testing::PrintToString(bytes);
        EXPECT_EQ(d.length, bytes.size()) << testing::PrintToString(bytes);
        EXPECT_TRUE(d.unknown_sequence) << testing::PrintToString(bytes);
    }
    // ESC before another ESC, or before a space, is the Esc key itself.
    for (std::string bytes : {"\x1b\x1b", "\x1b "}) {
        const decoded_key d = decode_terminal_key(bytes, page(), false);
        EXPECT_EQ(d.key, key::escape) << testing::PrintToString(bytes);
        EXPECT_EQ(d.length, 1u) << testing::PrintToString(bytes);
    }
    // A cursor report that came late, or a focus report, is no key and no
    // fault of the user's.
    for (std::string bytes : {"\x1b[12;40R", "\x1b[I", "\x1b[O"}) {
        const decoded_key report = decode_terminal_key(bytes + "a", page(), false);
        EXPECT_FALSE(report.key) << testing::PrintToString(bytes);
        EXPECT_EQ(report.length, bytes.size()) << testing::PrintToString(bytes);
        // This is what sets reports apart from the sequences above: both give no key, but a report
        // must not cause a beep.
        EXPECT_FALSE(report.unknown_sequence) << testing::PrintToString(bytes);
    }
    // Mouse reports, old and new form, go whole: not one byte is typed.
    for (std::string bytes : {"\x1b[M !!", "\x1b[<0;10;5M"}) {
        const decoded_key d = decode_terminal_key(bytes + "a", page(), false);
        EXPECT_FALSE(d.key) << testing::PrintToString(bytes);
        EXPECT_EQ(d.length, bytes.size()) << testing::PrintToString(bytes);
    }
    // One byte short of the old form, so it has to wait. No letter is added, as it would be taken
    // for the missing third byte.
    EXPECT_EQ(decode_terminal_key("\x1b[M !", page(), false).length, 0u);  // the rest may come
}

}  // namespace
}  // namespace platform
