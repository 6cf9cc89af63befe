// No input line, however made, crashes the shell or breaks its state.
#include <gtest/gtest.h>

#include <random>

#include "shell/core/dispatch.h"
#include "shell/state/environment.h"
#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;

// Lines built from the characters the shell's rules care about.
std::string random_line(std::mt19937& rng) {
    static const std::string alphabet =
        "aZ09 \t,;=%%%\"\"/:\\.?*<>|@$-+~!\x01\x7F\x80\xA5\xFF"
        "echoSETpromptVERrem";
    static const char* words[] = {"echo ",  "set ",  "prompt ",      "ver ", "rem ", "?",  "exit ",
                                  "%PATH%", "%1",    "%ERRORLEVEL%", "/?",   "/C",   "/P", "/E:",
                                  "=",      "$P$G$", "%%",           "\"",   "/-",   "/+"};
    std::uniform_int_distribution<int> length(0, 300), pick(0, 99);
    std::string line;
    int n = length(rng);
    while (int(line.size()) < n) {
        if (pick(rng) < 30)
            line += words[size_t(pick(rng)) % std::size(words)];
        else
            line += alphabet[size_t(pick(rng)) % alphabet.size()];
    }
    return line;
}

TEST(robustness, random_lines_never_crash_the_shell) {
    std::mt19937 rng(20261222);
    shell_machine m;
    auto& sh = m.loaded();
    for (int i = 0; i < 3000; ++i) {
        std::string line = random_line(rng);
        if (line.find("exit") != std::string::npos) continue;  // would only end the loop
        sh.exit_requested = 0;
        shell::process_input(sh, 1, line);
        m.clear_output();
        // The environment stays a well-formed block inside its memory.
        ASSERT_LE(shell::env_first_free(sh, 0), shell::env_block_size(sh, 0)) << line;
    }
    // The shell still works afterwards.
    std::string echo = "echo still here";
    shell::process_input(sh, 1, echo);
    EXPECT_NE(m.out().find("still here"), std::string::npos);
}

}  // namespace
