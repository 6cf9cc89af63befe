/*
 * Puts the shell's questions to scripted keys and checks the answer, the beeps and the text shown.
 * Keys are queued before user_prompt is called, because the call returns only once it has an
 * answer.
 */
#include <gtest/gtest.h>

#include "platform/console.h"
#include "shell/messages/catalogue.h"
#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;

struct prompt_case {
    shell::message_id id;
    std::string keys;  // typed, in order
    int answer;
    unsigned beeps;
};

TEST(user_prompt, answers_by_the_messages_key_table) {
    const prompt_case cases[] = {
        {117, "x\x1B", shell::answer_no, 1},  // x is no key of 117: beep, wait
        {117, "\r", shell::answer_yes, 0},
        {117, "\x03", shell::answer_quit, 0},
        {117, "K", shell::answer_quit, 0},
        {117, "w", shell::answer_all, 0},
        {115, "t\r", shell::answer_yes, 1},  // 115 takes T and y for yes, not t
        {115, "y", shell::answer_yes, 0},
        {115, "T", shell::answer_yes, 0},
        {115, "N", shell::answer_no, 0},
        {114, "\r", shell::answer_no, 0},
        {114, "t", shell::answer_yes, 0},
    };
    // A new machine for each case starts the beep count at zero and leaves no unread keys behind.
    for (const auto& c : cases) {
        shell_machine m;
        auto& sh = m.loaded();
        m.type(c.keys);
        EXPECT_EQ(shell::user_prompt(sh, c.id, {"F.TXT"}), c.answer) << c.id << " " << c.keys;
        EXPECT_EQ(m.keys().beeps, c.beeps) << c.id << " " << c.keys;
    }
}

TEST(user_prompt, prints_the_question_and_shows_the_key) {
    shell_machine m;
    auto& sh = m.loaded();
    m.type("T");
    EXPECT_EQ(shell::user_prompt(sh, 117, {"A.TXT"}), shell::answer_yes);
    // The key is echoed with a backspace after it, then the line ends; out() has already turned CR
    // LF into LF.
    EXPECT_EQ(m.out(), "Czy nadpisać 'A.TXT' (Tak/Nie/Wszystkie/Koniec) ? T\b\n");
}

TEST(user_prompt, input_that_ends_refuses) {
    shell_machine m;
    auto& sh = m.loaded();
    // The same Ctrl-C answers 117 with answer_quit in the table above, but 115 gives answer_no.
    EXPECT_EQ(shell::user_prompt(sh, 115), shell::answer_no);  // no keys left: Ctrl-C
}

}  // namespace
