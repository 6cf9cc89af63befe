// Descriptions from DESCRIPT.ION: finding the line of a name and cutting
// the text into the pieces printed under the entry.
#include "shell/commands/dir/dir_descriptions.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

struct pieces_case {
    std::string text;
    std::vector<std::string> pieces;
};

void PrintTo(const pieces_case& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

const std::string x80(80, 'x');
const std::string sentence = "Przewodnik dla nowych uzytkownikow systemu z przykladami";

const pieces_case pieces_cases[] = {
    {"", {""}},
    {"krotki opis", {"krotki opis"}},
    {std::string(34, 'a'), {std::string(34, 'a')}},
    {std::string(35, 'a'), {std::string(35, 'a'), ""}},
    // No blank at all: pieces of 35, 35 and the rest.
    {x80, {std::string(35, 'x'), std::string(35, 'x'), std::string(10, 'x')}},
    // The last blank at or before position 35 ends the piece, and stays on it.
    {sentence, {"Przewodnik dla nowych uzytkownikow ", "systemu z przykladami"}},
    // A blank exactly at position 35 is left out of the piece.
    {std::string(35, 'b') + " " + "reszta", {std::string(35, 'b'), "reszta"}},
    // A blank before position 18 does not count as a break.
    {"a " + std::string(40, 'c'), {"a " + std::string(33, 'c'), std::string(7, 'c')}},
    // Whitespace after a piece is skipped.
    {std::string(20, 'd') + "      \t  " + std::string(30, 'e'),
     {std::string(20, 'd') + "      \t  ", std::string(30, 'e')}},
};

class description_pieces : public testing::TestWithParam<pieces_case> {};

TEST_P(description_pieces, break_where_the_rules_say) {
    EXPECT_EQ(shell::description_pieces(GetParam().text), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(cases, description_pieces, testing::ValuesIn(pieces_cases));

struct lookup_case {
    std::string file;
    std::string key;
    std::optional<std::string> description;
};

void PrintTo(const lookup_case& c, std::ostream* os) {
    *os << c.key << " in \"" << c.file << '"';
}

const lookup_case lookup_cases[] = {
    {"readme.txt Czytaj mnie\r\n", "README.TXT", "Czytaj mnie"},
    {"other.txt x\r\nREADME.TXT    drugi wiersz\r\n", "README.TXT", "drugi wiersz"},
    {"\r\n\r\n  \t readme.txt ok\n", "README.TXT", "ok"},
    {"readme.txt\tz tabulatorem\n", "README.TXT", "z tabulatorem"},
    {"NOTES bez rozszerzenia", "NOTES", "bez rozszerzenia"},
    {"readme.txtx inny\r\n", "README.TXT", std::nullopt},
    {"", "README.TXT", std::nullopt},
    {"   \r\n", "README.TXT", std::nullopt},
    // A name alone on its line: an empty description, not the next line.
    {"README.TXT\nOTHER.TXT opis innego\n", "README.TXT", ""},
    {"README.TXT\nOTHER.TXT opis innego\n", "OTHER.TXT", "opis innego"},
    // 04h or 1Ah end the text; the rest of the line is dropped.
    {"a.txt przed\x04po\r\nb.txt drugi\r\n", "A.TXT", "przed"},
    {"a.txt przed\x1A"
     "po\r\nb.txt drugi\r\n",
     "B.TXT", "drugi"},
    // A text is kept to 127 characters, a name word to 127 as well.
    {"a.txt " + std::string(200, 'z') + "\n", "A.TXT", std::string(127, 'z')},
    {std::string(130, 'n') + " opis\n", std::string(127, 'n'), "opis"},
    {std::string(130, 'n') + " opis\n", std::string(130, 'n'), std::nullopt},
};

class description_lookup : public testing::TestWithParam<lookup_case> {};

TEST_P(description_lookup, finds_the_line_of_the_name) {
    const lookup_case& c = GetParam();
    shell_test::shell_machine m;
    m.put_file("DESCRIPT.ION", c.file);
    shell::shell_state& sh = m.loaded();
    auto h = sh.files().open("C:\\DESCRIPT.ION", platform::open_access::read);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(shell::find_description(sh, h.value, c.key), c.description);
    // The file is read from its start for every name.
    EXPECT_EQ(shell::find_description(sh, h.value, c.key), c.description);
    sh.files().close(h.value);
}

INSTANTIATE_TEST_SUITE_P(cases, description_lookup, testing::ValuesIn(lookup_cases));

}  // namespace
