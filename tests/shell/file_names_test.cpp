/*
 * Drives the shell's file layer against real host folders: working out full, true and short names,
 * querying attributes, searching, and opening, creating, renaming and deleting. Most tests fill
 * the machine's C: folder, load the shell, call a function with a DOS name and then look at the
 * host folder to see what really happened. Two switches decide which names come back, the
 * machine's lfn option for the long-name services and the shell's lfn_enabled, and many tests run
 * with one of them on and off. Searches and opened files hold handles that have to be closed.
 */
#include "shell/files/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "shell/core/dispatch.h"
#include "shell_fixture.h"

namespace {

using shell_test::shell_machine;
using shell_test::temp_folder;
namespace fs = std::filesystem;
namespace bits = shell::attribute_query_bits;

// Read in binary, so bytes compare as stored. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string content_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Hidden, system and archive as the host keeps them; false without
// extended attributes.
bool set_dos_attributes(const fs::path& p, const std::string& value) {
    // The value is the attribute byte written as hex text, such as "0x22". Flags of 0 let setxattr
    // create the attribute or replace it.
    return setxattr(p.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

// Names are sorted, because the order of a search is not part of what the tests check. find_close
// is called even when the first search failed, so it has to cope with a record that found nothing.
std::vector<std::string> found_names(shell::shell_state& sh, std::string_view pattern,
                                     uint8_t mask) {
    std::vector<std::string> names;
    shell::find_record r;
    for (int err = shell::find_first(sh, pattern, r, mask); err == 0;
         err = shell::find_next(sh, r)) {
        names.push_back(r.name);
    }
    shell::find_close(sh, r);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(file_names, full_path_resolves_dots_separators_and_current_directories) {
    shell_machine m;
    temp_folder d_folder;
    fs::create_directories(d_folder.path() / "WORK");
    fs::create_directories(m.host("DOS"));
    platform::drive_config d;
    d.letter = 'D';
    d.host_folder = d_folder.path().string();
    m.machine().files().mount(d);
    auto& sh = m.loaded();
    platform::file_system& files = sh.files();
    // Each drive keeps its own current directory, which the rows for "D:FILE.TXT", "D:" and "C:"
    // rely on.
    ASSERT_EQ(files.change_directory("D:\\WORK"), 0);
    ASSERT_EQ(files.change_directory("C:\\DOS"), 0);

    struct row {
        const char *name, *result;
    };
    // Each dot beyond the first climbs one level, so "..." in C:\A\...\B goes up two, stops at the
    // root and leaves C:\B. Nothing here has to exist: names are resolved as text.
    const row rows[] = {
        {"c:/x/./y/../z", "C:\\X\\Z"},
        {"D:FILE.TXT", "D:\\WORK\\FILE.TXT"},
        {"C:\\A\\...\\B", "C:\\B"},
        {"C:\\A\\B\\..", "C:\\A\\"},  // a final dots component keeps the backslash
        {"C:\\A\\.", "C:\\A\\"},
        {"file.txt", "C:\\DOS\\FILE.TXT"},
        {"..\\x\\..\\y", "C:\\Y"},
        {"\\\\x\\\\\\y", "C:\\X\\Y"},
        {"C:\\DOS\\.\\.\\BIN", "C:\\DOS\\BIN"},
        {"C:\\..\\..\\..\\X", "C:\\X"},  // never above the root
        {"..\\..\\..", "C:\\"},
        {"C:", "C:\\DOS"},
        {"D:", "D:\\WORK"},
        {"\\ROOT.TXT", "C:\\ROOT.TXT"},
        {"SUB\\", "C:\\DOS\\SUB\\"},
        {"README.", "C:\\DOS\\README."},
        {"dir.x\\a.b.c", "C:\\DOS\\DIR.X\\A.B.C"},
        {"/", "C:\\"},
    };
    // A failure shows as "?", a result that none of the rows expects.
    for (const auto& r : rows)
        EXPECT_EQ(shell::full_path(sh, r.name).value_or("?"), r.result) << r.name;
    EXPECT_EQ(m.err(), "");

    // National upper-casing: the Polish letters of the code page.
    const platform::code_page& cp = m.machine().con().active_code_page();
    EXPECT_EQ(cp.to_utf8(shell::full_path(sh, cp.from_utf8("c:\\zażółć.txt")).value_or("?")),
              "C:\\ZAŻÓŁĆ.TXT");

    // A drive that is not there, or a drive part that is no letter.
    for (const char* bad : {"Q:FILE", "1:FILE"}) {
        m.clear_output();
        EXPECT_FALSE(shell::full_path(sh, bad)) << bad;
        // The message quotes the name as it was typed, not a resolved form of it.
        EXPECT_EQ(m.err(), std::string("Pliku nie odnaleziono. - '") + bad + "'\n");
    }
}

TEST(file_names, true_names_use_long_names_where_they_exist) {
    for (bool lfn : {true, false}) {
        shell_test::machine_options options;
        options.lfn = lfn;
        shell_machine m(options);
        fs::create_directories(m.host("Long Folder"));
        m.put_file("Long Folder/Some Letter.txt", "x");
        auto& sh = m.loaded();
        const std::string folder = lfn ? "C:\\Long Folder" : "C:\\LONGFO~1";
        EXPECT_EQ(shell::true_name(sh, "long folder\\some letter.txt").value_or("?"),
                  folder + (lfn ? "\\Some Letter.txt" : "\\SOMELE~1.TXT"));
        EXPECT_EQ(shell::true_name(sh, "longfo~1").value_or("?"), folder);
        // What does not exist has the canonical short form.
        EXPECT_EQ(shell::true_name(sh, "..\\x\\..\\y").value_or("?"), "C:\\Y");
        // The last part does not exist, so the whole path is given in short form, even the folder
        // that has a long name. NewLetter is cut to eight characters, NEWLETTE.
        EXPECT_EQ(shell::true_name(sh, "C:/Long Folder/./NewLetter.txt").value_or("?"),
                  "C:\\LONGFO~1\\NEWLETTE.TXT");
        EXPECT_EQ(
            shell::same_true_name(sh, "LONGFO~1\\SOMELE~1.TXT", "c:\\long folder\\Some Letter.txt"),
            1);
        EXPECT_EQ(shell::same_true_name(sh, "a.txt", "b.txt"), 0);
        // -1 tells that one of the names could not be resolved, apart from 0 for different files.
        // It also prints the one message this test expects.
        EXPECT_EQ(shell::same_true_name(sh, "a.txt", "Q:\\b.txt"), -1);
        EXPECT_EQ(m.err(), "Pliku nie odnaleziono. - 'Q:\\b.txt'\n");
    }
}

TEST(file_names, one_file_reached_by_two_drives_or_a_link_has_one_true_object) {
    shell_machine m;
    m.put_file("DATA.TXT", "x");
    m.put_file("OTHER.TXT", "y");
    fs::create_symlink("DATA.TXT", m.host("LINK.TXT"));
    platform::drive_config d;
    d.letter = 'D';
    // D: is mounted on the very folder that C: uses, so DATA.TXT is one host file with two DOS
    // paths.
    d.host_folder = m.host("").string();
    m.machine().files().mount(d);
    auto& sh = m.loaded();
    EXPECT_EQ(shell::same_true_name(sh, "C:\\DATA.TXT", "D:\\DATA.TXT"), 1);
    EXPECT_EQ(shell::same_true_name(sh, "C:\\LINK.TXT", "DATA.TXT"), 1);
    EXPECT_EQ(shell::same_true_name(sh, "D:\\OTHER.TXT", "C:\\DATA.TXT"), 0);
    // Neither file exists, so there is no common object to find, and the two names differ by their
    // drive.
    EXPECT_EQ(shell::same_true_name(sh, "D:\\NEW.TXT", "C:\\NEW.TXT"), 0);
}

// Only the directory is turned into its short form. A name that does not exist comes back
// unchanged, and with long names switched off the directory does too.
TEST(file_names, short_names_are_made_only_where_dos_needs_them) {
    shell_machine m;
    fs::create_directories(m.host("Long Folder"));
    m.put_file("Long File Name.txt", "x");
    auto& sh = m.loaded();
    // A file DOS opens by its long name as it stands.
    EXPECT_EQ(shell::short_name(sh, "Long File Name.txt"), "Long File Name.txt");
    EXPECT_EQ(shell::short_name(sh, "C:\\Long Folder"), "C:\\LONGFO~1");
    EXPECT_EQ(shell::short_name(sh, "missing\\name"), "missing\\name");
    sh.lfn_enabled = 0;
    EXPECT_EQ(shell::short_name(sh, "C:\\Long Folder"), "C:\\Long Folder");
}

// 0 stands for a name that does not exist, a missing drive included. A root and a bare drive give
// the directory bit alone, while an ordinary directory also gets the writable bit.
TEST(file_names, attribute_query_marks_directories_files_and_writable_ones) {
    shell_machine m;
    fs::create_directories(m.host("SUB"));
    m.put_file("PLAIN.TXT", "x");
    m.put_file("LOCKED.TXT", "x");
    // Taking the host's write permission away is what makes the file read-only for DOS.
    chmod(m.host("LOCKED.TXT").c_str(), 0444);
    auto& sh = m.loaded();
    EXPECT_EQ(shell::attribute_query(sh, "C:\\"), bits::directory);
    EXPECT_EQ(shell::attribute_query(sh, "c:"), bits::directory);
    EXPECT_EQ(shell::attribute_query(sh, "Q:"), 0);
    EXPECT_EQ(shell::attribute_query(sh, "MISSING.TXT"), 0);
    EXPECT_EQ(shell::attribute_query(sh, "SUB"), bits::directory | bits::writable);
    uint16_t plain = shell::attribute_query(sh, "PLAIN.TXT");
    // Masked, because the file may carry further attribute bits that this check is not about.
    EXPECT_EQ(plain & (bits::ordinary | bits::writable | bits::directory),
              bits::ordinary | bits::writable);
    uint16_t locked = shell::attribute_query(sh, "LOCKED.TXT");
    EXPECT_EQ(locked & (bits::ordinary | bits::writable), bits::ordinary);

    if (!set_dos_attributes(m.host("PLAIN.TXT"), "0x26")) GTEST_SKIP() << "no extended attributes";
    // The stored 0x26 is hidden, system and archive (0x02, 0x04, 0x20); bit 0x01 is set as well on
    // this file, which can be written.
    EXPECT_EQ(shell::attribute_query(sh, "PLAIN.TXT"), bits::ordinary | 0x27);
}

// Long names need both the machine's services and the shell's own switch; with either one off, the
// search gives the short names.
TEST(file_names, searches_return_long_names_only_while_long_names_are_on) {
    struct row {
        bool lfn_services;
        uint8_t lfn_enabled;
        std::vector<std::string> names;
    };
    const row rows[] = {
        {true, 1, {"Long File Name.txt", "SHORT.TXT"}},
        {true, 0, {"LONGFI~1.TXT", "SHORT.TXT"}},   // LFN=N
        {false, 1, {"LONGFI~1.TXT", "SHORT.TXT"}},  // no long-name services: the DOS search
    };
    for (const auto& r : rows) {
        shell_test::machine_options options;
        options.lfn = r.lfn_services;
        shell_machine m(options);
        m.put_file("Long File Name.txt", "12345");
        m.put_file("SHORT.TXT", "");
        fs::create_directories(m.host("SUBDIR"));
        auto& sh = m.loaded();
        sh.lfn_enabled = r.lfn_enabled;
        // Mask 0x21 lacks the directory bit 0x10, so SUBDIR stays out of this list; the search
        // with 0x10 further down finds it.
        EXPECT_EQ(found_names(sh, "*.*", 0x21), r.names);

        shell::find_record record;
        // The pattern matches in any case and in both modes: "long*" fits LONGFI~1.TXT as well as
        // the long name. There is just one such file, so find_next has to report the end.
        ASSERT_EQ(shell::find_first(sh, "long*.*", record, 0), 0);
        EXPECT_EQ(record.size, 5u);
        EXPECT_EQ(record.attribute & platform::attribute::directory, 0);
        EXPECT_NE(record.date, 0);
        EXPECT_EQ(record.long_search, r.lfn_services && r.lfn_enabled);
        EXPECT_EQ(shell::find_next(sh, record), platform::dos_error::no_more_files);
        // Closing resets long_search, which marks that the record no longer holds a long-name
        // search.
        shell::find_close(sh, record);
        EXPECT_FALSE(record.long_search);
        EXPECT_EQ(found_names(sh, "SUB*", 0x10), std::vector<std::string>{"SUBDIR"});
        EXPECT_NE(shell::find_first(sh, "NOTHING.*", record, 0x37), 0);
    }
}

// Each round opens a search and closes it before the end is reached. Handles that were not given
// back would run out if there are fewer than 200 of them, and a later find_first or long_search
// check would fail.
TEST(file_names, closed_searches_give_their_handles_back) {
    shell_machine m;
    m.put_file("Long File Name.txt", "");
    auto& sh = m.loaded();
    for (int i = 0; i < 200; ++i) {
        shell::find_record r;
        ASSERT_EQ(shell::find_first(sh, "*.txt", r, 0), 0);
        ASSERT_TRUE(r.long_search) << "search " << i;
        shell::find_close(sh, r);
    }
    // Long names switched off while a search runs: closing still frees it.
    for (int i = 0; i < 200; ++i) {
        shell::find_record r;
        sh.lfn_enabled = 1;
        ASSERT_EQ(shell::find_first(sh, "*.txt", r, 0), 0);
        ASSERT_TRUE(r.long_search) << "search " << i;
        // find_close has to go by what the record says about its own search, not by the switch,
        // which may have changed since find_first.
        sh.lfn_enabled = 0;
        shell::find_close(sh, r);
    }
}

TEST(file_names, hidden_and_system_entries_need_their_bits_in_the_mask) {
    shell_machine m;
    m.put_file("SEEN.TXT", "");
    m.put_file("SECRET.TXT", "");
    // 0x22 is hidden plus archive. The archive bit does not keep a file out of a search, but the
    // hidden bit does unless the mask has 0x02 too, as 0x27 has and 0x21 has not.
    if (!set_dos_attributes(m.host("SECRET.TXT"), "0x22")) GTEST_SKIP() << "no extended attributes";
    auto& sh = m.loaded();
    for (uint8_t enabled : {1, 0}) {
        sh.lfn_enabled = enabled;
        EXPECT_EQ(found_names(sh, "*.TXT", 0x21), std::vector<std::string>{"SEEN.TXT"});
        EXPECT_EQ(found_names(sh, "*.TXT", 0x27),
                  (std::vector<std::string>{"SECRET.TXT", "SEEN.TXT"}));
    }
}

// The arguments behind the name are the access mode, here 0 to read and 1 to write, then whether
// to create a missing file, then whether to append.
TEST(file_names, open_file_creates_appends_and_never_cuts_a_file) {
    shell_machine m;
    m.put_file("OLD.TXT", "old");
    auto& sh = m.loaded();
    platform::file_system& files = sh.files();
    // Writes and also closes the handle, so the host file can be read right after and the handle
    // must not be used again.
    auto write = [&](int handle, std::string_view text) {
        files.write(uint16_t(handle),
                    std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        files.close(uint16_t(handle));
    };

    EXPECT_EQ(shell::open_file(sh, "MISSING.TXT", 0, false, false), -1);
    EXPECT_FALSE(fs::exists(m.host("MISSING.TXT")));

    int h = shell::open_file(sh, "OLD.TXT", 1, true, true);
    ASSERT_GE(h, 0);
    write(h, "+more");
    EXPECT_EQ(content_of(m.host("OLD.TXT")), "old+more");

    // Without append the write starts at the beginning and covers only its own length: N replaces
    // the "o" and the other seven bytes stay.
    h = shell::open_file(sh, "OLD.TXT", 1, true, false);  // create does not cut an existing file
    ASSERT_GE(h, 0);
    write(h, "N");
    EXPECT_EQ(content_of(m.host("OLD.TXT")), "Nld+more");

    h = shell::open_file(sh, "New Long Name.txt", 1, true, false);
    ASSERT_GE(h, 0);
    write(h, "new");
    EXPECT_EQ(content_of(m.host("New Long Name.txt")), "new");

    // Devices, with or without their colon: nothing is made on the disk.
    for (const char* device : {"NUL:", "nul", "CON:"}) {
        h = shell::open_file(sh, device, 1, true, false);
        ASSERT_GE(h, 0) << device;
        auto info = files.device_information(uint16_t(h));
        // The device bit proves that the name reached a DOS device; an ordinary file called NUL
        // would open just as well.
        EXPECT_TRUE(info.ok() && (info.value & platform::device_info::character_device)) << device;
        files.close(uint16_t(h));
    }
    std::vector<std::string> listing;
    for (const auto& e : fs::directory_iterator(m.host(""))) listing.push_back(e.path().filename());
    std::sort(listing.begin(), listing.end());
    // The whole folder is compared, so a stray NUL or CON file would fail the test.
    EXPECT_EQ(listing, (std::vector<std::string>{"New Long Name.txt", "OLD.TXT"}));
}

// create_file returns 0 once the file is made and -1 when the name is taken, and the old content
// is read back to show it was not cut.
TEST(file_names, create_file_never_replaces_with_or_without_long_names) {
    for (uint8_t enabled : {1, 0}) {
        shell_machine m;
        m.put_file("KEEP.TXT", "kept");
        auto& sh = m.loaded();
        sh.lfn_enabled = enabled;
        EXPECT_EQ(shell::create_file(sh, "KEEP.TXT", 0), -1);
        EXPECT_EQ(content_of(m.host("KEEP.TXT")), "kept");
        EXPECT_EQ(shell::create_file(sh, "FreshName.txt", 0), 0);
        // Without long names DOS makes the 8.3 form of what was written,
        // and a name that has none is refused.
        EXPECT_TRUE(fs::exists(m.host(enabled ? "FreshName.txt" : "FRESHNAM.TXT")));
        // The blank has no place in an 8.3 name, so without long names the call is refused,
        // whereas FreshName is merely cut to FRESHNAM.
        EXPECT_EQ(shell::create_file(sh, "Fresh Name.txt", 0), enabled ? 0 : -1);
    }
}

TEST(file_names, rename_file_refuses_an_existing_target_and_keeps_long_names) {
    for (bool lfn : {true, false}) {
        shell_test::machine_options options;
        options.lfn = lfn;
        shell_machine m(options);
        m.put_file("A.TXT", "a");
        m.put_file("B.TXT", "b");
        auto& sh = m.loaded();
        uint16_t error = 0;
        // The target differs from B.TXT only in case, yet counts as the same existing file. The
        // reason for the -1 comes back through the error pointer, and both files keep their
        // content.
        EXPECT_EQ(shell::rename_file(sh, "A.TXT", "b.txt", &error), -1);
        EXPECT_EQ(error, platform::dos_error::access_denied);
        EXPECT_EQ(content_of(m.host("A.TXT")), "a");
        EXPECT_EQ(content_of(m.host("B.TXT")), "b");

        EXPECT_EQ(shell::rename_file(sh, "MISSING.TXT", "C.TXT", &error), -1);
        EXPECT_EQ(error, platform::dos_error::file_not_found);

        EXPECT_EQ(shell::rename_file(sh, "A.TXT", "RenamedLetter.txt", &error), 0);
        // Without the long-name services the new name is cut to eight characters and upper-cased:
        // RENAMEDL.TXT.
        EXPECT_EQ(content_of(m.host(lfn ? "RenamedLetter.txt" : "RENAMEDL.TXT")), "a");
    }
}

TEST(file_names, directories_are_made_changed_and_removed_by_long_names) {
    shell_machine m;
    auto& sh = m.loaded();
    EXPECT_EQ(shell::make_directory(sh, "My Projects"), 0);
    EXPECT_TRUE(fs::is_directory(m.host("My Projects")));
    // A second directory that differs only in case is refused, although the host could hold both.
    EXPECT_EQ(shell::make_directory(sh, "my projects"), -1);
    EXPECT_EQ(shell::change_directory(sh, "My Projects"), 0);
    // Drive 0 asks for the current drive. The answer is the short form without drive letter or
    // leading backslash.
    EXPECT_EQ(sh.files().current_directory(0).value, "MYPROJ~1");
    // Leaves the directory first, so that the removal that follows is not of the current
    // directory.
    EXPECT_EQ(shell::change_directory(sh, "\\"), 0);
    EXPECT_EQ(shell::remove_directory(sh, "C:\\My Projects"), 0);
    EXPECT_FALSE(fs::exists(m.host("My Projects")));
    EXPECT_EQ(shell::remove_directory(sh, "C:\\My Projects"), -1);

    sh.lfn_enabled = 0;
    EXPECT_EQ(shell::make_directory(sh, "OtherDirectory"), 0);
    EXPECT_TRUE(fs::is_directory(m.host("OTHERDIR")));

    m.put_file("Doomed File.txt", "");
    sh.lfn_enabled = 1;
    EXPECT_EQ(shell::delete_file(sh, "doomed file.txt"), 0);
    // delete_file returns the DOS error itself, unlike the directory functions above, which return
    // -1.
    EXPECT_EQ(shell::delete_file(sh, "doomed file.txt"), platform::dos_error::file_not_found);
}

// Nothing a DOS name says leads to a host file outside the drive's folder:
// not ".." chains, not host paths, not symbolic links that point out.
TEST(file_names, no_name_reaches_a_host_file_outside_the_drive) {
    temp_folder outside;
    std::ofstream(outside.path() / "secret.txt") << "secret";
    shell_machine m;
    fs::create_directories(m.host("inner"));
    fs::create_directory_symlink(outside.path(), m.host("link"));
    fs::create_symlink(outside.path() / "secret.txt", m.host("escape.txt"));
    const std::string up_to_host_root = "..\\..\\..\\..\\..\\..\\..\\..\\..\\..";
    // Ten levels up is more than the machine's folder is meant to need, so the rest of the name
    // would start at the host's root if ".." were handed to the host.
    const std::string host_path = outside.path().string();
    const std::string names[] = {
        up_to_host_root + outside.path().string() + "\\secret.txt",
        "C:" + host_path + "/secret.txt",
        host_path + "/secret.txt",
        "inner\\..\\..\\..\\" + outside.path().filename().string() + "\\secret.txt",
        "link\\secret.txt",
        "escape.txt",
        "C:\\link\\..\\link\\secret.txt",
    };
    auto& sh = m.loaded();
    for (const auto& name : names) {
        // Both name modes are tried, because the long-name calls and the plain DOS calls each have
        // to refuse these names.
        for (uint8_t lfn : {1, 0}) {
            sh.lfn_enabled = lfn;
            EXPECT_EQ(shell::open_file(sh, name, 0, false, false), -1) << name;
            EXPECT_EQ(shell::attribute_query(sh, name), 0) << name;
            EXPECT_EQ(found_names(sh, name, 0x37), std::vector<std::string>{}) << name;
            // The drive's root would take the new name, so a rename that got through would leave
            // GOT.TXT there; its absence is checked at the end.
            EXPECT_NE(shell::rename_file(sh, name, "C:\\GOT.TXT"), 0) << name;
            EXPECT_EQ(shell::delete_file(sh, name) == 0, false) << name;
            // true_name may refuse the name or resolve it. If it answers, the text has to stay on
            // C: and show nothing of the host path.
            if (auto t = shell::true_name(sh, name)) {
                EXPECT_EQ(t->find(host_path), std::string::npos) << *t;
                EXPECT_TRUE(t->starts_with("C:\\")) << *t;
            }
        }
    }
    // A search of the whole drive does not list the links that point out.
    EXPECT_EQ(found_names(sh, "*.*", 0x37), std::vector<std::string>{"INNER"});
    // Checked last, after the renames and deletes were tried, to show that the file is still there
    // with its content.
    EXPECT_EQ(content_of(outside.path() / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(m.host("GOT.TXT")));
}

TEST(truename_command, prints_the_true_name_or_the_error) {
    shell_machine m;
    fs::create_directories(m.host("Long Folder"));
    auto& sh = m.loaded();
    struct row {
        const char *line, *out, *err;
    };
    // The whole rest of the line is one name, blanks included and without quotes. "TRUENAME..\a"
    // shows that the dots may follow the command word directly.
    const row rows[] = {
        {"TRUENAME", "C:\\\n", ""},
        {"truename ..\\x\\..\\y", "C:\\Y\n", ""},
        {"TRUENAME..\\a", "C:\\A\n", ""},
        {"truename long folder", "C:\\Long Folder\n", ""},
        {"truename Long Folder\\Letter.txt", "C:\\LONGFO~1\\LETTER.TXT\n", ""},
        // A name that does not exist and has no DOS form cannot be named.
        {"truename new letter.txt", "", "Pliku nie odnaleziono. - 'new letter.txt'\n"},
        {"truename q:\\x", "", "Pliku nie odnaleziono. - 'q:\\x'\n"},
    };
    // Lines go through dispatch_command, so finding the command and cutting off its argument are
    // tested along with TRUENAME itself.
    for (const auto& r : rows) {
        m.clear_output();
        shell::dispatch_command(sh, r.line);
        EXPECT_EQ(m.out(), r.out) << r.line;
        EXPECT_EQ(m.err(), r.err) << r.line;
    }
    // The directory is entered by its short name, yet the bare command prints the long one.
    ASSERT_EQ(sh.files().change_directory("LONGFO~1"), 0);
    m.clear_output();
    shell::dispatch_command(sh, "truename");
    EXPECT_EQ(m.out(), "C:\\Long Folder\n");
}

}  // namespace
