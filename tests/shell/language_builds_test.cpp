// The language builds of COMMAND.COM side by side: each carries a catalogue
// of the Polish one's structure, compiled-in texts that agree with its
// catalogue, critical-error texts that keep the slots and the answer-letter
// rule, and answers to its own keys. Nothing here compares wording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/country.h"
#include "shell/messages/build_texts.h"
#include "shell/messages/critical_error_texts.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

// One row per build. The code page and country are what the build's own texts must agree with, and
// the code page also decodes its bytes for comparison with what the shell shows.
struct language_build {
    const char* language;
    fs::path folder;  // where its COMMAND.COM and the downloader are
    uint16_t code_page;
    uint16_t country;
    const shell::build_texts& (*texts)();
};

// The Polish build lies in the root of the binary folder, the others in a subfolder each. It is
// listed too, so the tests that take it as the model also compare it with itself.
const std::vector<language_build>& builds() {
    static const std::vector<language_build> list = {
        {"pl", BRANNIX_BIN_DIR, platform::code_page_mazovia, platform::country_poland,
         shell::polish_build_texts},
        {"tr", fs::path(BRANNIX_BIN_DIR) / "tr", platform::code_page_turkish,
         platform::country_turkey, shell::turkish_build_texts},
        {"sl", fs::path(BRANNIX_BIN_DIR) / "sl", platform::code_page_latin2,
         platform::country_slovenia, shell::slovene_build_texts},
        {"sv", fs::path(BRANNIX_BIN_DIR) / "sv", platform::code_page_iso8859_1,
         platform::country_sweden, shell::swedish_build_texts},
    };
    return list;
}

// A file that cannot be opened gives an empty string, which catalogue_of turns into an empty list;
// the callers' size assertions then stop the test.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Reads a little-endian number of up to four bytes from its highest byte down: the bytes 34 12
// give 0x1234. Reading past the end throws, through at().
uint32_t le(std::string_view data, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | uint8_t(data.at(at + i));
    return value;
}

using message_list = std::vector<std::optional<std::string>>;

// The catalogue behind an image: the last resource block, read as the
// shell's loader reads it.
message_list catalogue_of(const fs::path& image) {
    std::string file = read_file(image);
    message_list messages;
    // The file ends in a 16-byte trailer: the block length (4 bytes), a type word, a word not
    // looked at here, and the 8-byte signature. The size test comes first because file.size() - 16
    // would wrap round on a shorter file.
    if (file.size() < 16 || file.substr(file.size() - 8) != "BRANNIX ") return messages;
    size_t length = le(file, file.size() - 16, 4);
    if (le(file, file.size() - 12, 2) != 0 || length + 16 > file.size()) return messages;
    std::string_view block = std::string_view(file).substr(file.size() - 16 - length, length);
    // The count stands at offset 22 and the directory begins at 26, with an offset word and a size
    // word per message. The texts follow it, so 254 messages put them at 26 + 4 * 254 = 1042.
    size_t count = le(block, 22, 2);
    size_t texts_at = 26 + 4 * count;
    for (size_t id = 0; id < count; ++id) {
        size_t offset = le(block, 26 + 4 * id, 2);
        size_t size = le(block, 28 + 4 * id, 2);
        // The stored size counts one byte beyond the text. Size 0 therefore means no message at
        // all, kept as an empty optional so that later ids stay in place, while size 1 is a
        // message with empty text.
        if (size == 0)
            messages.emplace_back();
        else
            messages.emplace_back(std::string(block.substr(texts_at + offset, size - 1)));
    }
    return messages;
}

// These messages begin with a key table. On other messages key_table would take the first
// character of the text for a key count.
bool is_prompt(size_t id) {
    return id >= 114 && id <= 119;
}
// Messages left out of the comparison of conversions, so percent signs in them may differ between
// builds.
bool is_help(size_t id) {
    return id >= 191 && id <= 237;
}

// The key table of a prompt message: each key and its answer.
std::vector<std::pair<uint8_t, uint8_t>> key_table(const std::string& message) {
    std::vector<std::pair<uint8_t, uint8_t>> table;
    // The layout is a count n, n keys, n answers, then the question. With n = 2 the keys are bytes
    // 1 and 2, their answers bytes 3 and 4, and the question starts at byte 5.
    size_t n = uint8_t(message.at(0));
    for (size_t i = 0; i < n; ++i)
        table.push_back({uint8_t(message.at(1 + i)), uint8_t(message.at(1 + n + i))});
    return table;
}

std::string question_of(const std::string& message) {
    return message.substr(1 + 2 * uint8_t(message.at(0)));
}

// What a format string takes from its arguments, in order.
std::vector<std::string> conversions(const std::string& format) {
    // The groups are 1 the width, 3 the precision, 4 the l and 5 the conversion letter, which is
    // empty for a percent sign that ends the text.
    static const std::regex conversion("%0?-?(\\*|[0-9]*)(\\.(\\*|[0-9]*))?(l?)F?(.|$)");
    std::vector<std::string> list;
    for (std::sregex_iterator it(format.begin(), format.end(), conversion), end; it != end; ++it) {
        const std::smatch& m = *it;
        // A star is kept because it takes an argument of its own; digits and flags are dropped, so
        // a translation may change a column width. "%-5s" gives "s" and "%*ld" gives "*ld".
        list.push_back((m[1] == "*" ? "*" : "") + std::string(m[3] == "*" ? "*" : "") + m[4].str() +
                       m[5].str());
    }
    return list;
}

TEST(language_builds, each_image_carries_a_catalogue_of_the_polish_structure) {
    const message_list polish = catalogue_of(fs::path(BRANNIX_BIN_DIR) / "COMMAND.COM");
    // Without this, catalogues that could not be read would be empty on both sides and pass as
    // equal.
    ASSERT_GE(polish.size(), 254u);
    for (const language_build& build : builds()) {
        SCOPED_TRACE(build.language);
        const message_list messages = catalogue_of(build.folder / "COMMAND.COM");
        ASSERT_EQ(messages.size(), polish.size());
        for (size_t id = 0; id < polish.size(); ++id) {
            SCOPED_TRACE("message " + std::to_string(id));
            ASSERT_EQ(messages[id].has_value(), polish[id].has_value());
            if (!polish[id]) continue;
            std::string text = *messages[id], model = *polish[id];
            if (is_prompt(id)) {
                // The same answers, each reached by a letter, and the control
                // keys (Enter, Esc, Ctrl-C) answering as in the Polish build.
                std::set<uint8_t> letters, model_letters;
                std::set<std::pair<uint8_t, uint8_t>> controls, model_controls;
                // Letters are reduced to the set of their answers, since the keys differ by
                // language: T and N answering 1 and 2 match E and H answering 1 and 2. Control
                // keys stay paired with their answers and must match exactly.
                auto sort_keys = [](const std::string& message, std::set<uint8_t>& by_letter,
                                    std::set<std::pair<uint8_t, uint8_t>>& by_control) {
                    std::set<uint8_t> keys;
                    for (auto [key, answer] : key_table(message)) {
                        EXPECT_TRUE(keys.insert(key).second) << "key " << int(key) << " twice";
                        if (key < 0x20)
                            by_control.insert({key, answer});
                        else
                            by_letter.insert(answer);
                    }
                };
                sort_keys(text, letters, controls);
                sort_keys(model, model_letters, model_controls);
                EXPECT_EQ(letters, model_letters);
                EXPECT_EQ(controls, model_controls);
                // The table is cut off before conversions are sought, as a key or answer byte of
                // 0x25 would read as a percent sign.
                text = question_of(text);
                model = question_of(model);
            }
            if (!is_help(id)) {
                // The lists are compared in order: arguments are taken by position, so a
                // translation may not swap a "%s" and a "%d".
                EXPECT_EQ(conversions(text), conversions(model)) << text;
            }
        }
    }
}

TEST(language_builds, compiled_in_texts_are_those_of_the_catalogue) {
    std::set<uint16_t> countries;
    for (const language_build& build : builds()) {
        SCOPED_TRACE(build.language);
        const shell::build_texts& texts = build.texts();
        const message_list messages = catalogue_of(build.folder / "COMMAND.COM");
        ASSERT_GE(messages.size(), 254u);
        std::vector<int> ids;
        for (const shell::builtin_message& m : texts.builtin_messages) {
            ids.push_back(m.id);
            // The entry with id -1 has no catalogue message to compare with, and as an index it
            // would wrap to a huge number.
            if (m.id >= 0) {
                EXPECT_EQ(messages[size_t(m.id)], std::string(m.text)) << m.id;
            }
        }
        // The order counts as well as the ids, so a new or moved built-in message needs a change
        // here.
        EXPECT_EQ(ids, (std::vector<int>{17, 60, 244, 24, -1}));
        EXPECT_EQ(messages[178], std::string(texts.executable_not_found));
        EXPECT_EQ(messages[246], std::string(texts.terminating));
        EXPECT_EQ(messages[177], std::string(texts.permanent_shell_warning));
        EXPECT_EQ(texts.country, build.country);
        EXPECT_EQ(platform::country::default_code_page(texts.country), build.code_page);
        countries.insert(texts.country);
    }
    // A set drops duplicates, so this fails if two builds share a country.
    EXPECT_EQ(countries.size(), builds().size());
}

std::multiset<std::string> placeholders(std::string_view text) {
    std::multiset<std::string> found;
    // Stepping i past the second character makes "%%1" count as "%%" alone, not as "%%" and "%1".
    // The multiset lets a translation reorder placeholders but not drop or repeat one.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%') found.insert(std::string(text.substr(i++, 2)));
    return found;
}

TEST(language_builds, critical_error_texts_keep_the_slots_and_the_answer_letter_rule) {
    namespace slot = shell::criterr_text;
    const shell::critical_error_texts& polish = shell::polish_critical_error_texts();
    for (const language_build& build : builds()) {
        SCOPED_TRACE(build.language);
        const shell::critical_error_texts& texts = *build.texts().critical_error;
        const platform::code_page& page = *platform::code_page::find(build.code_page);
        for (size_t i = 0; i < slot::count; ++i) {
            // This slot holds a count and action numbers, which are control bytes and would fail
            // the check for printable characters; it is examined separately below.
            if (i == slot::answer_letters) continue;
            SCOPED_TRACE("slot " + std::to_string(i));
            EXPECT_FALSE(texts.slots[i].empty());
            EXPECT_EQ(placeholders(texts.slots[i]), placeholders(polish.slots[i]));
            for (char c : texts.slots[i]) {
                char32_t shown = page.to_unicode(uint8_t(c));
                EXPECT_TRUE(shown >= 0x20 && shown != 0x7F) << "byte " << int(uint8_t(c));
            }
        }
        EXPECT_EQ(texts.slots[slot::option_end], polish.slots[slot::option_end]);
        EXPECT_EQ(texts.slots[slot::separator], polish.slots[slot::separator]);

        // Each option shows its letter in parentheses; the table answers
        // that letter in both cases with the option's action, and nothing else.
        std::map<char, uint8_t> expected;
        // The position in this array is the action number the answer table must give: 0 ignore, 1
        // retry, 2 abort, 3 fail.
        const size_t options[] = {slot::ignore, slot::retry, slot::abort, slot::fail};
        for (uint8_t action = 0; action < 4; ++action) {
            std::string_view option = texts.slots[options[action]];
            // In an option such as "(R)etry" the parenthesis is at 0, the letter at 1 and the
            // closing one at 2, so exactly one byte may stand between them.
            size_t open = option.find('(');
            ASSERT_NE(open, std::string_view::npos) << option;
            ASSERT_EQ(option.substr(open + 2, 1), ")") << option;
            char letter = option[open + 1];
            ASSERT_TRUE(std::isalpha(uint8_t(letter))) << option;
            // The four options need distinct letters; both cases of each make the eight entries
            // the table is compared with.
            for (char c :
                 {char(std::tolower(uint8_t(letter))), char(std::toupper(uint8_t(letter)))})
                EXPECT_TRUE(expected.insert({c, action}).second) << "letter " << c << " twice";
        }
        std::string_view table = texts.slots[slot::answer_letters];
        // One count byte, eight keys and eight actions make 17.
        ASSERT_EQ(table.size(), 17u);
        ASSERT_EQ(uint8_t(table[0]), 8);
        std::map<char, uint8_t> found;
        // Key i is at 1 + i and its action at 9 + i. A key listed twice would leave fewer than
        // eight entries in the map, and the comparison would fail.
        for (size_t i = 0; i < 8; ++i) found[table[1 + i]] = uint8_t(table[9 + i]);
        EXPECT_EQ(found, expected);
    }
}

// Runs a build's COMMAND.COM with C: on `c` and its own folder as Z:,
// typing `input`; returns what it wrote to both streams.
std::string run_shell(const language_build& build, const fs::path& c, const std::string& input) {
    fs::path typed = c / ".typed";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before the shell reads it.
    std::ofstream(typed, std::ios::binary) << input;
    // env -i clears the environment except for the drive list, so the caller's variables cannot
    // change the output. The paths stand in single quotes and must not contain one themselves.
    std::string command = "cd '" + c.string() + "' && env -i 'BRANNIX_DRIVES=C=" + c.string() +
                          ";Z=" + build.folder.string() + ":ro' '" +
                          (build.folder / "COMMAND.COM").string() + "' < .typed 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    // Line ends become plain \n, which is what the callers search for.
    return shell_test::replace_all(output, "\r\n", "\n");
}

int weekday_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_wday;
}

TEST(language_builds, each_shell_answers_to_its_keys_and_names_the_day_in_its_language) {
    for (const language_build& build : builds()) {
        SCOPED_TRACE(build.language);
        const platform::code_page& page = *platform::code_page::find(build.code_page);
        const message_list messages = catalogue_of(build.folder / "COMMAND.COM");
        ASSERT_GE(messages.size(), 254u);
        // The letters the trace question (message 115) takes for yes and no.
        char yes = 0, no = 0;
        for (auto [key, answer] : key_table(*messages[115])) {
            if (key < 0x20) continue;
            // The first letter found for an answer is kept. Control keys are passed over above, so
            // what gets typed is a letter of the build's own language.
            if (answer == 1 && !yes) yes = char(key);
            if (answer == 2 && !no) no = char(key);
        }
        ASSERT_TRUE(yes && no);

        shell_test::temp_folder c;
        // The weekday is read before and after the run, and either is accepted below, so a run
        // across midnight does not fail.
        int before = weekday_now();
        // The answer letter has no line end after it: the prompt takes a single key, and the next
        // characters already belong to the next command.
        std::string shown = run_shell(build, c.path(),
                                      "?ECHO run-%OS%one\n" + std::string(1, yes) +
                                          "?ECHO run-%OS%two\n" + std::string(1, no) +
                                          "DATE /D\nIF EXIST Z:\\TARROW.EXE ECHO tarrow-on-Z\n");
        int after = weekday_now();
        // The typed line has %OS% in the middle, so the text run-one can come from the executed
        // ECHO but not from a copy of the input.
        EXPECT_NE(shown.find("\nrun-one\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\nrun-two\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("\ntarrow-on-Z\n"), std::string::npos) << shown;
        std::string question = page.to_utf8(question_of(*messages[115]));
        EXPECT_NE(shown.find(question), std::string::npos) << shown;

        // DATE names the weekday with its catalogue's messages 142 to 148.
        std::string date_line = page.to_utf8(*messages[105]);
        // What stands before "%s" is kept, and the weekday name and a blank are added to it.
        // tm_wday counts from Sunday as 0, so Sunday is message 142 and Saturday 148.
        date_line = date_line.substr(0, date_line.find("%s"));
        bool named = false;
        for (int day : {before, after}) {
            std::string name = page.to_utf8(*messages[size_t(142 + day)]);
            named = named || shown.find(date_line + name + " ") != std::string::npos;
        }
        EXPECT_TRUE(named) << shown;
    }
}

TEST(language_builds, a_dos_program_asking_yes_or_no_gets_the_shells_letters) {
    for (const language_build& build : builds()) {
        SCOPED_TRACE(build.language);
        const message_list messages = catalogue_of(build.folder / "COMMAND.COM");
        ASSERT_GE(messages.size(), 115u);
        // The letters of the shell's own yes/no question (message 114).
        std::string yes, no;
        // Here all letters are collected, not just the first for each answer, and an answer other
        // than 1 counts as no.
        for (auto [key, answer] : key_table(*messages[114])) {
            if (key < 0x20) continue;
            (answer == 1 ? yes : no) += char(key);
        }
        ASSERT_FALSE(yes.empty() || no.empty());
        shell_test::temp_folder c;
        // run_shell makes this folder both C: and the current directory, so the program can be
        // started by its bare name.
        fs::copy_file(fs::path(BRANNIX_DOS_PROGRAMS_DIR) / "DOSDATA.COM", c.path() / "DOSDATA.COM");
        // AX=6523h for each letter, then for a blank: 1 yes, 0 no, 2 neither.
        const std::string shown =
            run_shell(build, c.path(), "DOSDATA y" + yes + no + " \nEXIT\n");
        // With yes letters "Tt" and no letters "Nn" the program gets "yTtNn " and must print 11002
        // on a line of its own; the last digit is for the blank.
        const std::string expected =
            "\n" + std::string(yes.size(), '1') + std::string(no.size(), '0') + "2\n";
        EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    }
}

}  // namespace
