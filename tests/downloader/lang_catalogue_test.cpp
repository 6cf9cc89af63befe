/*
 * Composes language files byte by byte, loads them into a catalogue and checks which text each
 * message id then gives. The helpers nest: `put_word` writes 16-bit numbers, `table` makes
 * records, `block` puts a language header before them and `language_file` puts the signature
 * before the blocks. `memory_files` serves the result under a DOS path and logs each path tried,
 * so the search order can be checked as well as the texts. The last test feeds the installed file
 * through the same opener.
 */
#include "downloader/lang_catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "downloader/messages.h"
#include "memory_files.h"
#include "platform/code_page.h"

namespace downloader {
namespace {

using testing::memory_files;

// Low byte first: 0x4C50 goes out as 50 4C, the letters "PL".
void put_word(std::string& s, uint16_t w) {
    s += char(w & 0xFF);
    s += char(w >> 8);
}

// Catalogue records for `texts`, closed by the end record.
std::string table(std::initializer_list<std::pair<uint16_t, std::string>> texts) {
    std::string t;
    for (const auto& [id, text] : texts) {
        put_word(t, id);
        // The length counts the closing NUL, so "czas" is stored with 5 and its record takes 2 + 2
        // + 5 = 9 bytes.
        put_word(t, uint16_t(text.size() + 1));
        t += text;
        t += '\0';
    }
    // The end record is id 0 with length 0; a table of no texts is just these four bytes.
    t.append(4, '\0');
    return t;
}

// `declared_length` lets a test put a length in the header that differs from the data behind it; a
// negative value means the true size.
std::string block(const char* letters, const std::string& data, int declared_length = -1) {
    std::string b;
    // For the one-letter name "X", `letters[1]` is the string's own NUL, which gives 0x0058. The
    // casts keep a char above 0x7F from being sign-extended into the other byte.
    put_word(b, uint16_t(uint8_t(letters[0]) | (uint8_t(letters[1]) << 8)));
    put_word(b, uint16_t(declared_length < 0 ? data.size() : size_t(declared_length)));
    return b + data;
}

// Blocks stand back to back, so the length in a block's header is what tells where the next one
// starts.
std::string language_file(std::initializer_list<std::string> blocks) {
    std::string f = "KeQ\x1B";
    for (const auto& b : blocks) f += b;
    return f;
}

// Two texts only, so that other ids are missing from the block: 14 + 9 + 4 = 27 bytes.
const std::string polish = table({{msg::usage_intro, "po polsku"}, {msg::timeout, "czas"}});

TEST(LangCatalogue, BuiltInEnglish) {
    lang_catalogue c;
    // The texts of the table, and the device-name refusal of our own.
    ASSERT_EQ(msg::english_texts().size(), 26u);
    for (const auto& t : msg::english_texts()) EXPECT_EQ(c.text(t.id), t.text);
    EXPECT_EQ(c.text(msg::downloaded), "Downloaded %ld KiB into %s (BSUM: %04X)");
    EXPECT_EQ(c.text(0x0999), "");
    // 0 is the id of the end record and must not be found as a message.
    EXPECT_EQ(c.text(0), "");
    EXPECT_TRUE(lang_catalogue::holds_complete_table(c.bytes()));
}

TEST(LangCatalogue, LanguageFromLangAndSearchPath) {
    memory_files files;
    // The SV block comes first and holds no texts, so the loader has to get past it to reach PL.
    files.files["D:\\LANG\\TARROW.lng"] =
        language_file({block("SV", table({})), block("PL", polish)});
    lang_catalogue c;
    EXPECT_EQ(c.load("TARROW", "pl_PL", "C:\\NLS;D:\\LANG", files), lang_result::loaded);
    EXPECT_EQ(files.tried,
              (std::vector<std::string>{"C:\\NLS\\TARROW.lng", "D:\\LANG\\TARROW.lng"}));
    EXPECT_EQ(c.text(msg::usage_intro), "po polsku");
    EXPECT_EQ(c.text(msg::timeout), "czas");
    EXPECT_EQ(c.text(msg::dns_failed), "");  // the block lacks it
}

TEST(LangCatalogue, SearchPathForms) {
    struct row {
        std::optional<std::string> path;
        std::vector<std::string> tried;
    };
    const row rows[] = {
        {std::nullopt, {"TARROW.lng"}},
        {"", {"TARROW.lng"}},
        {"C:\\NLS\\", {"C:\\NLS\\TARROW.lng"}},
        {"C:\\NLS;",
         {"C:\\NLS\\TARROW.lng", "TARROW.lng"}},  // trailing ";": the current directory too
        {";;A:\\;;B:", {"A:\\TARROW.lng", "B:\\TARROW.lng"}},
        // An entry too long for the 128-byte name is passed over unopened.
        {std::string(117, 'x') + ";C:\\", {"C:\\TARROW.lng"}},
    };
    // No file exists here, so every candidate fails and `tried` shows the whole search. The
    // 117-character entry would give 117 + 1 + 10 = 128 characters, one too many.
    for (const auto& r : rows) {
        memory_files files;
        lang_catalogue c;
        EXPECT_EQ(c.load_file("TARROW", "pl", r.path, files), lang_result::no_file);
        EXPECT_EQ(files.tried, r.tried) << r.path.value_or("(unset)");
    }
    // 116 characters, a "\" and "TARROW.lng" are 127 and still fit.
    memory_files files;
    lang_catalogue c;
    c.load_file("TARROW", "pl", std::string(116, 'x'), files);
    EXPECT_EQ(files.tried.size(), 1u);
}

TEST(LangCatalogue, FailuresLeaveTheTableAsItWas) {
    struct row {
        const char* what;
        std::string file;
        int result;
    };
    // Exactly `capacity` bytes, which is already refused.
    std::string big_table(lang_catalogue::capacity, 'x');
    std::string no_end_record = polish.substr(0, polish.size() - 4);
    std::string overlong_record = table({{msg::usage_intro, "x"}});
    // The low byte of the first record's length: 2 becomes 0xF0 = 240 in a table of 10 bytes.
    overlong_record[2] = char(0xF0);  // length far past the block
    const row rows[] = {
        {"bad signature", "KeQ!" + block("PL", polish), lang_result::not_a_language_file},
        {"too short for a signature", "KeQ", lang_result::not_a_language_file},
        {"language missing", language_file({block("TR", polish)}),
         lang_result::language_missing_or_cut_short},
        {"block too large", language_file({block("PL", big_table)}), lang_result::block_too_large},
        {"block cut short", language_file({block("PL", polish, int(polish.size() + 10))}),
         lang_result::language_missing_or_cut_short},
        {"no end record", language_file({block("PL", no_end_record)}),
         lang_result::language_missing_or_cut_short},
        {"record past the block", language_file({block("PL", overlong_record)}),
         lang_result::language_missing_or_cut_short},
    };
    for (const auto& r : rows) {
        memory_files files;
        files.files["TARROW.lng"] = r.file;
        lang_catalogue c;
        // A catalogue that loaded nothing is the reference: after a failure the bytes must still
        // be the built-in English.
        lang_catalogue english;
        EXPECT_EQ(c.load_file("TARROW", "pl", std::nullopt, files), r.result) << r.what;
        EXPECT_TRUE(std::equal(c.bytes().begin(), c.bytes().end(), english.bytes().begin()))
            << r.what;
    }
}

TEST(LangCatalogue, NoLanguageMeansNoFileAccess) {
    memory_files files;
    lang_catalogue c;
    EXPECT_EQ(c.load("TARROW", std::nullopt, "C:\\", files), lang_result::no_language);
    EXPECT_EQ(c.load("TARROW", "", "C:\\", files), lang_result::no_language);
    // An unset and an empty LANG are both settled before the opener is asked.
    EXPECT_TRUE(files.tried.empty());
}

TEST(LangCatalogue, LettersInAnyCaseAndOneLetterLang) {
    EXPECT_EQ(lang_catalogue::language_code("pl"), lang_catalogue::language_code("PL"));
    EXPECT_EQ(lang_catalogue::language_code("pl"), 0x4C50);
    // A one-letter LANG is that letter and a NUL.
    memory_files files;
    files.files["TARROW.lng"] =
        language_file({block("PL", table({})), block("X", table({{msg::timeout, "x only"}}))});
    lang_catalogue c;
    EXPECT_EQ(c.load("TARROW", "x", std::nullopt, files), lang_result::loaded);
    EXPECT_EQ(c.text(msg::timeout), "x only");
}

// The language file the build installs holds every text in each language,
// in the language's code page.
TEST(LangCatalogue, InstalledLanguageFile) {
    std::ifstream in(std::string(BRANNIX_BIN_DIR) + "/TARROW.LNG", std::ios::binary);
    ASSERT_TRUE(in) << "TARROW.LNG is built with tarrow";
    memory_files files;
    files.files["Z:\\TARROW.lng"] = std::string(std::istreambuf_iterator<char>(in), {});
    struct row {
        const char* lang;
        uint16_t code_page;
        const char* intro_start;
    };
    const row rows[] = {
        {"pl", platform::code_page_mazovia, "tarrow to program do pobierania pakietów"},
        {"tr", platform::code_page_turkish, "tarrow, Kelvane dağıtımının"},
        {"sl", platform::code_page_latin2, "tarrow je program za prenos"},
        {"sv", platform::code_page_iso8859_1, "tarrow är pakethämtaren"},
    };
    for (const auto& r : rows) {
        lang_catalogue c;
        ASSERT_EQ(c.load("TARROW", r.lang, "Z:\\", files), lang_result::loaded) << r.lang;
        for (const auto& t : msg::english_texts())
            EXPECT_FALSE(c.text(t.id).empty()) << r.lang << t.id;
        // Converted first, because the expected openings are UTF-8 literals while the catalogue
        // returns code page bytes.
        std::string intro =
            platform::code_page::find(r.code_page)->to_utf8(c.text(msg::usage_intro));
        EXPECT_TRUE(intro.starts_with(r.intro_start)) << intro;
    }
}

}  // namespace
}  // namespace downloader
