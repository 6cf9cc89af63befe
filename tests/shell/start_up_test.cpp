// Start-up of a permanent shell where the case tables cannot look: the
// date and time it asks for when there is no start file.
#include <gtest/gtest.h>

#include "../platform/local_time.h"
#include "shell_fixture.h"

namespace {

using shell_test::machine_options;
using shell_test::shell_machine;

// Without a start file a permanent shell asks for the date and the time
// (and /P:file names the file it did not find); with /D it asks nothing.
TEST(start_up, permanent_shell_without_start_file_asks_date_and_time) {
    struct start_case {
        const char* tail;
        const char* missing;  // message 13 for a /P file that is not there
        bool asks;
    } cases[] = {
        {" /P", nullptr, true},
        {" /P:NOTHERE.BAT", "Pliku nie odnaleziono. - 'NOTHERE.BAT'\n", true},
        {" /P /D", nullptr, false},
    };
    for (const auto& c : cases) {
        machine_options options;
        options.tail = c.tail;
        shell_machine m(options);
        const auto at = platform_test::local_time(2017, 3, 9, 13, 37, 5, 70);
        m.machine().clk().set_host_source([at] { return at; });
        m.type("\r\r");
        m.run();
        const std::string asked =
            "Obecna data to Czw 09.03.2017\n"
            "Wprowadź nową datę (dd.mm.[cc]yy): \n"
            "Teraz jest godzina 13:37:05,07\n"
            "Wprowadź nową godzinę: \n"
            "C:\\>";
        EXPECT_EQ(m.out().find(asked) != std::string::npos, c.asks) << c.tail << m.out();
        EXPECT_EQ(m.err().starts_with(c.missing ? c.missing : "\n\nShell zostanie"), true)
            << c.tail << m.err();
    }
}

}  // namespace
