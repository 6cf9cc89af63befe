// DIR as a user sees it: whole command lines on a drive C: holding a
// small tree with fixed file times and DOS attributes, against the exact
// output expected in the Polish build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <ctime>
#include <regex>
#include <string>

#include "shell/commands/dir/dir_command.h"
#include "shell/core/dispatch.h"
#include "shell/messages/catalogue.h"
#include "shell_fixture.h"

namespace dir_test {

namespace fs = std::filesystem;

// Sets the host modification time, in local time as DOS shows it.
inline void set_time(const fs::path& p, int year, int month, int day, int hour, int minute) {
    // tm counts years from 1900 and months from 0, so March 2017 is stored as 117 and 2.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // -1 lets mktime work out whether summer time applied on that date; a fixed value would shift
    // the listed hour for part of the year.
    t.tm_isdst = -1;
    timespec times[2];
    // Entry 0 is the access time and entry 1 the modification time, the one DIR prints. Both get
    // the same second.
    times[0].tv_sec = times[1].tv_sec = mktime(&t);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// The attributes are kept as text in an extended attribute of the host file, so the folder used
// for the tests has to be on a file system that supports those.
inline void set_dos_attributes(const fs::path& p, const std::string& value) {
    setxattr(p.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0);
}

// A file of `size` bytes (holes, so big sizes cost nothing).
inline void sized_file(shell_test::shell_machine& m, const std::string& name, uintmax_t size) {
    // The file must exist before resize_file can stretch it, so it is created empty first.
    m.put_file(name, "");
    fs::resize_file(m.host(name), size);
}

// C:\ with files of every kind, two directories and one below them.
// Every entry is dated 09.03.2017 13:37 unless said otherwise.
inline void build_tree(shell_test::shell_machine& m) {
    // Sizes are chosen so that sums are easy to check: the four plain files of the root give
    // 1234567 + 12 + 300 + 5 = 1234884, and the hidden and system ones add 300 to make 1235184.
    sized_file(m, "README.TXT", 1234567);
    sized_file(m, "NOTES", 12);
    // The lower-case host name matters: DOS finds it after all the upper-case ones, so ALPHA.TXT
    // ends an unsorted listing and starts one sorted by name.
    sized_file(m, "alpha.txt", 300);
    sized_file(m, "HIDDEN.SYS", 100);
    sized_file(m, "SYSTEM.BIN", 200);
    // This name does not fit 8.3, so the listings show it as LONGFI~1.TEX.
    sized_file(m, "Long file name.text", 5);
    sized_file(m, "GAMES/DOOM.EXE", 2048);
    sized_file(m, "GAMES/SAVE/SLOT1.DAT", 10);
    sized_file(m, "DOCS/GUIDE.TXT", 7);
    sized_file(m, "DOCS/LONG.TXT", 8);
    // 0x22 is archive (0x20) plus hidden (0x02); 0x24 below is archive plus system (0x04).
    set_dos_attributes(m.host("HIDDEN.SYS"), "0x22");
    set_dos_attributes(m.host("SYSTEM.BIN"), "0x24");
}

// Dates every entry of C: (the root included) as build_tree says; call
// after the last change to the tree.
inline void date_tree(shell_test::shell_machine& m) {
    // Creating a file changes the time of the folder it is in, which is why this runs last. The
    // common date goes on first and the exceptions after it, or the loop would overwrite them.
    for (auto& e : fs::recursive_directory_iterator(m.host("")))
        set_time(e.path(), 2017, 3, 9, 13, 37);
    // The iterator gives what is below the root but not the root itself.
    set_time(m.host(""), 2017, 3, 9, 13, 37);
    set_time(m.host("NOTES"), 2016, 12, 31, 9, 5);
    set_time(m.host("alpha.txt"), 2017, 3, 9, 14, 5);
    set_time(m.host("Long file name.text"), 2017, 3, 10, 8, 0);
    set_time(m.host("HIDDEN.SYS"), 2015, 1, 1, 0, 0);
    set_time(m.host("SYSTEM.BIN"), 2015, 6, 15, 23, 59);
}

// The free-space figure depends on the host's disk: the field is checked
// for its form ("%15s" of digits with separators, " Mega" from 2 GB up)
// and replaced by @FREE@.
inline std::string mask_free_space(const std::string& out) {
    // Group 1 takes the whole figure with its leading blanks, so that its width can be checked.
    // The expression is static because building it is slow and every listing case needs it.
    static const std::regex line(
        R"(katalogi\(ów\) ( *[0-9]{1,3}(?:\.[0-9]{3})*(?: Mega)?) bajtów wolnych)");
    std::string result;
    auto begin = std::sregex_iterator(out.begin(), out.end(), line);
    // Marks the end of the text already copied; each round copies from here up to the field and
    // then moves it past the field.
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const auto& field = (*it)[1];
        // A figure shorter than 15 characters must be filled up with blanks to exactly 15; a
        // longer one may stand only without a leading blank. For example, "1.234" needs ten blanks
        // before it.
        bool padded = field.length() == 15 || (field.length() > 15 && field.str()[0] != ' ');
        size_t at = size_t(field.first - out.begin());
        result += out.substr(last, at - last);
        // A wrongly padded field is kept in the result, so the failed comparison shows what was
        // printed.
        result += padded ? "@FREE@" : "@BAD-FIELD[" + field.str() + "]@";
        last = at + size_t(field.length());
    }
    // Text without a free-space line, as /B gives, comes back unchanged.
    return result + out.substr(last);
}

// Printed once for each pattern on the command line, so "dir games docs" expects these lines
// twice. /B leaves them out.
inline const std::string volume_lines =
    " Zbiór w stacji C to BRANNIX\n"
    " Numer seryjny zbioru to 1234-5678\n";

// Runs one command line on a loaded shell and gives its output.
inline void run_line(shell::shell_state& sh, const std::string& line) {
    std::string text = line;
    // The 1 together with a line makes the shell run just that line and return, with no further
    // input read from the console.
    shell::process_input(sh, 1, text);
}

}  // namespace dir_test

namespace {

using dir_test::volume_lines;

// The defaults let most cases stop after the expected output. Initialisation goes by position, so
// a case that adds files must spell out err and dircmd as empty strings first.
struct listing_case {
    const char* title;
    std::string command;
    std::string out;
    std::string err = "";
    std::string dircmd = "";
    // Files added to the tree for this case: name and content.
    std::vector<std::pair<std::string, std::string>> files = {};
};

// These strings are defined ahead of listing_cases on purpose: objects at namespace scope are
// initialised in order of definition, and the table copies them.
const std::pair<std::string, std::string> quake = {"GAMES/Quake III Arena - the long edition.pk3",
                                                   "abc"};
// The file is 125 bytes long, the size its own entry shows: 34 for the first line and 91 for the
// second, CR LF included. Byte A7h is the code page's ż, and the 80 x's are printed as pieces of
// 35, 35 and 10.
const std::pair<std::string, std::string> descriptions = {
    "DOCS/DESCRIPT.ION",
    "guide.txt Przewodnik u\xA7ytkownika\r\nlong.txt " + std::string(80, 'x') + "\r\n"};

// Gives a failed case a readable name in the test output in place of a dump of the structure.
void PrintTo(const listing_case& c, std::ostream* os) {
    *os << c.title << ": " << c.command;
}

// The blank before "Katalog" belongs to plain listings. Under /S the heading has none and follows
// an empty line, so those cases write it out themselves.
const std::string root_heading = " Katalog C:\\\n\n";

// Unsorted cases expect the order in which DOS finds the entries. Directory totals include the
// dots: under /S they are 2 + 2 + 3 + 2 = 9, and for "games docs" the second total is 3 + 2 = 5.
// The file totals start anew for each directory, and the grand total of /S adds them up: 1234884 +
// 15 + 2048 + 10 = 1236957. A case that ends in an error message expects no totals after it.
const listing_case listing_cases[] = {
    {"the current directory, hidden and system entries left out", "dir",
     volume_lines + root_heading + R"(DOCS                 <KAT>  09.03.17 13:37
GAMES                <KAT>  09.03.17 13:37
LONGFI~1 TEX             5  10.03.17  8:00
NOTES                   12  31.12.16  9:05
README   TXT     1.234.567  09.03.17 13:37
ALPHA    TXT           300  09.03.17 14:05
         4 pliki(ów)      1.234.884 bajtów
         2 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/A lists hidden and system entries too", "dir /a *.*",
     volume_lines + root_heading + R"(DOCS                 <KAT>  09.03.17 13:37
GAMES                <KAT>  09.03.17 13:37
HIDDEN   SYS           100  01.01.15  0:00
LONGFI~1 TEX             5  10.03.17  8:00
NOTES                   12  31.12.16  9:05
README   TXT     1.234.567  09.03.17 13:37
SYSTEM   BIN           200  15.06.15 23:59
ALPHA    TXT           300  09.03.17 14:05
         6 pliki(ów)      1.235.184 bajtów
         2 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/AH only entries with the hidden bit", "dir /ah",
     volume_lines + root_heading + R"(HIDDEN   SYS           100  01.01.15  0:00
         1 pliki(ów)            100 bajtów
         0 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/A-D every file, hidden and system ones included, sorted largest first", "dir /a-d /o-s",
     volume_lines + root_heading + R"(README   TXT     1.234.567  09.03.17 13:37
ALPHA    TXT           300  09.03.17 14:05
SYSTEM   BIN           200  15.06.15 23:59
HIDDEN   SYS           100  01.01.15  0:00
NOTES                   12  31.12.16  9:05
LONGFI~1 TEX             5  10.03.17  8:00
         6 pliki(ów)      1.235.184 bajtów
         0 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/O sorts by name with directories first", "dir /o",
     volume_lines + root_heading + R"(DOCS                 <KAT>  09.03.17 13:37
GAMES                <KAT>  09.03.17 13:37
ALPHA    TXT           300  09.03.17 14:05
LONGFI~1 TEX             5  10.03.17  8:00
NOTES                   12  31.12.16  9:05
README   TXT     1.234.567  09.03.17 13:37
         4 pliki(ów)      1.234.884 bajtów
         2 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/ON-G puts directories last", "dir /on-g",
     volume_lines + root_heading + R"(ALPHA    TXT           300  09.03.17 14:05
LONGFI~1 TEX             5  10.03.17  8:00
NOTES                   12  31.12.16  9:05
README   TXT     1.234.567  09.03.17 13:37
DOCS                 <KAT>  09.03.17 13:37
GAMES                <KAT>  09.03.17 13:37
         4 pliki(ów)      1.234.884 bajtów
         2 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/OSN by size, equal sizes by name", "dir /osn",
     volume_lines + root_heading + R"(DOCS                 <KAT>  09.03.17 13:37
GAMES                <KAT>  09.03.17 13:37
LONGFI~1 TEX             5  10.03.17  8:00
NOTES                   12  31.12.16  9:05
ALPHA    TXT           300  09.03.17 14:05
README   TXT     1.234.567  09.03.17 13:37
         4 pliki(ów)      1.234.884 bajtów
         2 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/OD oldest first, /4 with the year in full", "dir /a-d /od /4",
     volume_lines + root_heading + R"(HIDDEN   SYS           100  01.01.2015  0:00
SYSTEM   BIN           200  15.06.2015 23:59
NOTES                   12  31.12.2016  9:05
README   TXT     1.234.567  09.03.2017 13:37
ALPHA    TXT           300  09.03.2017 14:05
LONGFI~1 TEX             5  10.03.2017  8:00
         6 pliki(ów)      1.235.184 bajtów
         0 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/OE by extension, no extension first", "dir /oen /a-d",
     volume_lines + root_heading + R"(NOTES                   12  31.12.16  9:05
SYSTEM   BIN           200  15.06.15 23:59
HIDDEN   SYS           100  01.01.15  0:00
LONGFI~1 TEX             5  10.03.17  8:00
ALPHA    TXT           300  09.03.17 14:05
README   TXT     1.234.567  09.03.17 13:37
         6 pliki(ów)      1.235.184 bajtów
         0 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/W with eight entries: a row of five, a row of three ended before the totals", "dir /w /a",
     volume_lines + root_heading +
         "[DOCS]         [GAMES]        HIDDEN.SYS     LONGFI~1.TEX   NOTES          \n"
         "README.TXT     SYSTEM.BIN     ALPHA.TXT      \n"
         "         6 pliki(ów)      1.235.184 bajtów\n"
         "         2 katalogi(ów) @FREE@ bajtów wolnych\n"},
    {"/W sorted", "dir /w /a /on",
     volume_lines + root_heading +
         "ALPHA.TXT      [DOCS]         [GAMES]        HIDDEN.SYS     LONGFI~1.TEX   \n"
         "NOTES          README.TXT     SYSTEM.BIN     \n"
         "         6 pliki(ów)      1.235.184 bajtów\n"
         "         2 katalogi(ów) @FREE@ bajtów wolnych\n"},
    {"/W /W is not wide", "dir /w /w notes",
     volume_lines + root_heading + R"(NOTES                   12  31.12.16  9:05
         1 pliki(ów)             12 bajtów
         0 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/S: headings without the blank, a grand total, every directory counted", "dir /s",
     volume_lines + R"(
Katalog C:\

DOCS                 <KAT>  09.03.17 13:37
GAMES                <KAT>  09.03.17 13:37
LONGFI~1 TEX             5  10.03.17  8:00
NOTES                   12  31.12.16  9:05
README   TXT     1.234.567  09.03.17 13:37
ALPHA    TXT           300  09.03.17 14:05
         4 pliki(ów)      1.234.884 bajtów

Katalog C:\DOCS

.                    <KAT>  09.03.17 13:37
..                   <KAT>  09.03.17 13:37
GUIDE    TXT             7  09.03.17 13:37
LONG     TXT             8  09.03.17 13:37
         2 pliki(ów)             15 bajtów

Katalog C:\GAMES

.                    <KAT>  09.03.17 13:37
..                   <KAT>  09.03.17 13:37
DOOM     EXE         2.048  09.03.17 13:37
SAVE                 <KAT>  09.03.17 13:37
         1 pliki(ów)          2.048 bajtów

Katalog C:\GAMES\SAVE

.                    <KAT>  09.03.17 13:37
..                   <KAT>  09.03.17 13:37
SLOT1    DAT            10  09.03.17 13:37
         1 pliki(ów)             10 bajtów

Wszystkich plików:
         8 pliki(ów)      1.236.957 bajtów
         9 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/S with a pattern: directories without a match print nothing", "dir /s *.dat",
     volume_lines + R"(
Katalog C:\GAMES\SAVE

SLOT1    DAT            10  09.03.17 13:37
         1 pliki(ów)             10 bajtów

Wszystkich plików:
         1 pliki(ów)             10 bajtów
         0 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"/S /AD lists the directories of each level and ends with message 12", "dir /s /ad",
     volume_lines + R"(
Katalog C:\

DOCS                 <KAT>  09.03.17 13:37
GAMES                <KAT>  09.03.17 13:37
         0 pliki(ów)              0 bajtów

Katalog C:\DOCS

.                    <KAT>  09.03.17 13:37
..                   <KAT>  09.03.17 13:37
         0 pliki(ów)              0 bajtów

Katalog C:\GAMES

.                    <KAT>  09.03.17 13:37
..                   <KAT>  09.03.17 13:37
SAVE                 <KAT>  09.03.17 13:37
         0 pliki(ów)              0 bajtów

Katalog C:\GAMES\SAVE

.                    <KAT>  09.03.17 13:37
..                   <KAT>  09.03.17 13:37
         0 pliki(ów)              0 bajtów
)",
     "Pliku nie odnaleziono.\n"},
    {"/B /S: full names, no dots, headings, totals or volume lines", "dir /b /s",
     R"(C:\DOCS
C:\GAMES
C:\LONGFI~1.TEX
C:\NOTES
C:\README.TXT
C:\ALPHA.TXT
C:\DOCS\GUIDE.TXT
C:\DOCS\LONG.TXT
C:\GAMES\DOOM.EXE
C:\GAMES\SAVE
C:\GAMES\SAVE\SLOT1.DAT
)"},
    {"/S /A-D: directories are left out of the listing but still entered", "dir /s /b /a-d",
     R"(C:\HIDDEN.SYS
C:\LONGFI~1.TEX
C:\NOTES
C:\README.TXT
C:\SYSTEM.BIN
C:\ALPHA.TXT
C:\DOCS\GUIDE.TXT
C:\DOCS\LONG.TXT
C:\GAMES\DOOM.EXE
C:\GAMES\SAVE\SLOT1.DAT
)"},
    {"/L lower-cases names, also of the directories descended into", "dir /l /b /s games",
     R"(C:\GAMES\doom.exe
C:\GAMES\save
C:\GAMES\save\slot1.dat
)"},
    {"DIRCMD gives the defaults, a switch on the line toggles them back", "dir /-b notes",
     volume_lines + root_heading + R"(NOTES                   12  31.12.16  9:05
         1 pliki(ów)             12 bajtów
         0 katalogi(ów) @FREE@ bajtów wolnych
)",
     "", "/B"},
    {"DIRCMD alone, its later /O replacing the first", "dir",
     "ALPHA.TXT\nDOCS\nGAMES\nLONGFI~1.TEX\nNOTES\nREADME.TXT\n", "", "/B /O-N /ON"},
    {"two patterns: the second heading after an empty line, directories counted over both",
     "dir games docs", volume_lines + R"( Katalog C:\GAMES

.                    <KAT>  09.03.17 13:37
..                   <KAT>  09.03.17 13:37
DOOM     EXE         2.048  09.03.17 13:37
SAVE                 <KAT>  09.03.17 13:37
         1 pliki(ów)          2.048 bajtów
         3 katalogi(ów) @FREE@ bajtów wolnych
)" + volume_lines + R"(
 Katalog C:\DOCS

.                    <KAT>  09.03.17 13:37
..                   <KAT>  09.03.17 13:37
GUIDE    TXT             7  09.03.17 13:37
LONG     TXT             8  09.03.17 13:37
         2 pliki(ów)             15 bajtów
         5 katalogi(ów) @FREE@ bajtów wolnych
)"},
    {"a failing pattern stops the rest", "dir /b *.xyz games", "", "Pliku nie odnaleziono.\n"},
    {"nothing found: the volume lines, message 12, no totals", "dir *.xyz", volume_lines,
     "Pliku nie odnaleziono.\n"},
    {"a bad attribute letter lists nothing", "dir /ax", "", "Źle sformułowana opcja: 'x'\n"},
    {"a bad switch lists nothing", "dir /z", "", "Niepoprawny parametr. - /z\n"},
    {"a bad switch in DIRCMD lists nothing", "dir", "", "Niepoprawny parametr. - /Q\n", "/Q"},
    {"a drive that does not exist", "dir q:\\", "", "Niepoprawny napęd Q:.\n"},
    {"/LFN adds the long name, at most 30 characters; . and .. stay dots",
     "dir /lfn games",
     volume_lines + R"( Katalog C:\GAMES

.                    <KAT>  09.03.17 13:37 . 
..                   <KAT>  09.03.17 13:37 .. 
DOOM     EXE         2.048  09.03.17 13:37 DOOM.EXE 
QUAKEI~1 PK3             3  09.03.17 13:37 Quake III Arena - the long edi 
SAVE                 <KAT>  09.03.17 13:37 SAVE 
         2 pliki(ów)          2.051 bajtów
         3 katalogi(ów) @FREE@ bajtów wolnych
)",
     "",
     "",
     {quake}},
    {"descriptions under their entries, long ones in pieces of 35",
     "dir docs",
     volume_lines + R"( Katalog C:\DOCS

.                    <KAT>  09.03.17 13:37
..                   <KAT>  09.03.17 13:37
DESCRIPT ION           125  09.03.17 13:37
GUIDE    TXT             7  09.03.17 13:37
                                            Przewodnik użytkownika
LONG     TXT             8  09.03.17 13:37
                                            xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
                                            xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
                                            xxxxxxxxxx
         3 pliki(ów)            140 bajtów
         2 katalogi(ów) @FREE@ bajtów wolnych
)",
     "",
     "",
     {descriptions}},
    {"descriptions in a sorted listing",
     "dir /o-n docs\\*.txt",
     volume_lines + R"( Katalog C:\DOCS

LONG     TXT             8  09.03.17 13:37
                                            xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
                                            xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
                                            xxxxxxxxxx
GUIDE    TXT             7  09.03.17 13:37
                                            Przewodnik użytkownika
         2 pliki(ów)             15 bajtów
         0 katalogi(ów) @FREE@ bajtów wolnych
)",
     "",
     "",
     {descriptions}},
};

class dir_listing : public testing::TestWithParam<listing_case> {};

// Each case gets a machine of its own, so files and DIRCMD from one case cannot reach the next.
TEST_P(dir_listing, prints_exactly) {
    const listing_case& c = GetParam();
    shell_test::machine_options options;
    // DIRCMD is set only when the case has one, and it has to be in the options before the machine
    // is built from them.
    if (!c.dircmd.empty()) options.environment.push_back("DIRCMD=" + c.dircmd);
    shell_test::shell_machine m(options);
    dir_test::build_tree(m);
    for (const auto& [name, content] : c.files) m.put_file(name, content);
    // Dated after the extra files are in place, since adding them touches DOCS or GAMES.
    dir_test::date_tree(m);
    shell::shell_state& sh = m.loaded();
    dir_test::run_line(sh, c.command);
    // Standard output and the error text are compared apart, so a message sent to the wrong one of
    // the two fails the case.
    EXPECT_EQ(dir_test::mask_free_space(m.out()), c.out);
    EXPECT_EQ(m.err(), c.err);
}

INSTANTIATE_TEST_SUITE_P(cases, dir_listing, testing::ValuesIn(listing_cases));

}  // namespace

namespace {

using shell_test::shell_machine;

// A line break at the end of the text adds no empty line, while a last line without one still
// counts: "a\nb\n" and "a\nb" both give two lines. The pause message relies on the latter when a
// listing stops there.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// args is a copy, so callers can pass literals while dir_command gets a string variable to work
// on.
int dir(shell::shell_state& sh, std::string args) {
    return shell::dir_command(sh, args);
}

// 0 means listed, 1 a bad switch or drive, 2 no file found and 3 stopped by a break.
TEST(dir_command, results_tell_what_happened) {
    shell_machine m;
    dir_test::build_tree(m);
    shell::shell_state& sh = m.loaded();
    EXPECT_EQ(dir(sh, "/b"), 0);
    EXPECT_EQ(dir(sh, "/z"), 1);
    EXPECT_EQ(dir(sh, "q:\\"), 1);
    EXPECT_EQ(dir(sh, "*.xyz"), 2);
    // Directories are listed here, but the result depends on files, and none was counted.
    EXPECT_EQ(dir(sh, "/s /ad"), 2);
    // A count above zero stands for a Ctrl-Break that came before DIR started.
    sh.break_count = 1;
    m.clear_output();
    EXPECT_EQ(dir(sh, ""), 3);
    EXPECT_EQ(m.out(), "");  // the break is seen before the volume lines
}

TEST(dir_command, a_drive_letter_alone_lists_the_current_directory_of_that_drive) {
    shell_machine m;
    dir_test::build_tree(m);
    shell::shell_state& sh = m.loaded();
    // With GAMES as the current directory, the six spellings below all have to lead to the same
    // listing.
    ASSERT_EQ(sh.files().change_directory("C:\\GAMES"), 0);
    for (const char* args :
         {"/b c:", "/b", "/b .", "/b c:\\games\\", "/b \\games", "/b ..\\games"}) {
        m.clear_output();
        dir(sh, args);
        EXPECT_EQ(m.out(), "DOOM.EXE\nSAVE\n") << args;
    }
}

TEST(dir_command, pauses_after_every_24_lines_on_a_25_line_screen) {
    shell_machine m;
    for (int i = 0; i < 40; ++i) dir_test::sized_file(m, "F" + std::to_string(100 + i), 1);
    // The first listing needs only one of these keys. The second is there so that an unwanted
    // second pause would not run out of input but show up as an extra line.
    m.press('x');
    m.press('y');
    shell::shell_state& sh = m.loaded();
    // This BIOS byte holds the number of screen rows minus one, so 24 means 25 rows. DIR pauses
    // after that many lines, which leaves the last row for the message.
    ASSERT_EQ(sh.mem().read8(0x40, 0x84), 24);
    EXPECT_EQ(dir(sh, "/p /b"), 0);
    auto lines = lines_of(m.out());
    const std::string pause = "Naciśnij dowolny klawisz aby kontynuować...";
    ASSERT_EQ(lines.size(), 41u);  // 16 lines after the pause: no second one
    // Lines count from 0, so this is the 24th name: F100 + 23 = F123.
    EXPECT_EQ(lines[23], "F123");
    EXPECT_EQ(lines[24], pause);
    EXPECT_EQ(lines[25], "F124");
    EXPECT_EQ(lines[40], "F139");
    // A screen of 10 rows, the volume lines and the heading counted.
    m.clear_output();
    // 9 stands for 10 rows, so the pause comes after 9 lines.
    sh.mem().write8(0x40, 0x84, 9);
    m.press('z');
    dir(sh, "/p f10?");
    lines = lines_of(m.out());
    // Two volume lines, the heading, an empty line, ten entries, the pause and two totals make 17.
    // The four lines before the entries leave room for five names, F100 to F104, before the pause.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[8].substr(0, 4), "F104");
    EXPECT_EQ(lines[9], pause);
    EXPECT_EQ(lines[10].substr(0, 4), "F105");
}

TEST(dir_command, ctrl_c_at_the_pause_stops_the_listing) {
    shell_machine m;
    for (int i = 0; i < 40; ++i) dir_test::sized_file(m, "F" + std::to_string(100 + i), 1);
    m.press(platform::key::ctrl_c);
    shell::shell_state& sh = m.loaded();
    EXPECT_EQ(dir(sh, "/p"), 3);
    auto lines = lines_of(m.out());
    // The 24 lines of the first screen and the pause message.
    ASSERT_EQ(lines.size(), 25u);  // nothing after the pause
    EXPECT_EQ(lines.back(), "Naciśnij dowolny klawisz aby kontynuować...");
}

TEST(dir_command, two_thousand_entries_sorted_in_two_batches) {
    shell_machine m;
    // Upper-case host names come before lower-case ones in the order DOS
    // finds them, so finding order and name order differ.
    std::vector<std::string> found;
    // First the 1000 even numbers, N10000 to N11998, then the 1000 odd ones; this is the order in
    // which DOS will find them.
    for (int i = 0; i < 2000; i += 2) found.push_back("N" + std::to_string(10000 + i));
    for (int i = 1; i < 2000; i += 2) found.push_back("N" + std::to_string(10000 + i));
    for (const auto& name : found) {
        std::string host = name;
        // Names with an odd last digit start with a lower-case n on the host, which moves them
        // behind the even ones. DIR prints them in upper case all the same.
        if ((name.back() - '0') % 2) host[0] = 'n';
        m.put_file(host, "");
    }
    shell::shell_state& sh = m.loaded();
    EXPECT_EQ(dir(sh, "/on /b"), 0);
    std::vector<std::string> expected = found;
    // The first batch holds 1524 entries: all 1000 even numbers and the first 524 odd ones, up to
    // N11047. Each batch is sorted by itself, so the list starts over at N11049 instead of being
    // in order throughout.
    std::sort(expected.begin(), expected.begin() + 1524);
    std::sort(expected.begin() + 1524, expected.end());
    EXPECT_EQ(lines_of(m.out()), expected);
    // Wide rows go on across the batches: 400 full rows, nothing left over.
    m.clear_output();
    dir(sh, "/on /w");
    auto lines = lines_of(m.out());
    ASSERT_GE(lines.size(), 404u);
    // Row 304 starts at entry 304 * 5 = 1520 and so holds the last four names of the first batch
    // and the first of the second. The 4 skips the volume lines, the heading and the empty line.
    EXPECT_EQ(lines[4 + 304],
              "N11992         N11994         N11996         N11998         N11049         ");
    EXPECT_EQ(lines[4 + 400], "     2.000 pliki(ów)              0 bajtów");
}

TEST(dir_command, without_dos_memory_for_sorting_lists_unsorted_with_message_18) {
    shell_machine m;
    dir_test::build_tree(m);
    shell::shell_state& sh = m.loaded();
    platform::memory& mem = sh.mem();
    // Loaded before the memory is used up, so that loading it plays no part in what follows.
    shell::load_catalogue(sh);
    // The request is too big to succeed; the value it fails with is the size of the largest free
    // block in paragraphs of 16 bytes.
    uint16_t largest = mem.allocate(0xFFFF).value;
    // Leaves about 200 paragraphs, some 3200 bytes, of that block: too little for the sort buffer.
    auto hog = mem.allocate(uint16_t(largest - 200));
    ASSERT_TRUE(hog.ok());
    // The lack of memory is not a failure of the command. It goes through all four directories,
    // finds files and returns 0.
    EXPECT_EQ(dir(sh, "/on /b /s"), 0);
    EXPECT_EQ(m.err(), "Alokacja pamięci DOS nie powiodła się.\n");  // once: sorting stays off
    EXPECT_EQ(lines_of(m.out())[5], "C:\\ALPHA.TXT");
    mem.free(hog.value);
}

TEST(dir_command, gives_back_its_dos_memory_and_handles_on_every_path) {
    shell_machine m;
    dir_test::build_tree(m);
    // Gives DIR a description file to open in the root, so there is a handle that could be left
    // open.
    m.put_file("DESCRIPT.ION", "notes opis\r\n");
    shell::shell_state& sh = m.loaded();
    shell::load_catalogue(sh);
    platform::memory& mem = sh.mem();
    // Nothing is allocated by this failing request, so it can be repeated as a measurement. A
    // block not given back would make the figure smaller.
    const uint16_t largest = mem.allocate(0xFFFF).value;
    // DOS hands out the lowest free handle, so one that DIR left open would push this number up.
    auto first_free_handle = [&] {
        auto h = sh.files().open("C:\\NOTES", platform::open_access::read);
        sh.files().close(h.value);
        return h.value;
    };
    const uint16_t handle = first_free_handle();
    // These runs end in different ways: a full listing, nothing found, directories without files,
    // and a different order switch.
    for (const char* args : {"/o /s", "/o *.xyz", "/o /s /ad", "/ox"}) {
        dir(sh, args);
        EXPECT_EQ(mem.allocate(0xFFFF).value, largest) << args;
        EXPECT_EQ(first_free_handle(), handle) << args;
    }
    // The last way out is a break in the middle of a directory, while the sort buffer and the
    // description file may still be in use.
    m.press(platform::key::ctrl_c);
    dir(sh, "/o /s /p");  // stopped at the first pause
    EXPECT_EQ(mem.allocate(0xFFFF).value, largest);
    EXPECT_EQ(first_free_handle(), handle);
}

// Stands in for a resident APPEND: it hands out its state word and records every change asked of
// it, in order.
class recording_append : public platform::append_program {
  public:
    explicit recording_append(uint16_t state) : state_(state) {}
    uint16_t state() override { return state_; }
    void set_state(uint16_t state) override {
        state_ = state;
        states.push_back(state);
    }
    std::vector<uint16_t> states;

  private:
    uint16_t state_;
};

TEST(dir_command, keeps_append_from_searching_while_it_lists) {
    shell_machine m;
    dir_test::build_tree(m);
    shell::shell_state& sh = m.loaded();
    // The two states differ only in bit 0, which says whether APPEND is searching.
    recording_append searching(0x8001), idle(0x8000);
    sh.machine.mux().append = &searching;
    dir(sh, "/b");
    // DIR first clears bit 0 and at the end puts back the word it found. Without the second step
    // APPEND would stay off after every DIR.
    EXPECT_EQ(searching.states, (std::vector<uint16_t>{0x8000, 0x8001}));
    searching.states.clear();
    dir(sh, "/b *.xyz");  // also when nothing is found
    EXPECT_EQ(searching.states, (std::vector<uint16_t>{0x8000, 0x8001}));
    sh.machine.mux().append = &idle;
    dir(sh, "/b");
    // With bit 0 already clear there is nothing to switch off, and so nothing to restore.
    EXPECT_TRUE(idle.states.empty());
    // The multiplexer holds a plain pointer to a local object that is destroyed before the
    // machine, so it is taken out first.
    sh.machine.mux().append = nullptr;
}

TEST(dir_command, a_tree_deeper_than_the_path_buffer_is_listed_as_far_as_it_fits) {
    shell_machine m;
    std::string host;
    // Each level adds 9 characters, "\DEEPNAME", so the full tree would need 2 + 32 * 9 = 290.
    for (int level = 0; level < 32; ++level) host += "DEEPNAME/";
    m.put_file(host + "BOTTOM.TXT", "x");
    m.put_file("TOP.TXT", "x");
    shell::shell_state& sh = m.loaded();
    // The branch that is too deep only gives a message; the command still counts as done.
    EXPECT_EQ(dir(sh, "/s /b"), 0);
    auto lines = lines_of(m.out());
    ASSERT_FALSE(lines.empty());
    size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.size());
    // Below 28 levels of \DEEPNAME there is no room for "\DESCRIPT.ION":
    // the 29th is listed as an entry, but not entered.
    EXPECT_EQ(longest, 2 + 29 * 9u);
    EXPECT_LE(longest + 1, 270u);
    // TOP.TXT and the 29 directories that are shown; BOTTOM.TXT is never reached.
    EXPECT_EQ(lines.size(), 30u);
    EXPECT_EQ(m.err(), "Ścieżki nie odnaleziono.\n");
}

TEST(dir_command, a_description_file_that_cannot_be_read_gives_no_descriptions) {
    shell_machine m;
    dir_test::build_tree(m);
    // A directory of that name is found where the file is expected but cannot be read as one. DIR
    // must go on as if there were no descriptions.
    std::filesystem::create_directories(m.host("DOCS/DESCRIPT.ION"));
    shell::shell_state& sh = m.loaded();
    EXPECT_EQ(dir(sh, "docs\\*.txt"), 0);
    auto lines = lines_of(m.out());
    // Four lines before the entries, two entries and two totals; a description would add a line.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4].substr(0, 12), "GUIDE    TXT");
    EXPECT_EQ(lines[5].substr(0, 12), "LONG     TXT");
}

TEST(dir_command, long_name_column_needs_the_long_name_service) {
    for (bool lfn : {false, true}) {
        shell_test::machine_options options;
        options.lfn = lfn;
        shell_machine m(options);
        dir_test::build_tree(m);
        shell::shell_state& sh = m.loaded();
        // Switched on in the shell in both rounds, so that the first check depends on the
        // machine's service alone.
        sh.lfn_enabled = 1;
        dir(sh, "/lfn notes");
        EXPECT_EQ(lines_of(m.out())[4].size(), lfn ? 42u + 7u : 42u) << lfn;
        // LFN=N in the shell has the same effect.
        m.clear_output();
        sh.lfn_enabled = 0;
        dir(sh, "/lfn notes");
        EXPECT_EQ(lines_of(m.out())[4].size(), 42u);
    }
}

// A console whose keyboard runs a step of the test while DIR waits at a
// pause.
class hooked_keyboard : public platform::headless_backend {
  public:
    std::function<void()> at_key;
    // Runs the hook on every key read and always returns a key, so a pause ends at once and the
    // listing goes on over the changed tree.
    std::optional<uint16_t> read_key(const platform::code_page&) override {
        if (at_key) at_key();
        return uint16_t('x');
    }
};

TEST(dir_command, a_directory_removed_while_listed_is_left_out) {
    shell_test::temp_folder drive;
    for (int i = 0; i < 30; ++i) {
        std::filesystem::create_directories(drive.path() / "A");
        std::ofstream(drive.path() / ("A/F" + std::to_string(100 + i)));
    }
    // The root entries A and B are both printed before the walk goes down into A, so B is already
    // known as a directory when it disappears.
    std::filesystem::create_directories(drive.path() / "B");
    std::ofstream(drive.path() / "B/GONE.TXT");
    std::ofstream(drive.path() / "B/GONE2.TXT");
    // The machine is put together by hand here because it has to take the hooked keyboard as its
    // console.
    platform::machine_settings settings;
    settings.drives.push_back({'C', drive.path().string(), false, false, "", 1});
    settings.drives.push_back({'Z', BRANNIX_BIN_DIR, true, false, "", 2});
    settings.current_dirs = "C:\\";
    auto backend = std::make_unique<hooked_keyboard>();
    // The pointer is taken before ownership moves to the machine, and it stays valid as long as
    // the machine lives.
    hooked_keyboard* keys = backend.get();
    platform::machine machine(settings, std::move(backend), shell::polish_build_texts().country);
    platform::program_image image{"Z:\\COMMAND.COM", "COMMAND", 0x1400};
    // The program has to be loaded before the shell state is set up, since sh.psp is taken from
    // the process that this call makes current.
    ASSERT_NE(machine.load_program(image, {"PATH=Z:\\"}, ""), 0);
    shell::shell_state sh(machine, shell::polish_build_texts());
    sh.psp = machine.mem().current_psp();
    sh.shell_location = "Z:\\COMMAND.COM";
    // The pause comes after 24 lines: A, B and F100 to F121. At that moment F129 has not been
    // printed and B has not been entered. Eight or fewer names follow, so there is no second
    // pause.
    keys->at_key = [&] {
        std::filesystem::remove_all(drive.path() / "B");
        std::filesystem::remove(drive.path() / "A/F129");
    };
    // A directory that is gone when its turn comes is passed over, and the result is still 0.
    EXPECT_EQ(dir(sh, "/s /b /p"), 0);
    EXPECT_EQ(keys->output_utf8.find("GONE"), std::string::npos);
    EXPECT_EQ(keys->output_utf8.find("F129"), std::string::npos);
    // Shows that the listing went on after the pause, up to the last file that was left.
    EXPECT_NE(keys->output_utf8.find("C:\\A\\F128"), std::string::npos);
}

// Links back up the tree (a relative one to the parent, an absolute one to
// the drive itself) would make the walk endless: a folder already on the
// path being listed is shown but not entered.
TEST(dir_command, a_folder_already_on_the_walked_path_is_listed_but_not_entered) {
    shell_machine m;
    m.put_file("SUB/IN.TXT", "x");
    // The relative target is resolved from SUB, so UP is the root of the drive, which is on the
    // path during the whole walk.
    std::filesystem::create_directory_symlink("..", m.host("SUB/UP"));
    std::filesystem::create_directory_symlink(m.host(""), m.host("SELF"));
    std::filesystem::create_directory_symlink("SUB", m.host("TWIN"));  // not on the path: entered
    shell::shell_state& sh = m.loaded();
    EXPECT_EQ(dir(sh, "/s /b /on"), 0);
    // UP appears under TWIN as well, because TWIN leads to the same folder as SUB. There too it
    // points back to the root and is not entered.
    EXPECT_EQ(m.out(),
              "C:\\SELF\nC:\\SUB\nC:\\TWIN\n"  // the top folder first, then each below it
              "C:\\SUB\\IN.TXT\nC:\\SUB\\UP\n"
              "C:\\TWIN\\IN.TXT\nC:\\TWIN\\UP\n");
}

}  // namespace
