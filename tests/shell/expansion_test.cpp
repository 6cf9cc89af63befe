/*
 * Checks how a command line has its percent references replaced before it runs. The expand helper
 * feeds one line to expand_variables; the values come from the environment, from the shell's
 * errorlevel and current directory, and from the batch file that current_batch points to. The last
 * test pins the longest line that is accepted, to the character.
 */
#include "shell/batch/expansion.h"

#include <gtest/gtest.h>

#include "shell/batch/batch_context.h"
#include "shell/state/environment.h"
#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;

// A refused line comes back as nullopt, which keeps it apart from a line that expands to nothing.
std::optional<std::string> expand(shell::shell_state& sh, const std::string& line) {
    std::string out;
    if (!shell::expand_variables(sh, line, out)) return std::nullopt;
    return out;
}

TEST(expansion, percent_references) {
    shell_machine m;
    auto& sh = m.loaded();
    shell::env_set(sh, "A", "x");
    sh.errorlevel = 3;
    struct expand_case {
        const char* line;
        const char* expanded;
    };
    const expand_case cases[] = {
        {"echo %A%%A%", "echo xx"},
        {"echo 100%", "echo 100%"},
        {"echo %%A%%", "echo %A%"},
        {"echo %nosuch%!", "echo !"},
        {"echo %1", "echo %1"},  // no batch file: stays as typed
        {"echo %ERRORLEVEL%", "echo 3"},
        {"echo %errorlevel%", "echo 3"},
        {"echo %cd% %_CWD%", "echo C:\\ C:\\"},
        {"echo %a", "echo %a"},
        {"%", "%"},
        {"%a%", "x"},  // the variable's name is found in any case
    };
    for (const auto& c : cases) EXPECT_EQ(expand(sh, c.line), c.expanded) << c.line;
}

TEST(expansion, a_variable_named_errorlevel_wins) {
    shell_machine m;
    auto& sh = m.loaded();
    sh.errorlevel = 3;
    // The variable hides the built-in value: 7 is printed although errorlevel is 3.
    shell::env_set(sh, "ERRORLEVEL", "7");
    EXPECT_EQ(expand(sh, "%ERRORLEVEL%"), "7");
}

TEST(expansion, batch_parameters_come_from_the_nearest_batch_file) {
    shell_machine m;
    auto& sh = m.loaded();
    shell::batch_context file;
    file.typed_name = "test";
    file.arguments = {"one"};
    sh.current_batch = &file;
    EXPECT_EQ(expand(sh, "%0 %1 [%2]"), "test one []");
    // Shifting by one moves %0 as well: it now gives "one", and %1 is past the last argument and
    // empty.
    file.shift_offset = 1;
    EXPECT_EQ(expand(sh, "%0 [%1]"), "one []");
    // file is destroyed before the machine, so the pointer to it is cleared first.
    sh.current_batch = nullptr;
}

TEST(expansion, the_line_limits_hold_exactly) {
    shell_machine m;
    auto& sh = m.loaded();
    // 254 literal characters are the most a line may hold.
    EXPECT_TRUE(expand(sh, std::string(254, 'a')));
    EXPECT_FALSE(expand(sh, std::string(255, 'a')));
    // A substitution must end below position 255.
    shell::env_set(sh, "V", std::string(10, 'v'));
    // 244 + 10 = 254 is still below 255; one more literal character makes 255 and the line is
    // refused.
    EXPECT_TRUE(expand(sh, std::string(244, 'a') + "%V%"));
    EXPECT_FALSE(expand(sh, std::string(245, 'a') + "%V%"));
    // ERRORLEVEL is added past the limit.
    sh.errorlevel = 65535;
    // 253 literal characters plus the five digits of 65535 make 258, which an ordinary variable
    // could not reach.
    auto long_line = expand(sh, std::string(253, 'a') + "%ERRORLEVEL%");
    ASSERT_TRUE(long_line);
    EXPECT_EQ(long_line->size(), 258u);
}

}  // namespace
