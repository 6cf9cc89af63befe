// EXEC: host programs on DOS drives run as host children with the DOS
// environment, the DOS C run-time's arguments, the current DOS directory
// and the files behind handles 0 to 2; what EXEC refuses, and how a
// child's end becomes its return code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "descriptors_used_up.h"
#include "platform/code_page.h"
#include "platform/file_system_confined.h"
#include "platform/machine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class exec_machine : public ::testing::Test {
  protected:
    exec_machine() {
        std::string pattern = (fs::temp_directory_path() / "exec-XXXXXX").string();
        base_ = mkdtemp(pattern.data());
        fs::create_directories(base_ / "c" / "SUB");
        machine_settings& s = settings;
        drive_config c;
        c.letter = 'C';
        c.host_folder = (base_ / "c").string();
        s.drives.push_back(c);
        drive_config z;
        z.letter = 'Z';
        z.host_folder = BRANNIX_BIN_DIR;
        z.read_only = true;
        s.drives.push_back(z);
        drive_config a;
        a.letter = 'A';
        a.no_disk = true;
        s.drives.push_back(a);
        s.current_dirs = "C:\\SUB";
        s.host_search_path = "/usr/bin:/bin";
        remake();
    }
    // A fresh machine of `settings`.
    void remake() {
        m.reset();
        m = std::make_unique<machine>(settings, std::make_unique<headless_backend>(),
                                      country_poland);
    }
    ~exec_machine() override {
        m.reset();
        fs::remove_all(base_);
    }

    const code_page& cp() { return m->con().active_code_page(); }

    // Loads a parent program with this environment (UTF-8 entries).
    void load(const std::vector<std::string>& environment) {
        std::vector<std::string> env;
        for (const auto& e : environment) env.push_back(cp().from_utf8(e));
        ASSERT_NE(m->load_program({"C:\\PARENT.COM", "PARENT", 0x1000}, env, ""), 0);
    }

    fs::path host(const std::string& relative) { return base_ / "c" / relative; }
    void put(const std::string& relative, const std::string& text, bool runnable) {
        std::ofstream(host(relative), std::ios::binary) << text;
        fs::permissions(host(relative), runnable ? fs::perms::owner_all
                                                 : fs::perms::owner_read | fs::perms::owner_write);
    }
    std::string content(const std::string& relative) {
        std::ifstream in(host(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The command tail as EXEC reads it, in the parent's PSP.
    exec_parameters tail(const std::string& text) {
        const uint16_t psp = m->mem().current_psp();
        std::string t = cp().from_utf8(text);
        m->mem().write8(psp, psp_offset::tail_length, uint8_t(t.size()));
        m->mem().copy_in(psp, psp_offset::tail,
                         std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
        m->mem().write8(psp, uint16_t(psp_offset::tail + t.size()), 0x0D);
        exec_parameters p;
        p.tail_segment = psp;
        p.tail_offset = psp_offset::tail_length;
        p.fcb1_segment = p.fcb2_segment = psp;
        p.fcb1_offset = psp_offset::fcb1;
        p.fcb2_offset = psp_offset::fcb2;
        return p;
    }

    // Handle 1 of the parent to a DOS file, as a redirection leaves it.
    void output_to(const std::string& dos_name) {
        auto f = m->files().create(dos_name, 0);
        ASSERT_TRUE(f.ok());
        ASSERT_EQ(m->files().force_duplicate(f.value, 1), 0);
        m->files().close(f.value);
    }

    fs::path base_;
    machine_settings settings;
    std::unique_ptr<machine> m;
};

TEST_F(exec_machine, a_script_gets_the_dos_environment_arguments_folder_and_handles) {
    load({"PATH=C:\\BIN;Z:\\", "GREETING=cześć", "COMSPEC=Z:\\COMMAND.COM"});
    put("SHOW.COM",
        "#!/bin/sh\n"
        "for a in \"$@\"; do echo \"arg[$a]\"; done\n"
        "echo \"cwd=$(pwd)\"\n"
        "echo \"PATH=$PATH\"\n"
        "echo \"GREETING=$GREETING\"\n"
        "env | grep '^BRANNIX_\\(CHILD\\|DOS_PATH\\|CURRENT\\|HANDLES\\|TAIL\\)=' | sort\n"
        "exit 7\n",
        true);
    output_to("C:\\OUT.TXT");
    EXPECT_EQ(m->exec("C:\\SHOW.COM", tail(" one \"two three\" a\\\"b ż")), 0);
    const std::string expected =
        "arg[one]\narg[two three]\narg[a\"b]\narg[ż]\n"
        "cwd=" +
        fs::canonical(host("SUB")).string() +
        "\n"
        "PATH=/usr/bin:/bin\n"
        "GREETING=cześć\n"
        "BRANNIX_CHILD=1\n"
        "BRANNIX_CURRENT=C:\\SUB;A:\\;Z:\\\n"
        "BRANNIX_DOS_PATH=C:\\BIN;Z:\\\n"
        "BRANNIX_HANDLES=0=con,1=file,2=con\n"
        "BRANNIX_TAIL= one \"two three\" a\\\"b ż\n";
    EXPECT_EQ(content("OUT.TXT"), expected);
    EXPECT_EQ(m->return_code().code, 7);
    EXPECT_EQ(m->return_code().type, termination::normal);
}

TEST_F(exec_machine, from_a_drive_without_a_disk_the_child_starts_in_its_own_folder) {
    struct counting : interrupt_handler {
        int calls = 0;
        void call(registers&) override { ++calls; }
    } critical;
    m->vectors().set(vector::critical_error, &critical);
    load({});
    put("WHERE.COM", "#!/bin/sh\npwd\n", true);
    output_to("C:\\OUT.TXT");
    m->files().select_drive(0);
    ASSERT_EQ(m->exec("C:\\WHERE.COM", tail("")), 0);
    EXPECT_EQ(content("OUT.TXT"), fs::canonical(host("")).string() + "\n");
    EXPECT_EQ(critical.calls, 0);
}

TEST_F(exec_machine, what_exec_refuses_carries_its_dos_error) {
    load({});
    put("PLAIN.COM", "MZ just text\n", true);
    put("REAL.EXE", "MZ\x90\x00", true);
    put("NORUN.COM", "#!/bin/sh\nexit 0\n", false);
    put("NOSHELL.COM", "#!/nonexistent/interpreter\n", true);
    fs::create_directory(host("DIR.COM"));
    const struct {
        const char* path;
        uint16_t error;
    } cases[] = {
        {"C:\\MISSING.COM", dos_error::file_not_found},
        {"C:\\NODIR\\X.COM", dos_error::path_not_found},
        {"C:\\DIR.COM", dos_error::access_denied},
        {"C:\\PLAIN.COM", dos_error::invalid_format},
        {"C:\\REAL.EXE", dos_error::invalid_format},
        {"C:\\NORUN.COM", dos_error::invalid_format},
        {"C:\\NOSHELL.COM", dos_error::invalid_format},
    };
    for (const auto& c : cases) EXPECT_EQ(m->exec(c.path, tail("")), c.error) << c.path;
}

TEST_F(exec_machine, the_way_a_child_ends_becomes_its_return_code) {
    load({});
    const struct {
        const char* body;
        uint8_t code;
        uint8_t type;
    } cases[] = {
        {"exit 0", 0, termination::normal},
        {"exit 300", 44, termination::normal},  // the low byte, as DOS keeps it
        {"kill -INT $$", 0, termination::ctrl_c},
        {"kill -TERM $$", 128 + 15, termination::normal},
    };
    for (const auto& c : cases) {
        put("END.COM", std::string("#!/bin/sh\n") + c.body + "\n", true);
        ASSERT_EQ(m->exec("C:\\END.COM", tail("")), 0) << c.body;
        EXPECT_EQ(m->return_code().code, c.code) << c.body;
        EXPECT_EQ(m->return_code().type, c.type) << c.body;
    }
}

// A child gets every signal at its default, whatever this process
// ignores or handles, except those ignored since it was started (as
// under nohup), which it keeps ignoring.
TEST_F(exec_machine, a_child_starts_with_signals_at_their_defaults_but_those_ignored_from_the_start) {
    std::signal(SIGURG, SIG_IGN);   // as the host started us
    std::signal(SIGINT, SIG_IGN);   // the ones the shell takes over
    std::signal(SIGUSR1, [](int) {});
    load({});
    put("SIGS.COM", "#!/bin/sh\nsed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status\n", true);
    for (int start = 0; start < 2; ++start) {  // the first start and those after it
        output_to("C:\\OUT.TXT");
        ASSERT_EQ(m->exec("C:\\SIGS.COM", tail("")), 0);
        const uint64_t ignored = std::stoull(content("OUT.TXT"), nullptr, 16);
        auto bit = [](int sig) { return uint64_t(1) << (sig - 1); };
        EXPECT_TRUE(ignored & bit(SIGURG)) << start;
        EXPECT_FALSE(ignored & bit(SIGINT)) << start;
        EXPECT_FALSE(ignored & bit(SIGUSR1)) << start;
    }
}

// Ctrl-C at the terminal reaches the child and its parent alike. A child
// that lives through it dealt with it itself, as a DOS program with its own
// INT 23h handler does: the parent's Ctrl-Break handler is not asked.
TEST_F(exec_machine, a_child_that_lives_through_a_ctrl_c_leaves_no_break_behind) {
    struct answering : interrupt_handler {
        int calls = 0;
        void call(registers& r) override {
            ++calls;
            r.carry = true;
        }
    } handler;
    m->vectors().set(vector::ctrl_break, &handler);
    load({});
    put("QUIET.COM", "#!/bin/sh\ntrap 'echo took it' INT\nkill -INT $PPID\nkill -INT $$\nexit 0\n",
        true);
    output_to("C:\\OUT.TXT");
    ASSERT_EQ(m->exec("C:\\QUIET.COM", tail("")), 0);
    EXPECT_EQ(content("OUT.TXT"), "took it\n");
    EXPECT_EQ(m->return_code().type, termination::normal);
    EXPECT_EQ(m->return_code().code, 0);
    EXPECT_EQ(handler.calls, 0);
}

TEST_F(exec_machine, a_long_tail_comes_whole_from_cmdline) {
    std::string args;
    for (int i = 0; i < 40; ++i) args += " w" + std::to_string(i);
    load({"CMDLINE=COUNT" + args});
    put("COUNT.COM", "#!/bin/sh\necho \"$# $1 ${40}\"\n", true);
    output_to("C:\\OUT.TXT");
    ASSERT_GT(args.size(), 125u);
    ASSERT_EQ(m->exec("C:\\COUNT.COM", tail(args.substr(0, 125))), 0);
    EXPECT_EQ(content("OUT.TXT"), "40 w0 w39\n");
}

TEST_F(exec_machine, standard_input_is_the_file_behind_handle_0) {
    load({});
    put("IN.TXT", "from a DOS file\n", false);
    put("CAT.COM", "#!/bin/sh\nwhile read l; do echo \"got $l\"; done\n", true);
    auto in = m->files().open("C:\\IN.TXT", open_access::read);
    ASSERT_TRUE(in.ok());
    ASSERT_EQ(m->files().force_duplicate(in.value, 0), 0);
    output_to("C:\\OUT.TXT");
    ASSERT_EQ(m->exec("C:\\CAT.COM", tail("")), 0);
    EXPECT_EQ(content("OUT.TXT"), "got from a DOS file\n");
    // The parent's handles stay open after the child's are closed.
    const std::string more = "after\r\n";
    EXPECT_TRUE(m->files()
                    .write(1, std::span(reinterpret_cast<const uint8_t*>(more.data()), more.size()))
                    .ok());
    EXPECT_EQ(m->files().close(in.value), 0);
}

TEST_F(exec_machine, a_machine_short_of_memory_refuses_with_error_8) {
    load({});
    put("OK.COM", "#!/bin/sh\nexit 0\n", true);
    // Take all of conventional memory.
    std::vector<uint16_t> taken;
    for (;;) {
        auto largest = m->mem().allocate(0xFFFF);
        if (largest.value == 0) break;
        auto block = m->mem().allocate(largest.value);
        if (!block.ok()) break;
        taken.push_back(block.value);
    }
    EXPECT_EQ(m->exec("C:\\OK.COM", tail("")), dos_error::insufficient_memory);
    for (uint16_t b : taken) m->mem().free(b);
    EXPECT_EQ(m->exec("C:\\OK.COM", tail("")), 0);
}

// A second shell started by EXEC rebuilds the same drives, current
// directory and DOS PATH, and takes the tail exactly as it was passed.
TEST_F(exec_machine, a_child_shell_rebuilds_the_machine_of_its_parent) {
    load({"PATH=C:\\BIN;Z:\\", "COMSPEC=Z:\\COMMAND.COM", "MARK=ąę"});
    fs::create_directories(host("BIN"));
    put("BIN/WHERE.COM", "#!/bin/sh\necho \"where=$(pwd)\"\n", true);
    output_to("C:\\OUT.TXT");
    ASSERT_EQ(m->exec("Z:\\COMMAND.COM", tail(" /C echo \"%MARK%\"  %PATH%|where")), 0);
    EXPECT_EQ(content("OUT.TXT"), "where=" + fs::canonical(host("SUB")).string() + "\n");
    output_to("C:\\OUT.TXT");
    ASSERT_EQ(m->exec("Z:\\COMMAND.COM", tail(" /C echo \"%MARK%\"  %PATH%")), 0);
    // A DOS file gets the code page's bytes.
    EXPECT_EQ(content("OUT.TXT"), cp().from_utf8("\"ąę\"  C:\\BIN;Z:\\\r\n"));
    // DOS names in its tail stay DOS names for it, though a host program
    // would have got host paths.
    put("TOP.TXT", "top\r\n", false);
    output_to("C:\\OUT.TXT");
    ASSERT_EQ(m->exec("Z:\\COMMAND.COM", tail(" /C type C:\\TOP.TXT")), 0);
    EXPECT_EQ(content("OUT.TXT"), "top\r\n");
}

// DOS text never changes how the host loads a program: such variables
// reach a host child only as the host had them at start, and a child shell
// still sees the DOS values.
TEST_F(exec_machine, variables_that_steer_the_host_loader_keep_the_hosts_values) {
    settings.loader_variables = {{"LD_LIBRARY_PATH", "/host/lib"}};
    remake();
    load({"LD_PRELOAD=/dos/evil.so", "LD_LIBRARY_PATH=/dos/lib", "BASH_ENV=/dos/start", "KEEP=1",
          "COMSPEC=Z:\\COMMAND.COM"});
    put("SHOW.COM", "#!/bin/sh\nenv | grep -E '^(LD_|BASH_ENV|KEEP)' | sort\n", true);
    output_to("C:\\OUT.TXT");
    ASSERT_EQ(m->exec("C:\\SHOW.COM", tail("")), 0);
    EXPECT_EQ(content("OUT.TXT"), "KEEP=1\nLD_LIBRARY_PATH=/host/lib\n");
    output_to("C:\\OUT.TXT");
    ASSERT_EQ(
        m->exec("Z:\\COMMAND.COM", tail(" /C echo %LD_PRELOAD% %BASH_ENV% %LD_LIBRARY_PATH%")), 0);
    EXPECT_EQ(content("OUT.TXT"), "/dos/evil.so /dos/start /dos/lib\r\n");
}

TEST_F(exec_machine, host_programs_start_only_from_the_drives_the_settings_name) {
    settings.program_drives = "Z";
    remake();
    load({"COMSPEC=Z:\\COMMAND.COM"});
    put("RUN.COM", "#!/bin/sh\nexit 0\n", true);
    EXPECT_EQ(m->exec("C:\\RUN.COM", tail("")), dos_error::access_denied);
    EXPECT_EQ(m->exec("Z:\\COMMAND.COM", tail(" /C rem")), 0);
    settings.program_drives = "";
    remake();
    load({});
    EXPECT_EQ(m->exec("C:\\RUN.COM", tail("")), 0);
}

// Arguments that are DOS names of files and folders reach a host program as
// host paths, relative below its working folder (C:\SUB here).
TEST_F(exec_machine, dos_names_in_arguments_become_host_paths) {
    load({});
    put("fruits.txt", "", false);
    put("SUB/s1.txt", "", false);
    fs::create_directories(host("SUB/deeper"));
    put("ARGS.COM", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n", true);
    const std::string typed =
        " S1.TXT DEEPER C:\\SUB\\NEW.TXT ..\\FRUITS.TXT C:\\NOPE\\X.TXT -1 *.TXT A:\\X . NUL";
    output_to("C:\\OUT.TXT");
    ASSERT_EQ(m->exec("C:\\ARGS.COM", tail(typed)), 0);
    EXPECT_EQ(content("OUT.TXT"), "[s1.txt]\n[deeper]\n[NEW.TXT]\n[" +
                                      fs::canonical(host("fruits.txt")).string() +
                                      "]\n[C:\\NOPE\\X.TXT]\n[-1]\n[*.TXT]\n[A:\\X]\n[.]\n[NUL]\n");
    // Turned off, every argument goes as written.
    settings.path_arguments = false;
    remake();
    load({});
    output_to("C:\\OUT.TXT");
    ASSERT_EQ(m->exec("C:\\ARGS.COM", tail(" S1.TXT C:\\SUB\\NEW.TXT")), 0);
    EXPECT_EQ(content("OUT.TXT"), "[S1.TXT]\n[C:\\SUB\\NEW.TXT]\n");
}

TEST_F(exec_machine, a_start_without_descriptors_left_is_error_4) {
    load({});
    put("OK.COM", "#!/bin/sh\nexit 0\n", true);
    ASSERT_EQ(m->exec("C:\\OK.COM", tail("")), 0);  // its folder's listing is kept
    platform_test::descriptors_used_up hogs;
    ASSERT_TRUE(hogs.ok());
    const uint16_t none_left = m->exec("C:\\OK.COM", tail(""));
    // One left: the program file opens, the folder it would start in does not.
    hogs.give_back(1);
    const uint16_t one_left = m->exec("C:\\OK.COM", tail(""));
    hogs.give_all_back();
    EXPECT_EQ(none_left, dos_error::too_many_open_files);
    EXPECT_EQ(one_left, dos_error::too_many_open_files);
    EXPECT_EQ(m->exec("C:\\OK.COM", tail("")), 0);
}

// One thread keeps flipping links between places inside the drive and
// outside it, and a real folder with a link that leads out, while EXEC
// starts programs through them and in a current directory reached through
// one: no program outside is ever run (those exit with 1) and none starts in
// a folder outside.
TEST_F(exec_machine, links_flipped_while_programs_start_never_lead_outside) {
    const fs::path outside = base_ / "outside";
    fs::create_directories(outside / "BIN");
    fs::create_directories(host("inner"));
    fs::create_directories(host("BIN"));
    for (const fs::path& folder : {host(""), host("BIN")})
        fs::copy_file("/bin/true", folder / "PROG.COM");
    for (const fs::path& folder : {outside, outside / "BIN"})
        fs::copy_file("/bin/false", folder / "PROG.COM");
    fs::copy_file("/bin/pwd", host("PWD.COM"));
    const std::string inside_root = fs::canonical(host("")).string();
    auto point_link = [](const fs::path& link, const fs::path& target) {
        const fs::path fresh = link.string() + ".new";
        fs::remove(fresh);
        fs::create_symlink(target, fresh);
        fs::rename(fresh, link);
    };
    point_link(host("FLIP.COM"), "PROG.COM");
    point_link(host("HERE"), "inner");
    unsigned flips = 0;  // goes on from one way of confining to the other
    for (bool walking : {false, true}) {
        confine_by_walking_only(walking);
        load({});
        std::atomic<bool> done{false};
        std::thread flipper([&] {
            const fs::path real = host("BIN"), parked = host("parked");
            for (; !done; ++flips) {
                const unsigned i = flips;
                point_link(host("FLIP.COM"), i % 2 ? outside / "PROG.COM" : fs::path("PROG.COM"));
                point_link(host("HERE"), i % 2 ? outside : fs::path("inner"));
                if (i % 2 == 0) {
                    fs::rename(real, parked);
                    fs::create_directory_symlink(outside / "BIN", real);
                } else {
                    fs::remove(real);
                    fs::rename(parked, real);
                }
            }
        });
        int ran = 0, ran_outside = 0, started_outside = 0;
        for (int round = 0; round < 150; ++round) {
            for (const char* program : {"C:\\FLIP.COM", "C:\\BIN\\PROG.COM"}) {
                if (m->exec(program, tail("")) != 0) continue;
                ++ran;
                ran_outside += m->return_code().code != 0;
            }
            if (m->files().change_directory("\\HERE") == 0) {
                output_to("C:\\OUT.TXT");
                if (m->exec("C:\\PWD.COM", tail("")) == 0)
                    started_outside += !content("OUT.TXT").starts_with(inside_root);
                m->files().change_directory("\\");
            }
        }
        done = true;
        flipper.join();
        confine_by_walking_only(false);
        EXPECT_EQ(ran_outside, 0) << walking;
        EXPECT_EQ(started_outside, 0) << walking;
        EXPECT_GT(ran, 0) << walking;
        remake();
    }
}

TEST(command_tail, splits_by_the_dos_c_run_time_rule) {
    const struct {
        const char* tail;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"  a\tb  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"a\\b \\\\", {"a\\b", "\\\\"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"\"open to the end", {"open to the end"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_tail(c.tail), c.args) << c.tail;
}

TEST(fcb_name, parses_drive_name_and_extension) {
    const struct {
        const char* text;
        uint8_t drive;
        const char* name;  // 11 characters
        uint8_t result;
        size_t used;
    } cases[] = {
        {" a:file.txt rest", 1, "FILE    TXT", 0, 11},
        {"*.c", 0, "????????C  ", 1, 3},
        {" longfilename.text", 0, "LONGFILETEX", 0, 18},
        {"1:x", 0, "           ", 0xFF, 0},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 37> fcb{};
        uint8_t result = 9;
        EXPECT_EQ(parse_fcb_name(c.text, fcb, result), c.used) << c.text;
        EXPECT_EQ(result, c.result) << c.text;
        if (c.result == 0xFF) continue;
        EXPECT_EQ(fcb[0], c.drive) << c.text;
        EXPECT_EQ(std::string(fcb.begin() + 1, fcb.begin() + 12), c.name) << c.text;
    }
}

}  // namespace
}  // namespace platform
