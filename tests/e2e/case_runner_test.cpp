// Runs the end-to-end cases kept as data in tests/e2e/cases/*.cases, each
// against a fresh machine. A case:
//
//   === what the case shows
//   tail: /C echo x          the COMMAND command line (optional)
//   env: NAME=value          an extra environment variable (repeatable)
//   xms: 0                   the XMS memory in KiB, 0 for no driver
//   umb: off                 no upper memory
//   file: DIR/NAME.TXT=text  a file put on C: (escapes as below)
//   program: DIR/NAME.COM    a DOS test program (tests/dos) put on C:
//   type: dir\r              keys typed, UTF-8 (repeatable)
//   readonly: NAME.TXT       a file put on C: is made read-only
//   dated: NAME.TXT          a file put on C: gets an old time (2001-02-03 04:05:06)
//   then: NAME.TXT=text      after the run the file on C: holds exactly this
//   gone: NAME.TXT           after the run nothing of that name is on C:
//   same-time: A.TXT=B.TXT   after the run both files have the same time
//   fresh: NAME.TXT          after the run the file's time is the last minute's
//   out:                     the expected standard output, line by line,
//   ...                      up to the next "err:", "===" or end of file
//   err:                     the expected standard error, the same way
//
// Escapes in file, type and expected lines: \r \n \t \\ \xHH; in expected
// lines @BUILD@ stands for the build date and time the banner shows, and a
// line "@message N" for the whole text of catalogue message N. Output is
// compared as UTF-8 with CR LF read as LF and trailing line ends dropped;
// "out:" or "err:" left out means that stream must stay empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../shell/shell_fixture.h"
#include "shell/commands/settings_commands.h"
#include "shell/messages/catalogue.h"

namespace {

namespace fs = std::filesystem;

struct e2e_case {
    std::string name;
    std::string source;  // file:line, for failure messages
    std::string tail;
    std::vector<std::string> environment;
    uint32_t xms_kib = 16384;
    bool upper_memory = true;
    std::vector<std::pair<std::string, std::string>> files;
    std::string typed;
    std::vector<std::string> read_only, dated, gone, fresh;
    std::vector<std::pair<std::string, std::string>> then, same_time;
    std::string out;
    std::string err;
};

void PrintTo(const e2e_case& c, std::ostream* os) { *os << c.source << " " << c.name; }

std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            case 'x':
                if (i + 2 < s.size()) {
                    out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
                    i += 2;
                }
                break;
            default: out += '\\'; out += c; break;
        }
    }
    return out;
}

std::vector<e2e_case> load_cases() {
    std::vector<e2e_case> cases;
    fs::path folder = fs::path(BRANNIX_SOURCE_DIR) / "tests/e2e/cases";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".cases") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path);
        std::string line;
        int number = 0;
        enum { none, out, err } block = none;
        while (std::getline(in, line)) {
            ++number;
            if (line.starts_with("===")) {
                e2e_case c;
                c.name = line.substr(line.find_first_not_of("= "));
                c.source = path.filename().string() + ":" + std::to_string(number);
                cases.push_back(c);
                block = none;
                continue;
            }
            if (cases.empty()) continue;  // comments before the first case
            e2e_case& c = cases.back();
            if (line == "out:") {
                block = out;
            } else if (line == "err:") {
                block = err;
            } else if (block == out) {
                c.out += unescape(line) + "\n";
            } else if (block == err) {
                c.err += unescape(line) + "\n";
            } else if (line.starts_with("tail: ")) {
                c.tail = " " + line.substr(6);
            } else if (line.starts_with("env: ")) {
                c.environment.push_back(line.substr(5));
            } else if (line.starts_with("xms: ")) {
                c.xms_kib = uint32_t(std::stoul(line.substr(5)));
            } else if (line.starts_with("umb: ")) {
                c.upper_memory = line.substr(5) != "off";
            } else if (line.starts_with("file: ")) {
                std::string spec = line.substr(6);
                size_t eq = spec.find('=');
                c.files.emplace_back(spec.substr(0, eq), unescape(spec.substr(eq + 1)));
            } else if (line.starts_with("program: ")) {
                const std::string name = line.substr(9);
                const fs::path built = fs::path(BRANNIX_DOS_PROGRAMS_DIR) /
                                       fs::path(name).filename();
                std::ifstream program(built, std::ios::binary);
                std::stringstream image;
                image << program.rdbuf();
                c.files.emplace_back(name, image.str());
            } else if (line.starts_with("type: ")) {
                c.typed += unescape(line.substr(6));
            } else if (line.starts_with("readonly: ")) {
                c.read_only.push_back(line.substr(10));
            } else if (line.starts_with("dated: ")) {
                c.dated.push_back(line.substr(7));
            } else if (line.starts_with("gone: ")) {
                c.gone.push_back(line.substr(6));
            } else if (line.starts_with("fresh: ")) {
                c.fresh.push_back(line.substr(7));
            } else if (line.starts_with("then: ") || line.starts_with("same-time: ")) {
                const bool content = line.starts_with("then: ");
                std::string spec = line.substr(content ? 6 : 11);
                size_t eq = spec.find('=');
                std::string value = spec.substr(eq + 1);
                (content ? c.then : c.same_time)
                    .emplace_back(spec.substr(0, eq), content ? unescape(value) : value);
            }
        }
    }
    return cases;
}

// Streams are compared without their trailing line ends, so blank lines
// between cases in the file do not count.
std::string with_final_newline(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

class e2e : public testing::TestWithParam<e2e_case> {};

TEST_P(e2e, runs_as_expected) {
    const e2e_case& c = GetParam();
    shell_test::machine_options options;
    options.tail = c.tail;
    for (const auto& e : c.environment) options.environment.push_back(e);
    options.xms_kib = c.xms_kib;
    options.upper_memory = c.upper_memory;
    shell_test::shell_machine m(options);
    for (const auto& [name, content] : c.files) m.put_file(name, content);
    for (const auto& name : c.read_only) {
        fs::permissions(m.host(name), fs::perms::owner_write, fs::perm_options::remove);
    }
    for (const auto& name : c.dated) {
        struct tm old {};
        old.tm_year = 101, old.tm_mon = 1, old.tm_mday = 3;
        old.tm_hour = 4, old.tm_min = 5, old.tm_sec = 6, old.tm_isdst = -1;
        struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&old), 0}};
        utimensat(AT_FDCWD, m.host(name).c_str(), times, 0);
    }
    m.type(c.typed);
    m.run();
    auto mtime = [&](const std::string& name) {
        struct stat st {};
        stat(m.host(name).c_str(), &st);
        return st.st_mtime;
    };
    for (const auto& [name, content] : c.then) {
        std::ifstream in(m.host(name), std::ios::binary);
        std::stringstream held;
        held << in.rdbuf();
        EXPECT_TRUE(in.is_open()) << c.source << ": " << name << " is missing";
        EXPECT_EQ(held.str(), content) << c.source << ": " << name;
    }
    for (const auto& name : c.gone) {
        EXPECT_FALSE(fs::exists(m.host(name))) << c.source << ": " << name;
    }
    for (const auto& [a, b] : c.same_time) {
        EXPECT_EQ(mtime(a), mtime(b)) << c.source << ": " << a << " and " << b;
    }
    for (const auto& name : c.fresh) {
        EXPECT_LT(std::abs(time(nullptr) - mtime(name)), 60) << c.source << ": " << name;
    }
    auto expected = [&](std::string text) {
        text = shell_test::replace_all(text, "@BUILD@", shell::build_stamp());
        for (size_t at; (at = text.find("@message ")) != std::string::npos;) {
            size_t end = text.find('\n', at);
            auto id = shell::message_id(std::stoi(text.substr(at + 9, end - at - 9)));
            auto message = shell::message_text(m.state(), id).value_or("");
            std::string utf8 = m.machine().con().active_code_page().to_utf8(message);
            text.replace(at, end - at + 1, utf8);
        }
        return with_final_newline(text);
    };
    EXPECT_EQ(with_final_newline(m.out()), expected(c.out)) << c.source;
    EXPECT_EQ(with_final_newline(m.err()), expected(c.err)) << c.source;
}

std::string case_name(const testing::TestParamInfo<e2e_case>& info) {
    std::string n;
    for (char ch : info.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(cases, e2e, testing::ValuesIn(load_cases()), case_name);

}  // namespace
