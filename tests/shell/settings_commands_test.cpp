// The settings commands where a case table cannot look: "?" against the
// command table itself, the screen CLS clears, the time BEEP takes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "shell/commands/command_table.h"
#include "shell/core/dispatch.h"
#include "shell/state/country_info.h"
#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;

void run(shell::shell_state& sh, std::string line) {
    shell::process_input(sh, 1, line);
}

// Every row, in table order, eight to a line: rows other commands add are
// listed as soon as they are in the table.
TEST(help_list, names_every_row_of_the_table_eight_to_a_line) {
    shell_machine m;
    auto& sh = m.loaded();
    run(sh, "?");
    EXPECT_EQ(shell::command_table().size(), 50u);
    std::string names;
    size_t column = 0;
    for (const auto& row : shell::command_table()) {
        std::string name(row.name);
        if (++column == 8) {
            names += name + "\n";
            column = 0;
        } else {
            names += name + std::string(10 - std::min<size_t>(name.size(), 10), ' ');
        }
    }
    if (column) names += "\n";
    const std::string out = m.out();
    ASSERT_TRUE(out.starts_with("Dostępne komendy wewnętrzne:\n")) << out;
    EXPECT_EQ(out.substr(out.find('\n') + 1, names.size()), names);
    EXPECT_NE(out.find("\nDostępne usługi:\n[aliases] "), std::string::npos);
    // The default-to-swap feature only while swapping is the default.
    EXPECT_EQ(out.find("[default to swap]"), std::string::npos);
    m.clear_output();
    sh.swap_default = 1;
    run(sh, "?");
    EXPECT_NE(m.out().find("[XMS swap] [default to swap] [installable"), std::string::npos);
}

TEST(cls, clears_the_screen_and_homes_the_cursor) {
    shell_machine m;
    auto& sh = m.loaded();
    run(sh, "echo one");
    run(sh, "echo two");
    ASSERT_NE(m.machine().con().screen_text(), "");
    run(sh, "cls");
    EXPECT_EQ(m.machine().con().screen_text(), "");
    EXPECT_EQ(m.machine().con().cursor(), std::make_pair(uint8_t(0), uint8_t(0)));
    // A form feed is all a file gets, and the screen stays as it is.
    run(sh, "echo three");
    run(sh, "cls > page.txt");
    EXPECT_EQ(m.machine().con().screen_text(), "three\n");
    std::ifstream page(m.host("page.txt"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(page), {}), "\f");
}

// The beep rings the bell once and waits 200 ms of tone and 100 ms of
// silence by the DOS clock: a clock that runs fast ends the wait early.
TEST(beep, rings_once_and_waits_on_the_dos_clock) {
    shell_machine m;
    auto& sh = m.loaded();
    auto start = std::chrono::system_clock::now();
    auto reads = std::make_shared<std::atomic<int>>(0);
    m.machine().clk().set_host_source(
        [start, reads] { return start + std::chrono::milliseconds(40) * (*reads)++; });
    run(sh, "beep");
    EXPECT_EQ(m.keys().beeps, 1u);
    // 300 ms at 40 ms a read: about eight reads, far fewer than a wait on
    // the host's time would take.
    EXPECT_GE(reads->load(), 8);
    EXPECT_LE(reads->load(), 12);
}

// With input from a pipe nobody waits between tones: the bell rings and
// the clock is not looked at.
TEST(beep, on_piped_input_rings_without_waiting) {
    shell_machine m;
    auto& sh = m.loaded();
    m.keys().keyboard = false;
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto start = std::chrono::system_clock::now();
    m.machine().clk().set_host_source([start, reads] {
        ++*reads;
        return start;
    });
    run(sh, "beep");
    EXPECT_EQ(m.keys().beeps, 1u);
    EXPECT_EQ(reads->load(), 0);
}

// CHCP drops the cached country record, so case tables follow the page.
TEST(chcp, the_country_record_follows_the_new_code_page) {
    shell_machine m;
    auto& sh = m.loaded();
    EXPECT_EQ(shell::nls_upcase(sh, 0x86), 0x8F);  // Mazovia ą
    run(sh, "chcp 852");
    EXPECT_EQ(shell::nls_ensure_loaded(sh).code_page, 852);
    EXPECT_EQ(shell::nls_upcase(sh, 0x9F), 0xAC);  // 852 č
}

// A program may change the country or code page; after every program start
// the record is fetched again.
TEST(chcp, a_program_start_drops_the_country_record_too) {
    shell_machine m;
    auto& sh = m.loaded();
    m.put_file("PROG.COM", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(m.host("PROG.COM"), std::filesystem::perms::owner_all);
    EXPECT_EQ(shell::nls_ensure_loaded(sh).code_page, 667);
    m.machine().set_code_page(852);  // as a program of the machine would
    run(sh, "prog");
    EXPECT_EQ(sh.errorlevel, 0);
    EXPECT_EQ(shell::nls_ensure_loaded(sh).code_page, 852);
}

}  // namespace
