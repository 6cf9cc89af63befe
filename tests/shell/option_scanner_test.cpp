/*
 * Runs option text through a loaded shell and compares the return code, the stored flags and the
 * console text. The scanner splits the text and passes each option to a callback, which hands Y, E
 * and P to the boolean, number and string setters. Each table row builds its own shell and flags,
 * so no toggle or message carries over to the next.
 */
#include "shell/state/option_scanner.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;
namespace result = shell::option_result;

struct flags {
    int y = 0;
    uint16_t e = 0;
    std::optional<std::string> p;
};

// The callback holds both arguments by reference, so they must outlive it. The "/y" row ends up
// set, so letters arrive here in upper case.
shell::option_callback callback_for(shell::shell_state& sh, flags& f) {
    return [&sh, &f](std::string& name, char letter, int sign,
                     const std::optional<std::string>& value) {
        switch (letter) {
            case 'Y':
                return shell::set_boolean_option(sh, name, sign, value, f.y, true);
            case 'E':
                return shell::set_number_option(sh, name, value, f.e);
            case 'P':
                return shell::set_string_option(sh, name, value, f.p);
            default:
                // Declines the letter and leaves its fate to the caller: parse_arguments keeps
                // such a word among the arguments.
                return result::not_an_option;
        }
    };
}

TEST(option_scanner, toggles_signs_and_values) {
    struct option_case {
        const char* text;
        int y;
        uint16_t e;
    };
    // A bare letter toggles, so "/Y /Y" goes 0, 1, 0, while a sign on either side sets the value
    // outright and "/+Y /+Y" stays 1. For E, 70000 - 65536 leaves 4464.
    const option_case cases[] = {
        {"/Y", 1, 0},       {"/Y /Y", 0, 0},       {"/+Y /+Y", 1, 0},    {"/Y /-Y", 0, 0},
        {"/Y /Y-", 0, 0},   {"/y /y+", 1, 0},      {"/E:1024", 0, 1024}, {"/E=7", 0, 7},
        {"/E:65536", 0, 0}, {"/E:70000", 0, 4464},  // 16 bits, wrapping
        {"/Y/E:3", 1, 3},
    };
    for (const auto& c : cases) {
        shell_machine m;
        auto& sh = m.loaded();
        flags f;
        size_t pos = 0;
        EXPECT_EQ(shell::scan_leading_options(sh, c.text, pos, callback_for(sh, f)), 0) << c.text;
        EXPECT_EQ(f.y, c.y) << c.text;
        EXPECT_EQ(f.e, c.e) << c.text;
    }
}

TEST(option_scanner, errors_name_the_offending_word) {
    struct error_case {
        const char* text;
        int result;
        std::string message;
    };
    // An empty value counts as a missing one, so "/E:" fails like "/E". A bad number is quoted
    // without its option, a malformed option as the whole word.
    const error_case cases[] = {
        {"/E:12a", result::error, "Niepoprawny numer w '12a'\n"},
        {"/E", result::error, "Opcja 'E' wymaga argumentu\n"},
        {"/E:", result::error, "Opcja 'E' wymaga argumentu\n"},
        {"/=x", result::error, "Źle sformułowana opcja: '/=x'\n"},
        {"/Y:1", result::error, "Opcja 'Y' nie może mieć argumentu\n"},
        {"/P", result::error, "Opcja 'P' wymaga argumentu\n"},
    };
    for (const auto& c : cases) {
        shell_machine m;
        auto& sh = m.loaded();
        flags f;
        size_t pos = 0;
        EXPECT_EQ(shell::scan_leading_options(sh, c.text, pos, callback_for(sh, f)), c.result)
            << c.text;
        EXPECT_EQ(m.err(), c.message) << c.text;
    }
}

TEST(option_scanner, leading_scan_stops_at_the_first_argument) {
    shell_machine m;
    auto& sh = m.loaded();
    flags f;
    std::string text = " /Y  name /E:5";
    size_t pos = 0;
    EXPECT_EQ(shell::scan_leading_options(sh, text, pos, callback_for(sh, f)), 0);
    // The scan skips blanks around "/Y" and leaves pos at 5, the "n" of "name".
    EXPECT_EQ(text.substr(pos), "name /E:5");
    EXPECT_EQ(f.e, 0);
}

TEST(option_scanner, parse_arguments_takes_options_anywhere_and_keeps_the_rest) {
    shell_machine m;
    auto& sh = m.loaded();
    flags f;
    size_t options = 0;
    auto words = shell::parse_arguments(sh, "a /Y b \"/E:4\" /Q c", callback_for(sh, f), &options);
    ASSERT_TRUE(words);
    // The callback declines "/Q", so it stays in place as a word and is not counted.
    EXPECT_EQ(*words, (std::vector<std::string>{"a", "b", "/Q", "c"}));
    EXPECT_EQ(options, 2u);  // a quoted option is still an option
    EXPECT_EQ(f.e, 4);
    EXPECT_FALSE(shell::parse_arguments(sh, "a /E:x", callback_for(sh, f)));
}

TEST(option_scanner, help_option_prints_the_commands_help) {
    shell_machine m;
    auto& sh = m.loaded();
    // No command is run to set the id, so the test picks one whose help holds the ECHO syntax
    // line.
    sh.current_help_id = 207;
    flags f;
    auto words = shell::parse_arguments(sh, "x /Y /?", callback_for(sh, f));
    EXPECT_FALSE(words);
    EXPECT_NE(m.out().find("ECHO [ON | OFF]"), std::string::npos);
}

TEST(option_scanner, without_a_callback_every_option_is_refused) {
    shell_machine m;
    auto& sh = m.loaded();
    EXPECT_EQ(shell::scan_option_word(sh, nullptr, "/Q"), result::error);
    EXPECT_EQ(m.err(), "Niepoprawny parametr. - /Q\n");
    // A word with no slash gets -1, distinct from an error; a lone slash names no letter to refuse
    // and yields 0.
    EXPECT_EQ(shell::scan_option_word(sh, nullptr, "Q"), -1);
    EXPECT_EQ(shell::scan_option_word(sh, nullptr, "/"), 0);
}

}  // namespace
