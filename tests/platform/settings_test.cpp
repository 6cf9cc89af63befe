// Every setting is checked before the machine is built: a value that cannot
// be used is named with what is allowed.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace platform {
namespace {

// The settings of the current case. It lives at namespace scope because read_host is passed as a
// plain function and has no other way to reach them.
std::map<std::string, std::string> host;

// Stands in for getenv: null when a name is not set, otherwise a pointer into the map's own
// string. The pointer holds only until that entry is changed or removed, so host must stay as it
// is while check_settings runs. A name set to an empty value gives a pointer to an empty string,
// not null.
char* read_host(const char* name) {
    auto it = host.find(name);
    return it == host.end() ? nullptr : it->second.data();
}

TEST(settings_check, a_value_that_cannot_be_used_is_named_with_what_is_allowed) {
    // A folder that has to exist when the test runs, as the rows that expect no problem mount
    // drives on it.
    const std::string folder = BRANNIX_BIN_DIR;
    // The expected text is only a prefix, so a row can stop before wording that it does not mean
    // to fix, or before a path that depends on the build, as the ":readonly" row does after "D=".
    const struct {
        std::map<std::string, std::string> set;
        const char* problem;  // the start of the line, or "" when all can be used
    } cases[] = {
        {{}, ""},
        {{{"BRANNIX_DRIVES", "C=" + folder + ";D=" + folder + ":ro;A=:nodisk;"}}, ""},
        {{{"BRANNIX_DRIVES", "garbage"}}, "BRANNIX_DRIVES=garbage: \"garbage\" is not LETTER="},
        {{{"BRANNIX_DRIVES", "C=/nonexistent"}},
         "BRANNIX_DRIVES=C=/nonexistent: the folder of drive C (/nonexistent) does not exist"},
        {{{"BRANNIX_DRIVES", "D=" + folder + ":readonly"}}, "BRANNIX_DRIVES=D="},
        {{{"BRANNIX_DRIVES", "C=relative"}}, "BRANNIX_DRIVES=C=relative: the folder of drive C"},
        {{{"BRANNIX_COUNTRY", "999"}}, "BRANNIX_COUNTRY=999: allowed: 1, 46, 48, 90 or 386"},
        {{{"BRANNIX_COUNTRY", "48"}, {"BRANNIX_CODEPAGE", "852"}}, ""},
        {{{"BRANNIX_CODEPAGE", "1252"}},
         "BRANNIX_CODEPAGE=1252: allowed: 437, 667, 819, 852 or 857"},
        {{{"BRANNIX_XMS", "lots"}}, "BRANNIX_XMS=lots: allowed: KiB from 0"},
        {{{"BRANNIX_XMS", "65536"}}, "BRANNIX_XMS=65536: allowed: KiB from 0"},
        {{{"BRANNIX_XMS", "0"}, {"BRANNIX_LFN", "OFF"}, {"BRANNIX_UMB", "yes"}}, ""},
        {{{"BRANNIX_LFN", "maybe"}}, "BRANNIX_LFN=maybe: allowed: on or off"},
        {{{"BRANNIX_UMB", "2"}}, "BRANNIX_UMB=2: allowed: on or off"},
        {{{"BRANNIX_CURRENT", "C:\\DOS;Q:\\"}, {"BRANNIX_DRIVES", "C=" + folder}},
         "BRANNIX_CURRENT=C:\\DOS;Q:\\: drive Q: is not in the drive table"},
        {{{"BRANNIX_CURRENT", "DOS"}}, "BRANNIX_CURRENT=DOS: \"DOS\" is not a drive"},
        {{{"BRANNIX_DEVICES", "LPT1=/tmp/lpt1.out;aux=/dev/null"}}, ""},
        {{{"BRANNIX_DEVICES", "LPT9=/tmp/x"}},
         "BRANNIX_DEVICES=LPT9=/tmp/x: \"LPT9=/tmp/x\" is not"},
        {{{"BRANNIX_DEVICES", "COM1=/nonexistent/x"}},
         "BRANNIX_DEVICES=COM1=/nonexistent/x: the folder of /nonexistent/x does not exist"},
        {{{"TARROW_SERVER", "127.0.0.1:8080"}}, ""},
        {{{"TARROW_SERVER", "host:0"}}, "TARROW_SERVER=host:0: the port is not 1 to 65535"},
        {{{"TARROW_SERVER", "bad host"}}, "TARROW_SERVER=bad host: allowed: host[:port]"},
        {{{"BRANNIX_PROGRAM_DRIVES", "C,Z"}, {"BRANNIX_PATH_ARGUMENTS", "off"}}, ""},
        {{{"BRANNIX_PROGRAM_DRIVES", "Z:"}}, "BRANNIX_PROGRAM_DRIVES=Z:: allowed: drive letters"},
        {{{"BRANNIX_PATH_ARGUMENTS", "sometimes"}},
         "BRANNIX_PATH_ARGUMENTS=sometimes: allowed: on"},
        {{{"BRANNIX_COUNTRY", ""}}, ""},  // empty is unset
        {{{"BRANNIX_ANSI", "off"}, {"BRANNIX_BATCH_UTF8", "on"}}, ""},
        {{{"BRANNIX_ANSI", "none"}}, "BRANNIX_ANSI=none: allowed: on or off"},
    };
    for (const auto& c : cases) {
        // The whole map is replaced, so no setting of one row reaches the next.
        host = c.set;
        const auto problem = check_settings(read_host);
        const std::string got = problem.value_or("");
        SCOPED_TRACE(got);
        if (*c.problem == '\0') {
            // Tests the optional itself: a problem with an empty text would look fine in got but
            // must still fail.
            EXPECT_FALSE(problem);
        } else {
            EXPECT_TRUE(got.starts_with(c.problem));
            // A problem has to stay on one line, even where it quotes the value.
            EXPECT_EQ(got.find('\n'), std::string::npos);
        }
    }
    // Leaves nothing set for a test that uses host after this one.
    host.clear();
}

}  // namespace
}  // namespace platform
