// Drives confined to their folders by the kernel, folder listings kept
// between calls, and files changed behind the platform's back.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "descriptors_used_up.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/file_system_confined.h"
#include "platform/host_names.h"
#include "tests/platform/file_test_fixture.h"

namespace platform {
namespace {

using file_confinement = file_system_fixture;

// Each test of the confinement runs twice: with openat2, and as where the
// kernel lacks it (one name at a time).
class confinement_modes : public file_system_fixture, public testing::WithParamInterface<bool> {
  protected:
    confinement_modes() { confine_by_walking_only(GetParam()); }
    ~confinement_modes() override { confine_by_walking_only(false); }
};

INSTANTIATE_TEST_SUITE_P(modes, confinement_modes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? std::string("walking") : std::string("openat2");
                         });

// Replaces the link `path` by one to `target` in one step.
void point_link(const std::string& path, const std::string& target) {
    const std::string fresh = path + ".new";
    std::filesystem::remove(fresh);
    std::filesystem::create_symlink(target, fresh);
    std::filesystem::rename(fresh, path);
}

TEST_P(confinement_modes, links_inside_work_absolute_ones_too_and_others_stay_invisible) {
    std::string outside = outside_folder();
    std::ofstream(outside + "/secret.txt") << "secret";
    put("inner/deep/real.txt", "inside");
    std::filesystem::create_directory_symlink(drive_c + "/inner", drive_c + "/absolute");
    std::filesystem::create_directory_symlink("inner/deep", drive_c + "/relative");
    std::filesystem::create_symlink(drive_c + "/inner/deep/real.txt", drive_c + "/file.txt");
    std::filesystem::create_directory_symlink("../../..", drive_c + "/inner/deep/up");  // out
    std::filesystem::create_directory_symlink(outside, drive_c + "/inner/out");
    std::filesystem::create_symlink("missing.txt", drive_c + "/dangling.txt");

    for (const char* path : {"ABSOLUTE\\DEEP\\REAL.TXT", "RELATIVE\\REAL.TXT", "FILE.TXT",
                             "absolute\\deep\\..\\..\\relative\\real.txt"}) {
        auto h = fs->open(path, open_access::read);
        ASSERT_TRUE(h.ok()) << path;
        EXPECT_EQ(read_all(h.value), "inside") << path;
        fs->close(h.value);
    }
    EXPECT_EQ(find_names("INNER\\*.*", 0x37), (std::vector<std::string>{".", "..", "DEEP"}));
    EXPECT_EQ(find_names("INNER\\DEEP\\*.*", 0x37),
              (std::vector<std::string>{".", "..", "REAL.TXT"}));
    EXPECT_EQ(fs->open("INNER\\OUT\\SECRET.TXT", open_access::read).error,
              dos_error::path_not_found);
    EXPECT_EQ(fs->open("DANGLING.TXT", open_access::read).error, dos_error::file_not_found);
    // Writing through a link inside writes where it leads.
    auto w = fs->create("ABSOLUTE\\NEW.TXT", 0);
    ASSERT_TRUE(w.ok());
    write_text(w.value, "made");
    fs->close(w.value);
    EXPECT_EQ(host_content("inner/NEW.TXT"), "made");
    EXPECT_EQ(fs->identity("ABSOLUTE").value, fs->identity("INNER").value);
    EXPECT_EQ(*fs->host_path("RELATIVE\\REAL.TXT"), drive_c + "/inner/deep/real.txt");
    // What EXEC starts and where: descriptors of the objects themselves.
    for (const char* path : {"FILE.TXT", "RELATIVE", "ABSOLUTE\\DEEP"}) {
        unique_fd object(fs->open_host_object(path));
        ASSERT_TRUE(object) << path;
        auto st = status_of(object.get());
        ASSERT_TRUE(st);
        const file_identity id{uint64_t(st->st_dev), uint64_t(st->st_ino)};
        EXPECT_EQ(id, fs->identity(path).value) << path;
    }
    EXPECT_EQ(fs->open_host_object("INNER\\OUT\\SECRET.TXT"), -1);
    EXPECT_EQ(fs->open_host_object("NUL"), -1);
}

// One thread keeps flipping a folder link and a file link between a place
// inside the drive and one outside while the shell's file services open,
// list, create in and change into them: nothing outside is ever read,
// written or listed.
TEST_P(confinement_modes, links_flipped_while_in_use_never_lead_outside) {
    std::string outside = outside_folder();
    std::ofstream(outside + "/OUTSIDE.TXT") << "outside";
    std::filesystem::create_directory(outside + "/SUB");
    std::ofstream(outside + "/SUB/OUTSUB.TXT") << "outside";
    put("inner/INSIDE.TXT", "inside");
    put("inner/SUB/KEEP.TXT", "inside");
    put("in.txt", "inside");
    std::filesystem::create_directory_symlink("inner", drive_c + "/FLIP");
    std::filesystem::create_symlink("in.txt", drive_c + "/F.TXT");
    // A real folder, swapped now and then for a link that leads out.
    put("REAL/INSIDE.TXT", "inside");

    std::atomic<bool> done{false};
    std::thread flipper([&] {
        const std::string folder_targets[] = {"inner", outside, "../outside", drive_c + "/inner"};
        const std::string file_targets[] = {"in.txt", outside + "/OUTSIDE.TXT",
                                            "../outside/OUTSIDE.TXT"};
        const std::string real = drive_c + "/REAL", parked = drive_c + "/parked";
        for (unsigned i = 0; !done; ++i) {
            point_link(drive_c + "/FLIP", folder_targets[i % 4]);
            point_link(drive_c + "/F.TXT", file_targets[i % 3]);
            if (i % 2 == 0) {
                std::filesystem::rename(real, parked);
                std::filesystem::create_directory_symlink(i % 4 ? outside : "../outside", real);
            } else {
                std::filesystem::remove(real);
                std::filesystem::rename(parked, real);
            }
        }
    });
    int outside_reads = 0, outside_names = 0, inside_reads = 0;
    auto read_text = [&](const char* path) {
        auto h = fs->open(path, open_access::read);
        if (!h.ok()) return;
        const std::string text = read_all(h.value);
        fs->close(h.value);
        outside_reads += text == "outside";
        inside_reads += text == "inside";
    };
    auto count_names = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            outside_names += name.starts_with("OUTS") || name.starts_with("outs");
        }
    };
    for (int round = 0; round < 400; ++round) {
        for (const char* path :
             {"FLIP\\INSIDE.TXT", "FLIP\\OUTSIDE.TXT", "F.TXT", "REAL\\INSIDE.TXT",
              "REAL\\OUTSIDE.TXT", "FLIP\\SUB\\OUTSUB.TXT", "FLIP\\..\\FLIP\\OUTSIDE.TXT"}) {
            read_text(path);
        }
        count_names(find_names("FLIP\\*.*", 0x37));
        count_names(lfn_find_names("FLIP\\SUB\\*", 0x37));
        count_names(find_names("REAL\\*.*", 0x37));
        auto w = fs->create("FLIP\\MADE.TXT", 0);
        if (w.ok()) {
            write_text(w.value, "x");
            fs->close(w.value);
        }
        if (fs->change_directory("\\FLIP\\SUB") == 0) {
            read_text("..\\OUTSIDE.TXT");
            read_text("OUTSUB.TXT");
            fs->change_directory("\\");
        }
        if (auto where = fs->host_path("FLIP\\OUTSIDE.TXT")) outside_reads += 1;
        if (auto where = fs->host_path("F.TXT")) outside_reads += where->starts_with(outside);
    }
    done = true;
    flipper.join();
    EXPECT_EQ(outside_reads, 0);
    EXPECT_EQ(outside_names, 0);
    EXPECT_GT(inside_reads, 0);  // the links did lead inside now and then
    std::vector<std::string> left;
    for (auto& e : std::filesystem::recursive_directory_iterator(outside)) {
        left.push_back(e.path().string().substr(outside.size()));
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"/OUTSIDE.TXT", "/SUB", "/SUB/OUTSUB.TXT"}));
    EXPECT_EQ(host_content("../outside/OUTSIDE.TXT"), "outside");
}

TEST(confinement, the_kernel_confines_here_or_a_notice_says_it_does_not) {
    EXPECT_EQ(confinement_notice().empty(), kernel_confinement_available());
    confine_by_walking_only(true);
    EXPECT_FALSE(confinement_notice().empty());
    confine_by_walking_only(false);
}

// Files created, renamed and deleted by others, in the same second as the
// listing the platform keeps, are seen at the next call.
TEST_F(file_confinement, changes_behind_the_platforms_back_are_seen_at_the_next_call) {
    put("A.TXT", "a");
    EXPECT_EQ(find_names("*.*", 0), (std::vector<std::string>{"A.TXT"}));
    put("B.TXT", "b");
    EXPECT_EQ(find_names("*.*", 0), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    std::filesystem::rename(drive_c + "/A.TXT", drive_c + "/C.TXT");
    EXPECT_EQ(fs->open("A.TXT", open_access::read).error, dos_error::file_not_found);
    auto h = fs->open("C.TXT", open_access::read);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(read_all(h.value), "a");
    fs->close(h.value);
    std::filesystem::remove(drive_c + "/B.TXT");
    EXPECT_EQ(find_names("*.*", 0), (std::vector<std::string>{"C.TXT"}));

    // A listing old enough to be trusted still sees a change whose
    // modification time was put back: the change time moved.
    folder("OLD");
    put("OLD/X.TXT");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(find_names("OLD\\*.*", 0), (std::vector<std::string>{"X.TXT"}));
    struct stat before {};
    ASSERT_EQ(stat((drive_c + "/OLD").c_str(), &before), 0);
    put("OLD/Y.TXT");
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (drive_c + "/OLD").c_str(), times, 0), 0);
    EXPECT_EQ(find_names("OLD\\*.*", 0), (std::vector<std::string>{"X.TXT", "Y.TXT"}));
}

// A listing taken within the file system's time granularity of the
// folder's last change cannot tell a later change by the times: it is not
// trusted, and read again at its next use.
TEST_F(file_confinement, a_listing_taken_just_after_a_change_is_not_trusted) {
    put("SUB/A.TXT");
    auto root = drive_anchor::open(drive_c);
    ASSERT_TRUE(root);
    const std::string sub = drive_c + "/SUB";
    auto set_modified = [&](time_t when) {
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, sub.c_str(), times, 0), 0);
    };
    // Changed "now" as far as the listing can tell (a time ahead of it).
    set_modified(time(nullptr) + 60);
    auto fresh = host_directory::read(*root, "SUB", cp());
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->settled());
    // Changed well before the listing was taken.
    set_modified(time(nullptr) - 3600);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto later = host_directory::read(*root, "SUB", cp());
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->settled());
    EXPECT_EQ(later->stamp(), host_directory::read(*root, "SUB", cp())->stamp());
    put("SUB/B.TXT");
    auto changed = host_directory::read(*root, "SUB", cp());
    EXPECT_FALSE(changed->stamp() == later->stamp());
    EXPECT_EQ(changed->entries().size(), 2u);
}

TEST_F(file_confinement, aliases_stay_the_same_while_a_folder_is_unchanged) {
    put("longfilename one.txt", "1");
    put("longfilename two.txt", "2");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto first = find_names("*.*", 0);
    EXPECT_EQ(first, (std::vector<std::string>{"LONGFI~1.TXT", "LONGFI~2.TXT"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(find_names("*.*", 0), first);
    // A name of our own making goes in without disturbing them.
    fs->close(fs->create("LONGFI~3.TXT", 0).value);
    EXPECT_EQ(fs->lfn_true_name("LONGFI~2.TXT", 2).value, "C:\\longfilename two.txt");
}

// A file the platform makes goes into the listing it keeps, without the
// folder being read again; every name then reads as a fresh reading of the
// folder (D: on the same folder reads it afresh at each change) gives it:
// for new 8.3 names, long names that need an alias, names in lower case,
// device names, and names that are another entry's alias or substituted
// long name (which open that entry).
TEST_F(file_confinement, files_made_here_are_named_as_a_fresh_reading_names_them) {
    put("longfilename one.txt", "1");
    put("notes\xF0\x9F\x98\x80.txt", "emoji");  // shown as notes_.txt
    put("B.TXT", "b");
    mount('D', drive_c);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(lfn_find_names("C:\\*", 0x37), lfn_find_names("D:\\*", 0x37));
    const char* made[] = {"A.TXT",        "C.TXT",    "LONGFI~1.TXT", "notes_.txt", "lower.txt",
                          "Mixed Name.txt", "Z.TXT",  "CON.TXT",      "AUX",        "b2.txt"};
    for (const char* name : made) {
        auto h = fs->lfn_open(std::string("C:\\") + name, open_access::write, 0, 0x10);
        if (h.ok()) fs->close(h.value);
        EXPECT_EQ(lfn_find_names("C:\\*", 0x37), lfn_find_names("D:\\*", 0x37)) << name;
        EXPECT_EQ(find_names("C:\\*.*", 0x37), find_names("D:\\*.*", 0x37)) << name;
    }
    for (int i = 0; i < 200; ++i) {
        const std::string name = "C:\\F" + std::to_string(1000 + i) + ".TXT";
        auto h = fs->create_new(name, 0);
        ASSERT_TRUE(h.ok()) << name;
        fs->close(h.value);
    }
    EXPECT_EQ(lfn_find_names("C:\\*", 0x37), lfn_find_names("D:\\*", 0x37));
    EXPECT_EQ(find_names("C:\\F1*.TXT", 0).size(), 200u);
    // Removed again, in a folder of names of their own and in one with
    // aliases (where the others' names may change, so it is read again).
    for (const char* sub : {"PLAIN", "MIXED"}) {
        folder(sub);
        if (std::string(sub) == "MIXED") put("MIXED/a long name.txt");
        for (int i = 0; i < 20; ++i) put(std::string(sub) + "/G" + std::to_string(10 + i) + ".TXT");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string c = std::string("C:\\") + sub + "\\";
        const std::string d = std::string("D:\\") + sub + "\\";
        ASSERT_EQ(lfn_find_names(c + "*", 0x37), lfn_find_names(d + "*", 0x37));
        for (int i = 0; i < 20; i += 2) {
            EXPECT_EQ(fs->remove(c + "G" + std::to_string(10 + i) + ".TXT"), 0);
            EXPECT_EQ(lfn_find_names(c + "*", 0x37), lfn_find_names(d + "*", 0x37)) << sub << i;
            EXPECT_EQ(fs->open(c + "G" + std::to_string(10 + i) + ".TXT", open_access::read).error,
                      dos_error::file_not_found);
        }
        EXPECT_EQ(find_names(c + "G*.TXT", 0).size(), 10u) << sub;
        // Renamed in place: to new names, to a new spelling of the same one.
        for (int i = 1; i < 20; i += 2) {
            const std::string from = c + "G" + std::to_string(10 + i) + ".TXT";
            const std::string to = c + (i == 1 ? "g11.txt" : "H" + std::to_string(10 + i) + ".TXT");
            EXPECT_EQ(fs->rename(from, to), 0) << from;
            EXPECT_EQ(lfn_find_names(c + "*", 0x37), lfn_find_names(d + "*", 0x37)) << from;
        }
        EXPECT_EQ(find_names(c + "H*.TXT", 0).size(), 9u) << sub;
    }
    // Made by another program while the listing is ours: seen once the
    // folder's times can tell.
    put("OTHER.TXT", "o");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(find_names("C:\\OTHER.TXT", 0), (std::vector<std::string>{"OTHER.TXT"}));
}

// The descriptor kept after a batch file's line was read serves the next
// open only while the folder still lists the same file under the name.
TEST_F(file_confinement, a_file_opened_again_reads_what_a_fresh_open_would) {
    put("T.BAT", "one\r\n");
    EXPECT_EQ(read_named("T.BAT"), "one\r\n");
    put("T.BAT", "edited in place\r\n");
    EXPECT_EQ(read_named("T.BAT"), "edited in place\r\n");
    std::ofstream(drive_c + "/new.tmp") << "replaced\r\n";
    std::filesystem::rename(drive_c + "/new.tmp", drive_c + "/T.BAT");
    EXPECT_EQ(read_named("T.BAT"), "replaced\r\n");
    std::filesystem::resize_file(drive_c + "/T.BAT", 3);
    EXPECT_EQ(read_named("T.BAT"), "rep");
    auto h = fs->open("T.BAT", open_access::read);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(fs->seek(h.value, 1, seek_origin::start).value, 1u);
    EXPECT_EQ(read_all(h.value), "ep");
    EXPECT_EQ(fs->seek(h.value, 0, seek_origin::current).value, 3u);
    fs->close(h.value);
    std::filesystem::remove(drive_c + "/T.BAT");
    EXPECT_EQ(read_named("T.BAT"), "<error 2>");
}

// A path resolved again is answered from what its last resolution found
// while the listings it used are unchanged; every change a fresh
// resolution would see, it sees too: folders and files replaced or
// renamed from the host just after being listed, links put in their
// place, the platform's own changes, and another current directory or
// drive for the same text.
TEST_F(file_confinement, a_path_resolved_again_finds_what_a_fresh_resolution_would) {
    const std::string outside = outside_folder();
    std::ofstream(outside + "/FILE.TXT") << "outside";
    put("SUB/FILE.TXT", "sub");
    put("A.TXT", "a");
    put("C.TXT", "c");
    put("longfilename one.txt", "1");
    put("longfilename two.txt", "2");
    put("ONE/FILE.TXT", "one");
    put("TWO/FILE.TXT", "two");
    const std::string drive_d = drive_c + "/../d";
    std::filesystem::create_directory(drive_d);
    std::ofstream(drive_d + "/FILE.TXT") << "d";
    mount('D', drive_d);
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    settle();
    for (const char* name : {"SUB\\FILE.TXT", "A.TXT", "LONGFI~2.TXT", "FILE.TXT", "NEW.TXT"}) {
        read_named(name);
        read_named(name);
    }

    // The folder replaced by a link out of the drive, then by a folder of its own.
    std::filesystem::rename(drive_c + "/SUB", drive_c + "/SUB.OLD");
    std::filesystem::create_directory_symlink(outside, drive_c + "/SUB");
    EXPECT_EQ(read_named("SUB\\FILE.TXT"), "<error 3>");
    EXPECT_FALSE(fs->host_path("SUB\\FILE.TXT"));
    std::filesystem::remove(drive_c + "/SUB");
    put("SUB/FILE.TXT", "new sub");
    EXPECT_EQ(read_named("SUB\\FILE.TXT"), "new sub");

    // Renamed from the host, at once: the name now leads to the other file.
    std::filesystem::rename(drive_c + "/A.TXT", drive_c + "/B.TXT");
    std::filesystem::rename(drive_c + "/C.TXT", drive_c + "/A.TXT");
    EXPECT_EQ(read_named("A.TXT"), "c");
    EXPECT_EQ(read_named("B.TXT"), "a");
    // An alias handed on: the second long name is the first one now.
    std::filesystem::remove(drive_c + "/longfilename one.txt");
    EXPECT_EQ(read_named("LONGFI~2.TXT"), "<error 2>");
    EXPECT_EQ(read_named("LONGFI~1.TXT"), "2");

    // The platform's own changes, which keep the listing and change it in place.
    settle();
    EXPECT_EQ(read_named("NEW.TXT"), "<error 2>");
    auto made = fs->create("NEW.TXT", 0);
    ASSERT_TRUE(made.ok());
    write_text(made.value, "made");
    fs->close(made.value);
    EXPECT_EQ(read_named("NEW.TXT"), "made");
    EXPECT_EQ(fs->rename("NEW.TXT", "RENAMED.TXT"), 0);
    EXPECT_EQ(read_named("NEW.TXT"), "<error 2>");
    EXPECT_EQ(read_named("RENAMED.TXT"), "made");
    EXPECT_EQ(fs->remove("RENAMED.TXT"), 0);
    EXPECT_EQ(read_named("RENAMED.TXT"), "<error 2>");

    // The same text in another current directory, and on another drive.
    settle();
    EXPECT_EQ(read_named("FILE.TXT"), "<error 2>");
    EXPECT_EQ(read_named("FILE.TXT"), "<error 2>");
    ASSERT_EQ(fs->change_directory("ONE"), 0);
    EXPECT_EQ(read_named("FILE.TXT"), "one");
    ASSERT_EQ(fs->change_directory("..\\TWO"), 0);
    EXPECT_EQ(read_named("FILE.TXT"), "two");
    EXPECT_EQ(read_named("C:FILE.TXT"), "two");
    fs->select_drive(3);
    EXPECT_EQ(read_named("FILE.TXT"), "d");
    EXPECT_EQ(read_named("C:FILE.TXT"), "two");
    fs->select_drive(2);
    EXPECT_EQ(read_named("FILE.TXT"), "two");
    EXPECT_EQ(read_named("\\FILE.TXT"), "<error 2>");
    std::filesystem::remove_all(drive_d);
}

TEST_F(file_confinement, a_folder_removed_or_a_drive_folder_replaced_gives_clear_errors) {
    put("SUB/X.TXT", "x");
    EXPECT_EQ(find_names("SUB\\*.*", 0), (std::vector<std::string>{"X.TXT"}));
    std::filesystem::remove_all(drive_c + "/SUB");
    dos_find_data f;
    EXPECT_EQ(fs->find_first("SUB\\*.*", 0, f), dos_error::path_not_found);
    EXPECT_EQ(fs->open("SUB\\X.TXT", open_access::read).error, dos_error::path_not_found);

    // The drive's folder replaced by another: the new one is what C: holds.
    put("OLD.TXT", "old");
    EXPECT_EQ(find_names("*.*", 0), (std::vector<std::string>{"OLD.TXT"}));
    std::filesystem::rename(drive_c, drive_c + ".gone");
    std::filesystem::create_directory(drive_c);
    put("NEW.TXT", "new");
    EXPECT_EQ(find_names("*.*", 0), (std::vector<std::string>{"NEW.TXT"}));
    EXPECT_EQ(fs->open("OLD.TXT", open_access::read).error, dos_error::file_not_found);

    // Gone altogether: the drive is not ready until it is back.
    std::filesystem::remove_all(drive_c);
    EXPECT_EQ(fs->open("NEW.TXT", open_access::read).error, dos_error::file_not_found);
    EXPECT_EQ(fs->open("NEW.TXT", open_access::read).error, dos_error::drive_not_ready);
    std::filesystem::create_directory(drive_c);
    put("BACK.TXT", "back");
    EXPECT_EQ(find_names("*.*", 0), (std::vector<std::string>{"BACK.TXT"}));
    std::filesystem::remove_all(drive_c + ".gone");
}

// A drive's folder replaced by a change above it (the folder holding it
// renamed, another put in its place) leaves the folder itself unchanged:
// its host path is asked again within a few milliseconds, and at once
// after a host program ran.
TEST_F(file_confinement, a_drive_folder_replaced_from_above_is_taken_up) {
    const std::string above = outside_folder() + "/above";
    std::filesystem::create_directories(above + "/drive");
    std::ofstream(above + "/drive/A.TXT") << "first";
    mount('E', above + "/drive");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // listings settle
    EXPECT_EQ(read_named("E:\\A.TXT"), "first");
    EXPECT_EQ(read_named("E:\\A.TXT"), "first");
    auto replace_from_above = [&](const std::string& parked, const char* text) {
        std::filesystem::rename(above, parked);
        std::filesystem::create_directories(above + "/drive");
        std::ofstream(above + "/drive/A.TXT") << text;
    };
    replace_from_above(above + ".1", "second");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_named("E:\\A.TXT"), "second");
    EXPECT_EQ(find_names("E:\\*.*", 0), (std::vector<std::string>{"A.TXT"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_named("E:\\A.TXT"), "second");
    replace_from_above(above + ".2", "third");
    fs->host_program_ran();
    EXPECT_EQ(read_named("E:\\A.TXT"), "third");
    // Gone from above: the drive has no disk.
    std::filesystem::rename(above, above + ".3");
    fs->host_program_ran();
    EXPECT_EQ(read_named("E:\\A.TXT"), "<error 2>");
    EXPECT_EQ(read_named("E:\\A.TXT"), "<error 21>");
}

TEST_F(file_confinement, running_out_of_descriptors_is_a_dos_error) {
    put("A.TXT", "a");
    platform_test::descriptors_used_up hogs;
    ASSERT_TRUE(hogs.ok());
    hogs.give_back(2);
    std::vector<uint16_t> made;
    dos_result<uint16_t> last;
    for (int i = 0; i < 10; ++i) {
        last = fs->create("NEW" + std::to_string(i) + ".TXT", 0);
        if (!last.ok()) break;
        made.push_back(last.value);
    }
    EXPECT_EQ(last.error, dos_error::too_many_open_files);
    dos_find_data f;
    EXPECT_EQ(fs->find_first("*.*", 0, f), dos_error::too_many_open_files);
    EXPECT_EQ(fs->open("A.TXT", open_access::read).error, dos_error::too_many_open_files);
    hogs.give_all_back();
    for (uint16_t h : made) fs->close(h);
    EXPECT_EQ(find_names("A.TXT", 0), (std::vector<std::string>{"A.TXT"}));
    EXPECT_EQ(find_names("NEW*.*", 0).size(), made.size());
}

// A kept listing names its entries in the code page it was read with; a
// new page names them afresh, however settled the folder.
TEST_F(file_confinement, a_new_code_page_names_kept_folders_afresh) {
    put("\xC4\x8D.txt", "c caron");  // č, which Mazovia lacks and 852 has
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // listings settle
    const auto before = lfn_find_names("*", attribute::archive);
    fs->set_code_page(*code_page::find(852));
    EXPECT_EQ(lfn_find_names("*", attribute::archive), (std::vector<std::string>{"\x9F.txt"}));
    EXPECT_NE(before, lfn_find_names("*", attribute::archive));
}

TEST_F(file_confinement, kept_descriptors_give_way_when_descriptors_run_out) {
    put("A.TXT", "a");
    put("B.TXT", "b");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // listings settle
    for (const char* name : {"A.TXT", "B.TXT"}) fs->close(fs->open(name, open_access::read).value);
    platform_test::descriptors_used_up hogs;
    ASSERT_TRUE(hogs.ok());
    auto again = fs->open("A.TXT", open_access::read);  // through its kept descriptor
    std::string text = again.ok() ? read_all(again.value) : "";
    if (again.ok()) fs->close(again.value);
    auto made = fs->create("C.TXT", 0);  // the kept ones are given up for it
    hogs.give_all_back();
    EXPECT_EQ(text, "a");
    EXPECT_TRUE(made.ok());
    if (made.ok()) fs->close(made.value);
    EXPECT_TRUE(host_exists("C.TXT"));
}

// Files the machine makes or writes carry the DOS clock's time once DATE
// or TIME moved it; without an offset they carry the host's.
TEST_F(file_confinement, files_made_or_written_carry_the_dos_clock) {
    platform::clock dos_clock;
    fs->set_clock(&dos_clock);
    auto host_mtime = [&](const std::string& name) {
        struct stat st {};
        stat((drive_c + "/" + name).c_str(), &st);
        return st.st_mtime;
    };
    const time_t now = time(nullptr);
    fs->close(fs->create("PLAIN.TXT", 0).value);
    EXPECT_LE(std::abs(host_mtime("PLAIN.TXT") - now), 5);

    // Far from any host date the test may run on, so the two cannot agree.
    ASSERT_TRUE(dos_clock.set_date(1999, 12, 31));
    const time_t dos_now = std::chrono::system_clock::to_time_t(dos_clock.now());
    fs->close(fs->create("MADE.TXT", 0).value);
    EXPECT_LE(std::abs(host_mtime("MADE.TXT") - dos_now), 5);
    put("OLD.TXT", "x");
    auto h = fs->open("OLD.TXT", open_access::write);
    write_text(h.value, "y");
    fs->close(h.value);
    EXPECT_LE(std::abs(host_mtime("OLD.TXT") - dos_now), 5);
    EXPECT_EQ(fs->make_directory("NEWDIR"), 0);
    EXPECT_LE(std::abs(host_mtime("NEWDIR") - dos_now), 5);
    // Only read: the file keeps its time.
    put("READ.TXT", "r");
    const time_t before = host_mtime("READ.TXT");
    fs->close(fs->open("READ.TXT", open_access::read).value);
    EXPECT_EQ(host_mtime("READ.TXT"), before);
    fs->set_clock(nullptr);
}

}  // namespace
}  // namespace platform
