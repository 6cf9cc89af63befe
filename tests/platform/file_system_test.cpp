// Drives, paths, names, attributes and searches of the DOS file system.
#include "platform/file_system.h"

#include "tests/platform/file_test_fixture.h"

namespace platform {
namespace {

using file_paths = file_system_fixture;

// true_name works on text and the current directory, so most rows name files that do not exist.
// LONGFO~1 is the exception: that alias is only known by looking at the host folder, which is why
// "Long Folder Name" is made first.
TEST_F(file_paths, true_name_follows_the_dos_rules) {
    folder("DIR/SUB");
    folder("Long Folder Name");
    // Names without a leading separator are resolved from here, so "file.txt" becomes
    // C:\DIR\SUB\FILE.TXT. If this step failed, the relative rows below would mean nothing, hence
    // ASSERT.
    ASSERT_EQ(fs->change_directory("\\DIR\\SUB"), 0);
    // Three dots climb two levels and four climb three, stopping at the root: "...\DIR\...\X" goes
    // up to C:\, into DIR, up again as far as the root, then adds X. Trailing dots and spaces are
    // dropped, and long parts are cut to eight and three characters. A device name wins over
    // folder, extension and colon, and its answer has a forward slash, as in C:/CON.
    struct row {
        const char* in;
        const char* out;
    } rows[] = {
        {"C:\\", "C:\\"},
        {"file.txt", "C:\\DIR\\SUB\\FILE.TXT"},
        {"c:/dir/./sub/../file.txt", "C:\\DIR\\FILE.TXT"},
        {"\\\\dir\\\\\\sub//x", "C:\\DIR\\SUB\\X"},
        {"..", "C:\\DIR"},
        {"...", "C:\\"},
        {"...\\DIR\\...\\X", "C:\\X"},
        {"\\..\\..\\..\\x", "C:\\X"},  // '..' at the root stays there
        {"....", "C:\\"},
        {"foo.", "C:\\DIR\\SUB\\FOO"},
        {"foo.txt. .", "C:\\DIR\\SUB\\FOO.TXT"},
        {"verylongname.text", "C:\\DIR\\SUB\\VERYLONG.TEX"},
        {"*.*", "C:\\DIR\\SUB\\*.*"},
        {"\\long folder name\\a.txt", "C:\\LONGFO~1\\A.TXT"},
        {"C:", "C:\\DIR\\SUB"},
        {"con", "C:/CON"},
        {"C:\\DIR\\nul.txt", "C:/NUL"},
        {"Con:", "C:/CON"},
    };
    for (const auto& r : rows) {
        auto t = fs->true_name(r.in);
        EXPECT_EQ(t.error, 0) << r.in;
        EXPECT_EQ(t.value, r.out) << r.in;
    }
    // A drive that is not mapped gives its own error, while a malformed name gives path_not_found
    // rather than a cut or cleaned-up name.
    struct failing {
        const char* in;
        uint16_t error;
    } errors[] = {
        {"Q:\\x", dos_error::invalid_drive},
        {"C:\\a*\\b", dos_error::path_not_found},  // wildcards only at the end
        {"C:\\a|b", dos_error::path_not_found},
        {"C:\\a:b", dos_error::path_not_found},
        {"C:\\a b c", dos_error::path_not_found},  // no 8.3 name to be made of it
    };
    for (const auto& e : errors) EXPECT_EQ(fs->true_name(e.in).error, e.error) << e.in;
}

// Each drive remembers its own directory, and the current drive is a separate piece of state.
// Changing the directory of D: must therefore not make D: current, and selecting D: must not lose
// the directory of C:.
TEST_F(file_paths, current_directories_are_kept_per_drive) {
    folder("DOS/BIN");
    std::string d_folder = outside_folder();
    std::filesystem::create_directories(d_folder + "/Games");
    mount('D', d_folder);
    EXPECT_EQ(fs->change_directory("dos\\bin"), 0);
    EXPECT_EQ(fs->change_directory("D:\\games"), 0);  // D: changes, C: stays current
    // Two drive numberings are in use. current_drive and select_drive count from 0, so C: is 2 and
    // D: is 3; current_directory counts from 1 with 0 for the current drive, so D: is 4.
    EXPECT_EQ(fs->current_drive(), 2);
    EXPECT_EQ(fs->current_directory(0).value, "DOS\\BIN");
    EXPECT_EQ(fs->current_directory(4).value, "GAMES");
    EXPECT_EQ(fs->lfn_current_directory(4).value, "Games");
    EXPECT_EQ(fs->true_name("D:x").value, "D:\\GAMES\\X");
    // The return value is a count of drives, as with DOS function 0Eh, not the drive just
    // selected; success has to be read back through current_drive.
    EXPECT_EQ(fs->select_drive(3), 26);
    EXPECT_EQ(fs->current_drive(), 3);
    EXPECT_EQ(fs->true_name("x").value, "D:\\GAMES\\X");
    fs->select_drive(20);  // not mapped: the current drive stays
    EXPECT_EQ(fs->current_drive(), 3);

    EXPECT_EQ(fs->change_directory("C:\\nothere"), dos_error::path_not_found);
    // The folder lookup succeeds here but ends at a file, which is refused with the same error as
    // a missing folder. After both refusals C: must still be in DOS\BIN.
    put("DOS/FILE.TXT");
    EXPECT_EQ(fs->change_directory("C:\\DOS\\FILE.TXT"), dos_error::path_not_found);
    EXPECT_EQ(fs->current_directory(3).value, "DOS\\BIN");
    EXPECT_EQ(fs->current_directory(9).error, dos_error::invalid_drive);

    // A current directory fits the 64 bytes of AH=47h; a true name the 128 of AH=60h.
    std::string seven;  // seven levels of eight letters: 62 characters without the root
    // Each round adds 9 characters, so the string has 63 with its leading backslash.
    // current_directory leaves that backslash out, giving 62, or 63 bytes with the terminating
    // zero.
    for (int i = 0; i < 7; ++i) seven += "\\ABCDEFGH";
    std::string host_seven = seven.substr(1);
    std::replace(host_seven.begin(), host_seven.end(), '\\', '/');
    // The eighth level really exists on the host, so the refusal to change into it below can only
    // come from the length: 71 characters do not fit the 64 bytes.
    folder(host_seven + "/ABCDEFGH");
    fs->select_drive(2);
    EXPECT_EQ(fs->change_directory(seven), 0);
    EXPECT_EQ(fs->current_directory(0).value.size(), 62u);
    EXPECT_EQ(fs->change_directory(seven + "\\ABCDEFGH"), dos_error::path_not_found);
    EXPECT_EQ(fs->current_directory(0).value.size(), 62u);
    // The limit on the current directory does not apply to names: drive, eight levels and file
    // name make 2 + 72 + 13 = 87 characters, which fit. The next line reaches 2 + 126 = 128, and
    // the terminating zero no longer has room.
    EXPECT_EQ(fs->true_name(seven + "\\ABCDEFGH\\ABCDEFGH.TXT").error, 0);
    EXPECT_EQ(fs->true_name(seven + seven).error, dos_error::path_not_found);  // 128 characters
}

// The mapping works from host path to DOS path and back. Both directions need an entry that
// exists, since an alias such as LONGDI~1 comes from the content of the host folder.
TEST_F(file_paths, host_paths_map_back_to_dos_paths) {
    put("Long Dir/sub/file.txt");
    std::string outside = outside_folder();
    std::filesystem::create_directories(outside + "/deep/er");
    // A drive folder given through a link still claims what lies in it.
    std::filesystem::create_directory_symlink(outside, drive_c + "/../via-link");
    mount('E', drive_c + "/../via-link");
    // The folder "deep" now lies in two drives. Its subfolder could be named E:\DEEP\ER or F:\ER,
    // and the answer must be the one from the drive whose folder is nearest.
    mount('F', outside + "/deep");  // the deeper folder wins
    EXPECT_EQ(fs->dos_path_of_host(drive_c + "/Long Dir/sub/file.txt"),
              "C:\\LONGDI~1\\SUB\\FILE.TXT");
    EXPECT_EQ(fs->dos_path_of_host(drive_c), "C:\\");
    // E: was mounted through the link but is asked for by the real path, so the two are compared
    // after links have been resolved.
    EXPECT_EQ(fs->dos_path_of_host(outside), "E:\\");
    EXPECT_EQ(fs->dos_path_of_host(outside + "/deep/er"), "F:\\ER");
    EXPECT_EQ(fs->dos_path_of_host("/"), std::nullopt);
    EXPECT_EQ(fs->dos_path_of_host(drive_c + "/missing"), std::nullopt);
    EXPECT_EQ(fs->host_path("C:\\LONGDI~1\\SUB\\FILE.TXT"),
              std::filesystem::canonical(drive_c + "/Long Dir/sub/file.txt").string());
    // The folder exists but the file does not. host_path gives no path for a file still to be
    // created, so callers cannot use it to choose a place for a new one.
    EXPECT_EQ(fs->host_path("C:\\LONGDI~1\\SUB\\NEW.TXT"), std::nullopt);
}

// There are two ways out of a drive to close: climbing with dots, and host links that lead
// elsewhere. The test tries both for reading, creating, changing directory and listing.
TEST_F(file_paths, no_dos_path_leaves_its_drive) {
    std::string outside = outside_folder();
    std::ofstream(outside + "/secret.txt") << "secret";
    std::filesystem::create_directory_symlink(outside, drive_c + "/link");
    std::filesystem::create_symlink(outside + "/secret.txt", drive_c + "/escape.txt");
    put("inner/real.txt", "inside");
    std::filesystem::create_directory_symlink(drive_c + "/inner", drive_c + "/alias");

    const std::string host_absolute = outside + "/secret.txt";
    // The first three paths climb with dots, the next two give the absolute host path with and
    // without a drive letter, and the last two go through a linked folder and a linked file.
    for (std::string path :
         {std::string("..\\outside\\secret.txt"),
          std::string("\\..\\..\\..\\..\\outside\\secret.txt"),
          std::string("...\\outside\\secret.txt"), host_absolute, std::string("C:") + host_absolute,
          std::string("link\\secret.txt"), std::string("escape.txt")}) {
        auto h = fs->open(path, open_access::read);
        EXPECT_FALSE(h.ok()) << path;
        // A path that leads out must look like one that is not there. Another error, such as
        // access_denied, would tell the program that something exists behind it.
        EXPECT_TRUE(h.error == dos_error::file_not_found || h.error == dos_error::path_not_found)
            << path;
        auto where = fs->host_path(path);
        EXPECT_FALSE(where) << path << " -> " << where.value_or("");
    }
    EXPECT_EQ(fs->change_directory("\\link"), dos_error::path_not_found);
    EXPECT_FALSE(fs->create("\\link\\new.txt", 0).ok());
    // Climbing from the root stays at the root, so the path means C:\MADE. The call succeeds, and
    // the two checks after it show on which side the folder was made.
    EXPECT_EQ(fs->make_directory("..\\..\\made"), 0);  // lands in the drive's root
    EXPECT_TRUE(host_exists("made"));
    EXPECT_FALSE(std::filesystem::exists(outside + "/made"));
    // Mask 0x37 asks for every kind of entry except the volume label. The links "link" and
    // "escape.txt" are still missing from the list because they lead out of the drive, while
    // ALIAS, which points to a folder inside, is shown.
    auto listed = find_names("*.*", 0x37);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"ALIAS", "INNER", "MADE"}));

    // A link that stays inside the drive is followed.
    auto h = fs->open("C:\\alias\\real.txt", open_access::read);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(read_all(h.value), "inside");
    EXPECT_EQ(fs->host_path("C:\\..\\.."), std::filesystem::canonical(drive_c).string());
}

// The host may be case-sensitive, but DOS names are not. Lookup has to find the existing entry
// whatever the spelling, and the host's own spelling has to survive in long names and when the
// file is written again.
TEST_F(file_paths, names_match_host_entries_whatever_their_case) {
    put("ReadMe.Txt", "hello");
    folder("SubDir");
    for (const char* name : {"README.TXT", "readme.txt", "C:\\SUBDIR\\..\\ReAdMe.TxT"}) {
        auto h = fs->open(name, open_access::read);
        ASSERT_TRUE(h.ok()) << name;
        EXPECT_EQ(read_all(h.value), "hello");
        fs->close(h.value);
    }
    EXPECT_EQ(fs->change_directory("subdir"), 0);
    EXPECT_EQ(fs->current_directory(0).value, "SUBDIR");
    EXPECT_EQ(fs->lfn_current_directory(0).value, "SubDir");
    // The names that follow are relative and are checked in the host folder of the root, so the
    // current directory has to be the root again.
    fs->change_directory("\\");

    // Creating an existing name in another case replaces the file, not adds one.
    auto h = fs->create("README.TXT", 0);
    ASSERT_TRUE(h.ok());
    write_text(h.value, "new");
    fs->close(h.value);
    // Had the create used the spelling it was given, a case-sensitive host would now list
    // README.TXT beside ReadMe.Txt.
    EXPECT_EQ(host_listing(), (std::vector<std::string>{"ReadMe.Txt", "SubDir"}));
    EXPECT_EQ(host_content("ReadMe.Txt"), "new");

    // A new valid 8.3 name keeps its case on the host; a longer one from a
    // short-name call is cut to the DOS name; from a long-name call, as written.
    fs->close(fs->create("newfile.dat", 0).value);
    fs->close(fs->create("toolongname.text", 0).value);
    // The last argument is the action: 0x10 creates a file that is missing, 0x01 opens one that
    // exists, and 0x12 creates or empties it.
    fs->close(fs->lfn_open("Mixed Case.txt", open_access::read_write, 0, 0x10).value);
    EXPECT_TRUE(host_exists("newfile.dat"));
    EXPECT_TRUE(host_exists("TOOLONGN.TEX"));
    EXPECT_TRUE(host_exists("Mixed Case.txt"));
}

TEST_F(file_paths, long_host_names_get_stable_aliases_usable_everywhere) {
    put("longfilename.txt", "one");
    put("longfilestuff.txt", "two");
    put("LONGFI~1.TXT", "real");  // a real 8.3 name is never taken by an alias
    put("A.txt");
    put("a.txt");  // the same 8.3 name as A.txt on a case-sensitive host
    put("con.txt", "not the console");
    folder("Program Files");

    // Entries come in the byte order of their host names, not of the DOS names shown: "Program
    // Files" sorts before "a.txt", so PROGRA~1 precedes A~1.TXT. Aliases are numbered in the same
    // order and skip names already taken, so longfilename.txt gets ~2 because ~1 is a real file.
    // con.txt needs an alias as CON is a device.
    EXPECT_EQ(find_names("*.*", 0x37),
              (std::vector<std::string>{"A.TXT", "LONGFI~1.TXT", "PROGRA~1", "A~1.TXT", "CON~1.TXT",
                                        "LONGFI~2.TXT", "LONGFI~3.TXT"}));
    auto read_named = [&](const char* name) {
        auto h = fs->open(name, open_access::read);
        std::string s = h.ok() ? read_all(h.value) : "<error>";
        if (h.ok()) fs->close(h.value);
        return s;
    };
    EXPECT_EQ(read_named("LONGFI~2.TXT"), "one");
    EXPECT_EQ(read_named("longfi~3.txt"), "two");
    EXPECT_EQ(read_named("LONGFI~1.TXT"), "real");
    EXPECT_EQ(read_named("CON~1.TXT"), "not the console");
    EXPECT_EQ(read_named("\\PROGRA~1\\..\\longfilestuff.txt"), "two");  // long names work too
    EXPECT_EQ(fs->make_directory("\\PROGRA~1\\Tools"), 0);
    EXPECT_TRUE(host_exists("Program Files/Tools"));

    // The same folder content gives the same aliases; other folders do not matter.
    put("Program Files/longfilename.txt");
    // The number depends on the folder alone. In the root LONGFI~1.TXT is taken and the file
    // becomes ~2; in "Program Files" nothing holds that name and the same long name gets ~1.
    EXPECT_EQ(fs->true_name("longfilename.txt").value, "C:\\LONGFI~2.TXT");
    EXPECT_EQ(fs->true_name("\\program files\\longfilename.txt").value,
              "C:\\PROGRA~1\\LONGFI~1.TXT");

    // Entries with a made-up short name are shown as long|short. a.txt cannot keep its long name,
    // since A.txt already stands for it in any case, so it appears as a~1.txt.
    EXPECT_EQ(lfn_find_names("*.txt", 0x37),
              (std::vector<std::string>{"A.txt", "LONGFI~1.TXT", "a~1.txt|A~1.TXT",
                                        "con.txt|CON~1.TXT", "longfilename.txt|LONGFI~2.TXT",
                                        "longfilestuff.txt|LONGFI~3.TXT"}));
    // The second argument picks the form: 2 gives long names, 1 gives short ones, and 0 only
    // resolves the path and keeps the names as written. Form 0 accepts a file that does not exist,
    // while form 2 has to look the entry up and reports a missing one.
    EXPECT_EQ(fs->lfn_true_name("\\progra~1\\LONGFI~1.TXT", 2).value,
              "C:\\Program Files\\longfilename.txt");
    EXPECT_EQ(fs->lfn_true_name("\\program files\\longfilename.txt", 1).value,
              "C:\\PROGRA~1\\LONGFI~1.TXT");
    EXPECT_EQ(fs->lfn_true_name("\\Program Files\\.\\new name.txt", 0).value,
              "C:\\Program Files\\new name.txt");
    EXPECT_EQ(fs->lfn_true_name("\\Program Files\\missing.txt", 2).error,
              dos_error::file_not_found);
}

TEST_F(file_paths, names_with_characters_outside_the_code_page_get_aliases) {
    put("\xe2\x82\xac.txt", "euro");   // the euro sign is not in code page 437
    put("na\xc3\xafve.txt", "naive");  // i-diaeresis is
    // The i-diaeresis has a code page byte, so that name fits 8.3 and needs no alias; its byte
    // stays as it is while the ASCII letters are raised. The euro sign takes three bytes on the
    // host but becomes one underscore, and the substituted name always gets a number.
    EXPECT_EQ(find_names("*.*", 0), (std::vector<std::string>{"NA\x8BVE.TXT", "_~1.TXT"}));
    auto h = fs->open("_~1.TXT", open_access::read);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(read_all(h.value), "euro");
    EXPECT_EQ(lfn_find_names("*", 0), (std::vector<std::string>{"na\x8bve.txt", "_.txt|_~1.TXT"}));
}

// Every DOS name, long or short, denotes one host file: a name shown
// exactly keeps its long name, one that needs substituted characters gets
// a long name of its own.
TEST_F(file_paths, substituted_long_names_never_take_another_entrys_name) {
    put("report:1.txt", "important");  // ':' shows as '_', and sorts before '_'
    put("report_1.txt", "underscore");
    // The literal is split because \x takes in every hex digit that follows, and the "b" would
    // otherwise become part of the escape.
    put("a\x01"
        "b.txt",
        "control one");
    put("a\x02"
        "b.txt",
        "control two");
    put("a_b.txt", "plain");
    put("A_B~1.TXT", "an 8.3 name like the substituted one");
    // Both control-character names turn into a_b.txt, which belongs to the plain file. Number 1 is
    // refused as well, because A_B~1.TXT is a real entry, so they get 2 and 3 in byte order. The
    // long and the short name of an entry carry the same number, as in report_1~1.txt and
    // REPORT~1.TXT.
    EXPECT_EQ(lfn_find_names("*", 0),
              (std::vector<std::string>{"A_B~1.TXT", "a_b~2.txt|A_B~2.TXT", "a_b~3.txt|A_B~3.TXT",
                                        "a_b.txt", "report_1~1.txt|REPORT~1.TXT", "report_1.txt"}));
    auto content_of = [&](const char* name, bool long_call) {
        auto h = long_call ? fs->lfn_open(name, open_access::read, 0, 1)
                           : fs->open(name, open_access::read);
        std::string s = h.ok() ? read_all(h.value) : "<error>";
        if (h.ok()) fs->close(h.value);
        return s;
    };
    // Short-name and long-name calls must agree on which file a name means; otherwise a program
    // could list one file and open another.
    for (bool long_call : {false, true}) {
        EXPECT_EQ(content_of("report_1.txt", long_call), "underscore");
        EXPECT_EQ(content_of("REPORT_1.TXT", long_call), "underscore");
        EXPECT_EQ(content_of("report_1~1.txt", long_call), "important");
        EXPECT_EQ(content_of("a_b.txt", long_call), "plain");
        EXPECT_EQ(content_of("A_B~1.TXT", long_call), "an 8.3 name like the substituted one");
        EXPECT_EQ(content_of("a_b~2.txt", long_call), "control one");
        EXPECT_EQ(content_of("a_b~3.txt", long_call), "control two");
    }
    // Writing through the exact name replaces that file and no other.
    auto h = fs->lfn_open("report_1.txt", open_access::write, 0, 0x12);
    ASSERT_TRUE(h.ok());
    write_text(h.value, "replaced");
    fs->close(h.value);
    EXPECT_EQ(host_content("report_1.txt"), "replaced");
    EXPECT_EQ(host_content("report:1.txt"), "important");
}

// DOS names know no case: of host names that differ only in case the first
// in byte order keeps its long name, the others get ones of their own, and
// no spelling of a name reaches two files.
TEST_F(file_paths, host_names_that_differ_only_in_case_get_long_names_of_their_own) {
    put("Report.txt", "capital");
    put("report.txt", "small");
    put("REPORT.TXT", "all capitals");
    folder("Sub");
    folder("SUB");
    // Capitals sort before small letters, so REPORT.TXT comes first and keeps its name, Report.txt
    // gets ~1 and report.txt ~2. Folders follow the same rule: SUB keeps its name and Sub becomes
    // Sub~1.
    EXPECT_EQ(lfn_find_names("*", attribute::directory),
              (std::vector<std::string>{"REPORT.TXT", "Report~1.txt|REPORT~1.TXT", "SUB",
                                        "Sub~1|SUB~1", "report~2.txt|REPORT~2.TXT"}));
    auto content_of = [&](const char* name, bool long_call) {
        auto h = long_call ? fs->lfn_open(name, open_access::read, 0, 1)
                           : fs->open(name, open_access::read);
        std::string s = h.ok() ? read_all(h.value) : "<error>";
        if (h.ok()) fs->close(h.value);
        return s;
    };
    for (bool long_call : {false, true}) {
        // An exact host spelling gives no preference: "report.txt" opens REPORT.TXT even though a
        // host file is spelled just so. That file is reached only by its numbered name.
        for (const char* name : {"REPORT.TXT", "Report.txt", "report.txt"}) {
            EXPECT_EQ(content_of(name, long_call), "all capitals") << name;
        }
        EXPECT_EQ(content_of("Report~1.txt", long_call), "capital");
        EXPECT_EQ(content_of("REPORT~2.TXT", long_call), "small");
    }
    // Content cannot tell two empty folders apart, so their identities are compared: both
    // spellings lead to one folder, and SUB~1 to the other.
    EXPECT_EQ(fs->identity("C:\\sub").value, fs->identity("C:\\SUB").value);
    EXPECT_FALSE(fs->identity("C:\\SUB~1").value == fs->identity("C:\\SUB").value);
}

TEST_F(file_paths, attributes_follow_host_permissions_and_the_extended_attribute) {
    put("plain.txt");
    put("locked.txt");
    chmod((drive_c + "/locked.txt").c_str(), 0444);
    put(".profile");
    folder("SUB");
    EXPECT_EQ(fs->get_attributes("plain.txt").value, attribute::archive);
    EXPECT_EQ(fs->get_attributes("locked.txt").value, attribute::archive | attribute::read_only);
    EXPECT_EQ(fs->get_attributes("sub").value, attribute::directory);
    EXPECT_EQ(fs->get_attributes("C:\\").value, attribute::directory);
    // The leading dot makes the file hidden and is left out of the alias; "profile" is then cut to
    // six letters to make room for ~1.
    EXPECT_EQ(fs->get_attributes("PROFIL~1").value, attribute::hidden | attribute::archive);
    EXPECT_EQ(fs->get_attributes("missing.txt").error, dos_error::file_not_found);
    EXPECT_EQ(fs->get_attributes("nothere\\x.txt").error, dos_error::path_not_found);
    EXPECT_EQ(fs->get_attributes("NUL").error, dos_error::file_not_found);

    EXPECT_EQ(fs->set_attributes("locked.txt", 0), 0);
    // Only the read-only bit is compared, as it follows the host permissions. The full value is
    // checked further down, once extended attributes are known to work.
    EXPECT_EQ(fs->get_attributes("locked.txt").value & attribute::read_only, 0);
    EXPECT_EQ(fs->set_attributes("plain.txt", attribute::read_only), 0);
    EXPECT_FALSE(fs->open("plain.txt", open_access::write).ok());
    EXPECT_EQ(fs->remove("plain.txt"), dos_error::access_denied);
    EXPECT_EQ(fs->set_attributes("plain.txt", attribute::volume), dos_error::access_denied);

    // This call both sets the attribute and finds out whether the host file system can store one.
    // The checks above need no such support and have run by now.
    if (!set_dos_xattr("SUB", "0x10")) GTEST_SKIP() << "no extended attributes here";
    EXPECT_EQ(fs->set_attributes("locked.txt", attribute::hidden | attribute::system), 0);
    EXPECT_EQ(fs->get_attributes("locked.txt").value, attribute::hidden | attribute::system);
    char stored[8] = {};
    // getxattr adds no terminating zero. The buffer starts out zeroed and its last byte is held
    // back, so the text can be compared as a string.
    getxattr((drive_c + "/locked.txt").c_str(), "user.DOSATTRIB", stored, sizeof stored - 1);
    EXPECT_STREQ(stored, "0x06");
    // Clearing hidden on a dot file is kept too.
    EXPECT_EQ(fs->set_attributes("PROFIL~1", attribute::archive), 0);
    EXPECT_EQ(fs->get_attributes("PROFIL~1").value, attribute::archive);
    set_dos_xattr("SUB", "0x12");
    EXPECT_EQ(fs->get_attributes("sub").value, attribute::directory | attribute::hidden);
    // Read-only means nothing to a DOS directory: it keeps taking new files.
    EXPECT_EQ(fs->set_attributes("sub", attribute::directory | attribute::read_only), 0);
    auto inside = fs->create("SUB\\NEW.TXT", 0);
    EXPECT_TRUE(inside.ok());
}

TEST_F(file_paths, searches_select_entries_by_attribute) {
    put("plain.txt");
    put("hidden.txt");
    put("system.sys");
    put(".dotfile");  // hidden by the rule for host files without DOS attributes
    folder("SUB");
    put("SUB/inner.txt");
    // 0x22 is hidden plus archive and 0x24 system plus archive. The archive bit is there to show
    // that it plays no part in the selection.
    if (!set_dos_xattr("hidden.txt", "0x22") || !set_dos_xattr("system.sys", "0x24")) {
        GTEST_SKIP() << "no extended attributes here";
    }
    using names = std::vector<std::string>;
    // The mask adds to the plain files rather than selecting only what it names. An entry that is
    // hidden, system or a directory appears only if the mask has that bit, so 0x02 gives plain and
    // hidden files but neither SYSTEM.SYS nor SUB.
    struct row {
        uint8_t mask;
        names expected;
    } rows[] = {
        {0x00, {"PLAIN.TXT"}},
        {0x21, {"PLAIN.TXT"}},  // read-only and archive select nothing
        {0x02, {"DOTFIL~1", "HIDDEN.TXT", "PLAIN.TXT"}},
        {0x04, {"PLAIN.TXT", "SYSTEM.SYS"}},
        {0x10, {"PLAIN.TXT", "SUB"}},
        {0x16, {"DOTFIL~1", "HIDDEN.TXT", "PLAIN.TXT", "SUB", "SYSTEM.SYS"}},
    };
    for (const auto& r : rows) {
        names got = find_names("*.*", r.mask);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, r.expected) << int(r.mask);
    }
    // The entries "." and ".." count as directories, so they come with mask 0x10 and are left out
    // with 0x00. The searches of the root above show neither.
    EXPECT_EQ(find_names("SUB\\*.*", 0x10), (names{".", "..", "INNER.TXT"}));
    EXPECT_EQ(find_names("SUB\\*.*", 0x00), (names{"INNER.TXT"}));

    dos_find_data f;
    ASSERT_EQ(fs->find_first("hidden.txt", 0x02, f), 0);
    EXPECT_EQ(f.attribute, attribute::hidden | attribute::archive);
    // A pattern without a match and a folder that does not exist are different errors, so a
    // program can tell an empty result from a wrong path.
    EXPECT_EQ(fs->find_first("nothing*.*", 0x16, f), dos_error::no_more_files);
    EXPECT_EQ(fs->find_first("nowhere\\*.*", 0x16, f), dos_error::path_not_found);

    // Long-name searches: allowed and required masks.
    EXPECT_EQ(lfn_find_names("*", 0x00), (names{"plain.txt"}));
    // The second mask names bits an entry must have. 0x16 would allow all entries here, but
    // requiring 0x02 drops plain.txt, system.sys and SUB, which are not hidden.
    EXPECT_EQ(lfn_find_names("*", 0x16, 0x02), (names{".dotfile|DOTFIL~1", "hidden.txt"}));
    EXPECT_EQ(lfn_find_names("*", 0x10, 0x10), (names{"SUB"}));
    EXPECT_EQ(lfn_find_names("SUB\\*", 0x10), (names{".", "..", "inner.txt"}));
}

TEST_F(file_paths, dos_searches_match_8_3_names_with_fcb_wildcards) {
    for (const char* name :
         {"README", "README.TXT", "READ.ME", "A.TXT", "AB.TXT", "ABC.DOC", "notes.text"}) {
        put(name);
    }
    using names = std::vector<std::string>;
    // Name and extension are matched apart, as fields padded with blanks. "*" has a blank
    // extension and so finds only README. A question mark also matches a blank, so "A?.TXT" finds
    // A.TXT, but "?.TXT" leaves the second position blank and misses AB.TXT.
    struct row {
        const char* pattern;
        names expected;
    } rows[] = {
        {"*.*", {"A.TXT", "AB.TXT", "ABC.DOC", "NOTES~1.TEX", "READ.ME", "README", "README.TXT"}},
        {"*", {"README"}},
        {"*.", {"README"}},
        {"A*.TXT", {"A.TXT", "AB.TXT"}},
        {"A?.TXT", {"A.TXT", "AB.TXT"}},
        {"?.TXT", {"A.TXT"}},
        {"*.TXT", {"A.TXT", "AB.TXT", "README.TXT"}},
        {"*.TE?", {"NOTES~1.TEX"}},
        {"notes.text", {"NOTES~1.TEX"}},  // a long name written in full finds its entry
        {"readme.txt", {"README.TXT"}},
        {"R*.M*", {"READ.ME"}},
    };
    for (const auto& r : rows) {
        names got = find_names(r.pattern, 0);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, r.expected) << r.pattern;
    }
}

TEST_F(file_paths, volume_labels_and_devices_are_found_by_search) {
    std::string d = outside_folder();
    // The label is a field of eight plus three characters: "DATA" with four blanks, then "SET". A
    // search shows it like a file name, as DATA.SET.
    mount('D', d, false, false, "DATA    SET");
    std::filesystem::create_directory(d + "/DIR");
    std::ofstream(d + "/FILE.TXT");
    using names = std::vector<std::string>;
    EXPECT_EQ(find_names("D:\\*.*", attribute::volume), (names{"DATA.SET"}));
    // 0x3F is 0x37 with the volume bit added. The label then comes ahead of the files, whereas the
    // volume bit alone, one line up, leaves the files out.
    EXPECT_EQ(find_names("D:\\*.*", 0x3F), (names{"DATA.SET", "DIR", "FILE.TXT"}));
    EXPECT_TRUE(find_names("D:\\DIR\\*.*", attribute::volume).empty());  // only in the root
    EXPECT_TRUE(find_names("C:\\*.*", attribute::volume).empty());       // C: has no label

    dos_find_data f;
    // A device is found in any folder that exists, which is how batch files test for a folder. The
    // folder must therefore still be checked, as the NODIR search shows.
    ASSERT_EQ(fs->find_first("D:\\DIR\\NUL", 0x27, f), 0);  // "IF EXIST D:\DIR\NUL"
    EXPECT_EQ(f.name, "NUL");
    EXPECT_EQ(fs->find_next(f), dos_error::no_more_files);
    EXPECT_EQ(fs->find_first("D:\\NODIR\\NUL", 0x27, f), dos_error::path_not_found);
}

TEST_F(file_paths, searches_in_progress_survive_changes_to_the_folder) {
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) put(name);
    dos_find_data f;
    ASSERT_EQ(fs->find_first("*.TXT", 0, f), 0);
    EXPECT_EQ(f.name, "A.TXT");
    // Deleting as one goes (as DEL does) and deleting ahead are both fine.
    EXPECT_EQ(fs->remove("A.TXT"), 0);
    // B.TXT was still to come when the search began. It must be passed over in silence, neither
    // returned as a stale entry nor ending the search before C.TXT.
    EXPECT_EQ(fs->remove("B.TXT"), 0);
    ASSERT_EQ(fs->find_next(f), 0);
    EXPECT_EQ(f.name, "C.TXT");
    EXPECT_EQ(fs->find_next(f), dos_error::no_more_files);
    EXPECT_EQ(fs->find_next(f), dos_error::no_more_files);  // the search is gone
}

TEST_F(file_paths, long_name_services_answer_not_supported_when_switched_off) {
    put("file.txt");
    fs->set_lfn_available(false);
    lfn_find_data f;
    EXPECT_EQ(fs->lfn_make_directory("x"), dos_error::lfn_not_supported);
    EXPECT_EQ(fs->lfn_current_directory(0).error, dos_error::lfn_not_supported);
    EXPECT_EQ(fs->lfn_find_first("*", 0x37, 0, f).error, dos_error::lfn_not_supported);
    // No search with handle 1 was ever opened. The answer is still lfn_not_supported and not a
    // handle error, so the switch is looked at before the arguments.
    EXPECT_EQ(fs->lfn_find_next(1, f), dos_error::lfn_not_supported);
    EXPECT_EQ(fs->lfn_find_close(1), dos_error::lfn_not_supported);
    EXPECT_EQ(fs->lfn_rename("file.txt", "other.txt"), dos_error::lfn_not_supported);
    for (uint8_t form : {0, 1, 2}) {
        EXPECT_EQ(fs->lfn_true_name("file.txt", form).error, dos_error::lfn_not_supported);
    }
    EXPECT_EQ(fs->lfn_open("file.txt", 0, 0, 1).error, dos_error::lfn_not_supported);
    EXPECT_TRUE(host_exists("file.txt"));
    EXPECT_FALSE(host_exists("x"));
    // The short-name services still work.
    EXPECT_EQ(find_names("*.*", 0), (std::vector<std::string>{"FILE.TXT"}));

    fs->set_lfn_available(true);
    EXPECT_EQ(fs->lfn_make_directory("New Folder"), 0);
    EXPECT_TRUE(host_exists("New Folder"));
    EXPECT_EQ(fs->lfn_rename("file.txt", "New Folder\\Renamed File.txt"), 0);
    EXPECT_TRUE(host_exists("New Folder/Renamed File.txt"));
    // Source and target are the same entry on DOS terms, so the rule that a rename may not hit an
    // existing file must not apply. The listing shows one file with the new spelling.
    EXPECT_EQ(fs->lfn_rename("New Folder\\renamed file.txt", "New Folder\\RENAMED FILE.TXT"), 0);
    EXPECT_EQ(host_listing("New Folder"), (std::vector<std::string>{"RENAMED FILE.TXT"}));
}

TEST_F(file_paths, directories_are_made_removed_and_renamed_as_dos_does) {
    folder("EMPTY");
    put("FULL/x.txt");
    folder("HERE");
    put("ONE/a.txt", "a");
    folder("TWO");
    EXPECT_EQ(fs->make_directory("EMPTY"), dos_error::access_denied);  // exists
    EXPECT_EQ(fs->make_directory("NO\\SUCH"), dos_error::path_not_found);
    // A folder that still has content gives access_denied, while a missing one and a file in place
    // of a folder both give path_not_found.
    EXPECT_EQ(fs->remove_directory("FULL"), dos_error::access_denied);
    EXPECT_EQ(fs->remove_directory("MISSING"), dos_error::path_not_found);
    EXPECT_EQ(fs->remove_directory("FULL\\X.TXT"), dos_error::path_not_found);
    ASSERT_EQ(fs->change_directory("HERE"), 0);
    // The current directory cannot be removed or renamed, but the two calls report it differently:
    // current_directory here, access_denied for the rename below.
    EXPECT_EQ(fs->remove_directory("\\HERE"), dos_error::current_directory);
    EXPECT_EQ(fs->remove_directory("..\\EMPTY"), 0);
    EXPECT_FALSE(host_exists("EMPTY"));
    EXPECT_EQ(fs->rename("\\HERE", "\\THERE"), dos_error::access_denied);  // the current directory
    fs->change_directory("\\");

    EXPECT_EQ(fs->rename("ONE\\A.TXT", "TWO\\B.TXT"), 0);  // across folders of one drive
    EXPECT_EQ(host_content("TWO/B.TXT"), "a");
    put("TWO/c.txt", "c");
    // The target exists as "c.txt", so this also shows that the collision is found whatever the
    // case. A plain host rename would have replaced that file or, with the other spelling, added a
    // second one.
    EXPECT_EQ(fs->rename("TWO\\B.TXT", "TWO\\C.TXT"), dos_error::access_denied);
    EXPECT_EQ(host_content("TWO/B.TXT"), "a");  // neither file touched
    EXPECT_EQ(host_content("TWO/c.txt"), "c");
    EXPECT_EQ(fs->rename("TWO\\NONE.TXT", "TWO\\D.TXT"), dos_error::file_not_found);
    EXPECT_EQ(fs->rename("TWO\\B.TXT", "NOWHERE\\D.TXT"), dos_error::path_not_found);
    mount('D', outside_folder());
    EXPECT_EQ(fs->rename("TWO\\B.TXT", "D:\\B.TXT"), dos_error::not_same_device);
    // Folders can be moved into another folder as well as renamed, and they take their content
    // along.
    EXPECT_EQ(fs->rename("TWO", "HERE\\TWO"), 0);
    EXPECT_TRUE(host_exists("HERE/TWO/c.txt"));

    EXPECT_EQ(fs->remove("HERE"), dos_error::access_denied);
    EXPECT_EQ(fs->remove("HERE\\TWO\\C.TXT"), 0);
    EXPECT_EQ(fs->remove("HERE\\TWO\\C.TXT"), dos_error::file_not_found);
    EXPECT_EQ(fs->remove("*.*"), dos_error::file_not_found);
}

TEST_F(file_paths, write_protected_drive_refuses_every_change) {
    std::string d = outside_folder();
    std::ofstream(d + "/FILE.TXT") << "kept";
    std::filesystem::create_directory(d + "/DIR");
    mount('R', d, true);
    auto h = fs->open("R:\\FILE.TXT", open_access::read);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(read_all(h.value), "kept");
    // The handle was opened legally for reading, so the refusal has to come from the drive and not
    // from the open.
    EXPECT_EQ(fs->set_file_time(h.value, {0, 0x21}), dos_error::write_protected);
    // The calls run in order while the table is being filled, and the loop only compares their
    // results. The checks after it then look at the host folder to see that no refused call left a
    // trace.
    struct row {
        const char* what;
        uint16_t error;
    } rows[] = {
        {"open for writing", fs->open("R:\\FILE.TXT", open_access::read_write).error},
        {"create", fs->create("R:\\NEW.TXT", 0).error},
        {"create over", fs->create("R:\\FILE.TXT", 0).error},
        {"create new", fs->create_new("R:\\NEW.TXT", 0).error},
        {"long create", fs->lfn_open("R:\\new.txt", 1, 0, 0x10).error},
        {"remove", fs->remove("R:\\FILE.TXT")},
        {"rename", fs->rename("R:\\FILE.TXT", "R:\\OTHER.TXT")},
        {"make directory", fs->make_directory("R:\\NEWDIR")},
        {"remove directory", fs->remove_directory("R:\\DIR")},
        {"set attributes", fs->set_attributes("R:\\FILE.TXT", attribute::hidden)},
    };
    for (const auto& r : rows) EXPECT_EQ(r.error, dos_error::write_protected) << r.what;
    // Looking comes first: what is not there is not found.
    EXPECT_EQ(fs->remove("R:\\MISSING.TXT"), dos_error::file_not_found);
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(d)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"DIR", "FILE.TXT"}));
    // The four bytes of "kept" show that the refused "create over" did not empty the file first.
    EXPECT_EQ(std::filesystem::file_size(d + "/FILE.TXT"), 4u);
    // Drives count from 1 here, so 18 is R:. Asking for free space changes nothing and still
    // works.
    EXPECT_TRUE(fs->free_space(18).ok());
}

TEST_F(file_paths, drive_without_disk_and_missing_drive) {
    // The last argument mounts a drive without a disk, so the letter is known but there is no
    // folder behind it. Calls that need the disk answer drive_not_ready, while the unmapped M:
    // below answers invalid_drive.
    mount('A', "", false, true);
    dos_find_data f;
    struct row {
        const char* what;
        uint16_t error;
    } rows[] = {
        {"open", fs->open("A:\\X.TXT", open_access::read).error},
        {"create", fs->create("A:\\X.TXT", 0).error},
        {"find", fs->find_first("A:\\*.*", 0x37, f)},
        {"change directory", fs->change_directory("A:\\")},
        {"attributes", fs->get_attributes("A:\\X.TXT").error},
        {"free space", fs->free_space(1).error},
        {"serial", fs->volume_serial(1).error},
    };
    for (const auto& r : rows) EXPECT_EQ(r.error, dos_error::drive_not_ready) << r.what;
    // Names of such a drive need no disk.
    EXPECT_EQ(fs->true_name("A:\\DIR\\..\\X.TXT").value, "A:\\X.TXT");
    // The empty string stands for the root, which is where a drive without a disk remains since
    // changing its directory fails.
    EXPECT_EQ(fs->current_directory(1).value, "");
    EXPECT_EQ(fs->drive_is_remote(1).value, false);

    EXPECT_EQ(fs->open("M:\\X.TXT", open_access::read).error, dos_error::invalid_drive);
    EXPECT_EQ(fs->current_directory(13).error, dos_error::invalid_drive);
    EXPECT_EQ(fs->drive_is_remote(13).error, dos_error::invalid_drive);
    EXPECT_EQ(fs->free_space(13).error, dos_error::invalid_drive);
    EXPECT_EQ(fs->change_directory("M:\\"), dos_error::invalid_drive);
}

TEST_F(file_paths, free_space_fits_the_dos_fields) {
    auto s = fs->free_space(0);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value.bytes_per_sector, 512);
    EXPECT_GE(s.value.sectors_per_cluster, 1);
    // At most 64 sectors of 512 bytes make a cluster of 32 KB, and the 16-bit cluster count ends
    // at 0xFFFF. Together they can express 2,147,450,880 bytes, just under 2 GB.
    EXPECT_LE(s.value.sectors_per_cluster, 64);
    EXPECT_LE(s.value.free_clusters, s.value.total_clusters);
    EXPECT_GT(s.value.total_clusters, 0);
    auto x = fs->extended_free_space("C:\\");
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(x.value.bytes_per_sector, 512u);
    EXPECT_LE(x.value.free_clusters, x.value.total_clusters);
    // The extended call tells the true size; the short one stops at about 2 GB.
    uint64_t total = uint64_t(x.value.total_clusters) * x.value.sectors_per_cluster * 512;
    uint64_t short_total = uint64_t(s.value.total_clusters) * s.value.sectors_per_cluster * 512;
    uint64_t expected = std::min<uint64_t>(total, 0xFFFFull * 64 * 512);
    EXPECT_LE(short_total, expected);
    // The short call may round down to whole clusters but must not lose more than that: the
    // difference stays under 32,768 bytes.
    EXPECT_LT(expected - short_total, 64u * 512);  // less than one cluster is lost
    EXPECT_EQ(fs->extended_free_space("Q:\\").error, dos_error::invalid_drive);
}

TEST_F(file_paths, identity_is_the_same_through_every_name_of_a_file) {
    put("Long File Name.txt", "x");
    put("OTHER.TXT", "y");
    // Both drives now show the same host folder, so one file has a name on each. The identity must
    // come from the host file and not from the DOS path.
    mount('D', drive_c);
    auto long_name = fs->identity("C:\\LONGFI~1.TXT");
    ASSERT_TRUE(long_name.ok());
    EXPECT_EQ(fs->identity("D:\\longfi~1.txt").value, long_name.value);
    EXPECT_EQ(fs->lfn_true_name("C:\\LONGFI~1.TXT", 2).value, "C:\\Long File Name.txt");
    EXPECT_FALSE(fs->identity("C:\\OTHER.TXT").value == long_name.value);
    EXPECT_EQ(fs->identity("C:\\MISSING.TXT").error, dos_error::file_not_found);
    EXPECT_EQ(fs->identity("CON").error, dos_error::file_not_found);

    // Links inside the drive lead to what they name; folders have identities too.
    folder("SUB");
    // The target is relative to SUB, where the link lies, so it leads to the long-named file in
    // the root of C:. Through E:, whose root is SUB, the same link climbs out of the drive and is
    // not found.
    std::filesystem::create_symlink("../Long File Name.txt", drive_c + "/SUB/LINK.TXT");
    mount('E', drive_c + "/SUB");
    EXPECT_EQ(fs->identity("C:\\SUB\\LINK.TXT").value, long_name.value);
    EXPECT_EQ(fs->identity("E:\\LINK.TXT").error, dos_error::file_not_found);  // leads out of E:
    EXPECT_EQ(fs->identity("C:\\").value, fs->identity("C:\\SUB\\..").value);
    EXPECT_EQ(fs->identity("E:\\").value, fs->identity("C:\\SUB").value);
    EXPECT_EQ(fs->identity("C:\\NODIR\\X.TXT").error, dos_error::path_not_found);
}

TEST_F(file_paths, replace_file_swaps_contents_and_keeps_the_target_entry) {
    put("Long Target.txt", "old contents");
    put("NEW.TMP", "new");
    chmod((drive_c + "/Long Target.txt").c_str(), 0640);
    const bool xattrs = set_dos_xattr("Long Target.txt", "0x22");  // hidden, archive
    // The target keeps its host name, permissions and DOS attributes and takes the new content,
    // while the source entry disappears. A plain rename over the target would bring along the
    // permissions of NEW.TMP instead.
    ASSERT_EQ(fs->replace_file("C:\\NEW.TMP", "C:\\LONGTA~1.TXT"), 0);
    EXPECT_EQ(host_content("Long Target.txt"), "new");
    EXPECT_FALSE(host_exists("NEW.TMP"));
    struct stat st {};
    ASSERT_EQ(stat((drive_c + "/Long Target.txt").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (xattrs) {
        EXPECT_EQ(fs->get_attributes("C:\\LONGTA~1.TXT").value, 0x22);
    }

    put("A.TMP", "a");
    put("RO.TXT", "kept");
    chmod((drive_c + "/RO.TXT").c_str(), 0444);
    EXPECT_EQ(fs->replace_file("A.TMP", "RO.TXT"), dos_error::access_denied);
    EXPECT_EQ(host_content("RO.TXT"), "kept");
    EXPECT_EQ(fs->replace_file("A.TMP", "MISSING.TXT"), dos_error::file_not_found);
    EXPECT_EQ(fs->replace_file("A.TMP", "A.TMP"), dos_error::access_denied);
    const std::string outside = outside_folder();
    mount('D', outside);
    std::ofstream(outside + "/D.TXT") << "d";
    EXPECT_EQ(fs->replace_file("A.TMP", "D:\\D.TXT"), dos_error::not_same_device);
    // None of the refused calls above, whether for a read-only, missing, identical or other-drive
    // target, may have used up the source.
    EXPECT_EQ(host_content("A.TMP"), "a");
}

}  // namespace
}  // namespace platform
