/*
 * Runs the shell's word splitting, quote removal and keyword matching over small inputs and
 * compares the exact results; only the splitting needs a loaded shell machine.
 */
#include "shell/state/lexical.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;

struct split_case {
    const char* text;
    std::vector<std::string> words;
};

TEST(lexical, split_arguments_follows_the_word_rule) {
    shell_machine m;
    auto& sh = m.loaded();
    // A slash inside a word starts a new word, so "dir/w" gives two, but the doubled slash of
    // "//a" does not. In a word that began with a slash, comma and equals sign stay, as in
    // "/x=1,2".
    const split_case cases[] = {
        {"copy a,b", {"copy", "a", "b"}},
        {"/x=1,2", {"/x=1,2"}},
        {"/E:1024 x", {"/E:1024", "x"}},
        {"dir/w", {"dir", "/w"}},
        {"/a/b", {"/a", "/b"}},
        {"//a", {"//a"}},
        {"a;b=c", {"a", "b", "c"}},
        {"\"my file\".txt next", {"my file.txt", "next"}},
        {"\"\"x", {"x"}},
        {"\"a b", {"a b"}},  // an unclosed quote runs to the end
        {"x\"y z\"w v", {"xy zw", "v"}},
        {"  \t,;=  ", {}},
        {"", {}},
        {"a\x01"
         "b",
         {"a", "b"}},                // control characters separate words
        {"\xA5\x86", {"\xA5\x86"}},  // bytes from 80h are ordinary
    };
    for (const auto& c : cases) EXPECT_EQ(shell::split_arguments(sh, c.text), c.words) << c.text;
}

TEST(lexical, copy_unquoted_drops_pairs_and_a_lone_quote) {
    EXPECT_EQ(shell::copy_unquoted("a\"b\"c", 0, 5), "abc");
    EXPECT_EQ(shell::copy_unquoted("a\"bc", 0, 4), "abc");
    EXPECT_EQ(shell::copy_unquoted("\"\"", 0, 2), "");
    // The numbers are a start and an end that is not included: 1 to 7 covers b"cd"e, which leaves
    // bcde.
    EXPECT_EQ(shell::copy_unquoted("ab\"cd\"ef", 1, 7), "bcde");
}

TEST(lexical, match_keyword_needs_a_delimiter_after_the_keyword) {
    struct keyword_case {
        const char* text;
        bool matches;
        size_t after;
    };
    const keyword_case cases[] = {
        {"off", true, 3},   {"OfF", true, 3}, {"off  x", true, 5}, {"off,;x", true, 5},
        {"offx", false, 0}, {"of", false, 0}, {"", false, 0},      {"off\t", true, 4},
    };
    for (const auto& c : cases) {
        // On a match the position moves past the keyword and the delimiters behind it, 3 + 2 = 5
        // for "off  x"; a refusal leaves it at 0.
        size_t pos = 0;
        EXPECT_EQ(shell::match_keyword(c.text, pos, "OFF"), c.matches) << c.text;
        EXPECT_EQ(pos, c.after) << c.text;
    }
}

}  // namespace
