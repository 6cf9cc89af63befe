// The catalogue tool, run as the build runs it: catalogue blocks built from
// sources are walked byte by byte here, independently of the tool's code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef BRANNIX_CATALOGUE_TOOL
// The build puts its host tools beside the folder of the DOS programs.
#define BRANNIX_CATALOGUE_TOOL BRANNIX_BIN_DIR "/../tools/catalogue_tool"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Each test hands a catalogue source to the tool as a separate process and judges it by exit code,
// printed text and the bytes it writes. The fixture gives a test its own temporary folder;
// block_of has the tool build a bare block there and returns its bytes. walk_block turns such
// bytes into a message_list, stopping at the first breach of the layout, so tests compare decoded
// texts and not offsets. For executables, trailer forms the 16 bytes that follow an appended
// block, and expected files are put together from image, block and trailer.
const std::string polish_source = BRANNIX_SOURCE_DIR "/shell/messages/catalogues/pl.txt";

// A file that cannot be opened reads as an empty string. No error is raised here; the caller's
// next comparison or the size check in walk_block has to notice it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// An existing file is truncated. The stream is a temporary, so it is flushed and closed at the end
// of the statement, before a test starts the tool on the file.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The exit code is -1 when the tool could not be started through popen or was ended by a signal,
// which keeps a crash apart from the 1 expected for a refused source.
struct tool_result {
    int exit_code;
    std::string output;  // standard output and standard error
};

// The command goes through the host's shell, so each argument stands in single quotes to keep
// spaces and backslashes as they are. An argument must therefore hold no single quote itself.
tool_result run_tool(const std::vector<std::string>& args) {
    std::string command = "'" BRANNIX_CATALOGUE_TOOL "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    // popen hands over standard output alone; joining standard error to it lets tests search the
    // fault messages in the same string.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[4096];
    // Reading until fread gives 0 drains the pipe before pclose waits, so a long output cannot
    // leave the tool blocked on a full pipe. Appending by count also keeps NUL bytes.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Reads a little-endian number, highest byte first: the bytes 0C 01 give 0x01, then 0x01 << 8 |
// 0x0C = 268. The cast to uint8_t stops bytes from 0x80 up from being sign-extended into the
// result, and at() throws when the number would run past the end of the data.
uint32_t le(const std::string& data, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | uint8_t(data.at(at + i));
    return value;
}

using message_list = std::vector<std::optional<std::string>>;

// Walks a block as the shell's loader reads it and checks that the tool
// packed it tightly: texts in order, each NUL-terminated, nothing after.
void walk_block(const std::string& block, message_list& messages) {
    // The fixed part is 26 bytes: 22 of signature, two for the message count and two for the size
    // of the texts. A fatal failure returns from this function alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_GE(block.size(), 26u);
    // The s suffix matters: without it the literal would end at its NUL and be one byte shorter
    // than the 22 compared.
    ASSERT_EQ(block.substr(0, 22), "Malvora STRINGS v3\r\n\x1A\0"s);
    size_t count = le(block, 22, 2);
    size_t text_size = le(block, 24, 2);
    // Each message has a four-byte entry, offset and length of two bytes each. With 268 messages
    // the texts start at 26 + 4 * 268 = 1098.
    size_t texts_at = 26 + 4 * count;
    ASSERT_EQ(block.size(), texts_at + text_size);
    size_t next_offset = 0;
    messages.clear();
    for (size_t id = 0; id < count; ++id) {
        size_t offset = le(block, 26 + 4 * id, 2);
        size_t length = le(block, 26 + 4 * id + 2, 2);
        // A length of 0 means absent. An empty text is different: it still has its NUL and so a
        // length of 1. The offset of an absent message is not checked, and next_offset stays where
        // it was.
        if (length == 0) {
            messages.emplace_back();
            continue;
        }
        // Demanding the exact end of the previous text rules out gaps, overlaps and two messages
        // sharing one text.
        ASSERT_EQ(offset, next_offset) << "message " << id;
        ASSERT_LE(offset + length, text_size) << "message " << id;
        std::string text = block.substr(texts_at + offset, length);
        // The stored length counts the NUL. The text cannot be empty here, as the length is above
        // 0 and the range was checked, so back() is valid.
        ASSERT_EQ(text.back(), '\0') << "message " << id;
        text.pop_back();
        ASSERT_EQ(text.find('\0'), std::string::npos) << "message " << id;
        messages.emplace_back(text);
        next_offset = offset + length;
    }
    // Together with the size check at the top this shows that the text area has no bytes left over
    // after the last message.
    ASSERT_EQ(next_offset, text_size);
}

// Length in four bytes, type and version in two each, then eight characters with the closing
// space, 16 bytes in all. trailer(8, 1, 3) gives 08 00 00 00 01 00 03 00 and the name. The high
// bytes of type and version are written as 0, so both must stay below 256.
std::string trailer(uint32_t length, uint16_t type, uint16_t version) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += char(length >> (8 * i));
    out += char(type) + "\0"s;
    out += char(version) + "\0"s;
    return out + "BRANNIX ";
}

class catalogue_tool_test : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "catalogue_tool_test.XXXXXX").string();
        // mkdtemp writes the final name over the X characters in the string itself, so dir is set
        // from it afterwards. A fresh folder for each test keeps parallel runs apart.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Builds the bare block of `source_path`; the tool must succeed.
    std::string block_of(const std::string& source_path, const std::string& code_page = "667") {
        // The output name is the same at each call, so a later block overwrites an earlier one.
        // Tests that need two blocks keep the returned strings, and folder listings must reckon
        // with block.bin.
        fs::path out = dir / "block.bin";
        tool_result result = run_tool({"--block", source_path, code_page, out.string()});
        // An ASSERT cannot be used in a function that returns a value. After a failure the test
        // goes on with whatever block.bin holds, or with an empty string.
        EXPECT_EQ(result.exit_code, 0) << result.output;
        return read_file(out);
    }

    std::string block_of_text(const std::string& source, const std::string& code_page = "667") {
        write_file(dir / "source.txt", source);
        return block_of((dir / "source.txt").string(), code_page);
    }

    std::vector<std::string> files_in_dir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // A directory iterator promises no order; sorting lets the tests compare with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(catalogue_tool_test, source_forms_become_the_bytes_of_the_code_page) {
    struct text_case {
        std::string source;                 // the entry after "<id>: "
        std::optional<std::string> stored;  // nothing: absent
    };
    // Adjacent literals are split where a hexadecimal escape would otherwise swallow the next
    // letter: \x86 followed by d would read as one longer escape. A key entry is stored as count,
    // keys, answers, question: five keys with answers 11243 become \x05, the five key bytes, the
    // bytes 1 1 2 4 3, then the text.
    const std::vector<text_case> cases = {
        {R"("Błąd: Brak pamięci.\n")",
         "B\x92\x86"
         "d: Brak pami\x91"
         "ci.\n"},
        // The 18 places where Mazovia differs from code page 437, and one it shares.
        {R"("ąćĄĘęłĆŚŁśŹŻóÓńŃźż é")",
         "\x86\x8D\x8F\x90\x91\x92\x95\x98\x9C\x9E\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7 \x82"},
        {R"("a\tb\r\n\\ \"q\" \x1B\xff")", "a\tb\r\n\\ \"q\" \x1B\xFF"},
        {"\"one\\n\"\n   # a comment between the pieces\n\n   \"two\" \"three\"", "one\ntwothree"},
        {R"("")", ""},
        {"absent", std::nullopt},
        {R"(keys "Tt\r\x03ż" answers "11243" "Dalej? ")",
         "\x05Tt\r\x03\xA7\x01\x01\x02\x04\x03"
         "Dalej? "},
        {"keys \"N\" answers \"2\"\n   \"\"", "\x01N\x02"s},
    };
    std::string source = "# a test catalogue\n\n";
    // The position in the table serves as the message id, so ids run from 0 without gaps and cases
    // can be added anywhere.
    for (size_t id = 0; id < cases.size(); ++id)
        source += std::to_string(id) + ": " + cases[id].source + "\n";

    message_list messages;
    ASSERT_NO_FATAL_FAILURE(walk_block(block_of_text(source), messages));
    ASSERT_EQ(messages.size(), cases.size());
    for (size_t id = 0; id < cases.size(); ++id)
        EXPECT_EQ(messages[id], cases[id].stored) << "message " << id << ": " << cases[id].source;
}

TEST_F(catalogue_tool_test, polish_catalogue_holds_all_messages_in_mazovia) {
    message_list messages;
    std::string block = block_of(polish_source);
    ASSERT_NO_FATAL_FAILURE(walk_block(block, messages));
    ASSERT_EQ(messages.size(), 268u);

    // Eleven keys (\x0B), then eleven answers in the same order: the letter pairs give 1 to 4,
    // Ctrl-C gives 4, Enter 1 and Esc 2. Messages 117 to 119 share this table.
    const std::string prompt_117_keys =
        "\x0BTtNnWwKk\x03\r\x1B\x01\x01\x02\x02\x03\x03\x04\x04\x04\x01\x02";
    const std::vector<std::pair<int, std::string>> samples = {
        {17,
         "B\x92\x86"
         "d: Brak pami\x91"
         "ci.\n"},
        {35, "Linia zbyt d\x92uga.  Nie mog\x91 wykona\x8D polecenia.\n"},
        {16,
         "Z\x92"
         "e polecenie lub nazwa pliku - \"%s\".\n"},
        {178,
         "Plik wykonywalny Brannix nie zosta\x92 odnaleziony.\nNale\xA7y okre\x9Eli\x8D "
         "pe\x92n\x86 "
         "\x9E"
         "cie\xA7k\x91 do COMMAND.COM\njako pierwszy argument za COMMAND, na razie:\nC:\\QARN\n"},
        {114,
         "\x07TtNn\r\n\x03\x01\x01\x02\x02\x02\x02\x02"
         "Wszystkie pliki z '%s' zostan\x86 wykasowane!\nCzy jeste\x9E pewien (T/N)? "},
        {115, "\x08TyNn\n\r\x03\x1B\x01\x01\x02\x02\x01\x01\x02\x02 [Tak=ENTER, Nie=ESC] ? "},
        {116,
         "\x0CTtNnWwQq\n\r\x03\x1B\x01\x01\x02\x02\x03\x03\x03\x03\x01\x01\x03\x02"
         "Wci\x9Eni\x91to Control-Break.\r\nZatrzyma\x8D plik wsadowy '%s' (Tak/Nie/Wszystkie) ? "},
        {117, prompt_117_keys + "Czy nadpisa\x8D '%s' (Tak/Nie/Wszystkie/Koniec) ? "},
        {118, prompt_117_keys + "Czy dopisa\x8D do '%s' (Tak/Nie/Wszystkie/Koniec) ? "},
        {119, prompt_117_keys + "Wykasowa\x8D '%s' (Tak/Nie/Wszystkie/Koniec) ? "},
        {253, "gone resident"},
    };
    for (const auto& [id, stored] : samples) EXPECT_EQ(messages[id], stored) << "message " << id;

    // Apart from the key tables, the texts hold printable ASCII, tab, CR, LF
    // and the Polish letters only: a stray typographic character would slip
    // in as some other glyph of the page.
    const std::string polish_letters =
        "\x86\x8D\x8F\x90\x91\x92\x95\x98\x9C\x9E\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7";
    for (size_t id = 0; id < messages.size(); ++id) {
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(messages[id].has_value()) << "message " << id << " is absent";
        std::string text = *messages[id];
        // Drops the count byte and one key and one answer byte for each key: for message 117 that
        // is 1 + 2 * 11 = 23 bytes. The key tables hold control bytes that the check below would
        // refuse.
        if (id >= 114 && id <= 119) text.erase(0, 1 + 2 * uint8_t(text[0]));
        for (char c : text) {
            bool allowed = (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n' ||
                           polish_letters.find(c) != std::string::npos;
            EXPECT_TRUE(allowed) << "message " << id << " holds byte " << int(uint8_t(c));
        }
    }
}

TEST_F(catalogue_tool_test, appending_replaces_the_catalogue_and_keeps_other_blocks) {
    // A program image followed by one resource block of another type.
    const std::string other_block = "critical";
    const std::string image =
        "\x7F"
        "ELF program image"s +
        other_block + trailer(8, 1, 3);
    write_file(dir / "plain.exe", image);
    // An unusual mode, unlikely to come from the defaults for new files, so finding it on the
    // output later shows that the tool carried it over.
    ASSERT_EQ(chmod((dir / "plain.exe").c_str(), 0751), 0);
    write_file(dir / "first.txt", "0: \"first\"\n");
    write_file(dir / "second.txt", "0: \"second\"\n1: absent\n");
    std::string first_block = block_of((dir / "first.txt").string());
    std::string second_block = block_of((dir / "second.txt").string());

    fs::path shell = dir / "shell.exe";
    tool_result result = run_tool(
        {(dir / "first.txt").string(), "667", (dir / "plain.exe").string(), shell.string()});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    // Type 0 marks the catalogue, while the block already there has type 1. The first block is 26
    // + 4 + 6 = 36 bytes long, and that length goes into its trailer.
    std::string appended = image + first_block + trailer(uint32_t(first_block.size()), 0, 3);
    EXPECT_EQ(read_file(shell), appended);
    EXPECT_EQ(fs::status(shell).permissions() & fs::perms::all, fs::perms(0751));

    // In place, as after every link: the same catalogue again changes nothing...
    result = run_tool({(dir / "first.txt").string(), "667", shell.string(), shell.string()});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(read_file(shell), appended);
    // ...and another one takes the place of the first.
    result = run_tool({(dir / "second.txt").string(), "667", shell.string(), shell.string()});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    // The second block is 26 + 8 + 7 = 41 bytes, so block and trailer length both change, while
    // the image with its type 1 block stays as it was.
    EXPECT_EQ(read_file(shell),
              image + second_block + trailer(uint32_t(second_block.size()), 0, 3));
    // The exact list also shows that no temporary file stays behind after replacing in place.
    EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"block.bin", "first.txt", "plain.exe",
                                                        "second.txt", "shell.exe"}));
}

TEST_F(catalogue_tool_test, dump_gives_back_a_source_of_the_same_block) {
    std::string block = block_of(polish_source);
    write_file(dir / "pl.blk", block);
    fs::path shell = dir / "shell.exe";
    write_file(dir / "plain.exe", "image");
    ASSERT_EQ(
        run_tool({polish_source, "667", (dir / "plain.exe").string(), shell.string()}).exit_code,
        0);

    // From the bare block and from the executable alike.
    for (const fs::path& input : {dir / "pl.blk", shell}) {
        fs::path dumped = dir / "dumped.txt";
        tool_result result = run_tool({"--dump", input.string(), "667", dumped.string()});
        ASSERT_EQ(result.exit_code, 0) << result.output;
        // The dumped text is not compared with the Polish source, whose comments and line breaks a
        // block does not hold. What must agree is the block built from it again.
        EXPECT_EQ(block_of(dumped.string()), block) << input;
    }

    // A short one in full, to show the form it is written in.
    std::string source = "0: \"a\\n\"\n   \"b\\x01\\\"\"\n1: absent\n";
    // Ids must follow one another, so empty messages fill the places up to 115, an id that has a
    // key table in the Polish catalogue too. The expected form breaks the line after \n and
    // indents the next piece to the width of the id, three columns for "0: " and five for "115: ".
    for (int id = 2; id < 115; ++id) source += std::to_string(id) + ": \"\"\n";
    source += "115: keys \"T\\x1B\" answers \"12\"\n     \"Dalej? \"\n";
    write_file(dir / "short.blk", block_of_text(source));
    // With no output path given, the dump goes to standard output, where run_tool collects it.
    tool_result result = run_tool({"--dump", (dir / "short.blk").string(), "667"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output, "# Catalogue in code page 667.\n" + source);
}

TEST_F(catalogue_tool_test, faults_stop_the_build_and_leave_no_output) {
    struct fault_case {
        std::string source;
        std::string code_page;
        std::string reported;  // part of the tool's message
    };
    // Some cases look alike but fail for different reasons: \xC3 alone lacks its second byte,
    // while \xC0\xAF is an overlong form of a slash, which UTF-8 forbids. The 70000 letters exceed
    // what the two-byte offset and length fields can express.
    const std::vector<fault_case> cases = {
        {"0: \"ok\"\n1: \"5 €\"\n", "667",
         "source.txt:2: message 1: the character '€' (U+20AC) is not in code page 667"},
        {"0: \"Błąd\"\n", "437", "message 0: the character 'ł' (U+0142) is not in code page 437"},
        // The pages of the other builds: Turkish, Slovene, Swedish.
        {"0: \"Błąd\"\n", "857", "the character 'ł' (U+0142) is not in code page 857"},
        {"0: \"Doğru\"\n", "852", "the character 'ğ' (U+011F) is not in code page 852"},
        {"0: \"Večer\"\n", "819", "the character 'č' (U+010D) is not in code page 819"},
        {"0: keys \"ž\" answers \"1\" \"?\"\n", "667", "message 0: the character 'ž'"},
        {"0: \"a\"\n", "999", "code page 999 is not one of the known code pages"},
        {"1: \"a\"\n", "667", "source.txt:1: message 1 where message 0 was due"},
        {"0: \"a\"\n2: \"b\"\n", "667", "source.txt:2: message 2 where message 1 was due"},
        {"0: \"a\"\n0: \"b\"\n", "667", "message 0 where message 1 was due"},
        {"0: \"a\\q\"\n", "667", "unknown escape \\q"},
        {"0: \"a\\x4\"\n", "667", "two hexadecimal digits"},
        {"0: \"a\\x00b\"\n", "667", "cannot hold a NUL"},
        {"0: \"abc\n", "667", "not closed"},
        {"0: \"a\tb\"\n", "667", "control character"},
        {"0: \"\xC3\"\n", "667", "invalid UTF-8"},
        {"0: \"\xC0\xAF\"\n", "667", "invalid UTF-8"},
        {"0:\n", "667", "message 0 has no text"},
        {"0: keys \"Tt\" answers \"1\" \"?\"\n", "667", "one answer for each of its 2 keys"},
        {"0: keys \"T\" answers \"5\" \"?\"\n", "667", "an answer is one of the digits"},
        {"0: keys \"T\" answers \"1\"\n", "667", "message 0 has no question"},
        {"0: keys \"Tt\\x03\\x03\" answers \"1122\" \"?\"\n", "667",
         "source.txt:1: message 0: the key \\x03 stands twice in the key table"},
        {"0: absent\n   \"a\"\n", "667", "message 0 is absent"},
        {"   \"a\"\n", "667", "continues no message"},
        {"# nothing\n", "667", "holds no messages"},
        {"0: \"" + std::string(70000, 'a') + "\"\n", "667", "holds at most 65535"},
    };
    write_file(dir / "plain.exe", "image");
    for (const fault_case& fault : cases) {
        write_file(dir / "source.txt", fault.source);
        tool_result result = run_tool({(dir / "source.txt").string(), fault.code_page,
                                       (dir / "plain.exe").string(), (dir / "shell.exe").string()});
        // Keeps the failure message readable for the source of 70000 letters.
        std::string shown = fault.source.substr(0, 60);
        EXPECT_EQ(result.exit_code, 1) << shown;
        EXPECT_NE(result.output.find(fault.reported), std::string::npos)
            << shown << "\nreported: " << result.output;
        // Checked within the loop, so that a leftover shell.exe or temporary file is reported with
        // the source that caused it.
        EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"plain.exe", "source.txt"})) << shown;
    }
}

// Sources that differ from the Polish one in structure, made by damaging a
// copy of it in one place each; every one is refused with --like.
TEST_F(catalogue_tool_test, a_translation_must_keep_the_polish_structure) {
    const std::string polish = read_file(polish_source);
    // The text to damage must occur exactly once, or a case could change another message than the
    // one it names. If it is missing, the copy is returned unchanged, since replace would throw at
    // npos.
    auto damaged = [&](const std::string& from, const std::string& to) {
        size_t at = polish.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        EXPECT_EQ(polish.find(from, at + 1), std::string::npos) << from << " is not unique";
        std::string copy = polish;
        return at == std::string::npos ? copy : copy.replace(at, from.size(), to);
    };
    // The source without its last message (one line, at the end).
    size_t last_line = polish.rfind('\n', polish.size() - 2) + 1;
    const std::string without_last = polish.substr(0, last_line);
    // stoi stops at the colon, which gives the last id, 267 for 268 messages. As ids start at 0,
    // it is also the number of messages left once that line is cut off.
    const int last = std::stoi(polish.substr(last_line));
    struct damage_case {
        std::string source;
        std::string reported;
    };
    // Conversions are compared by order and size as well as by number: swapping %s and %lu is
    // refused, and so is %d for %ld. Key tables may use other letters, but each answer needs one
    // and the control keys keep theirs. In message 118 the answers 11223322412 give K and k the 2,
    // so 4 is left to Ctrl-C alone.
    const std::vector<damage_case> cases = {
        {damaged("13: \"Pliku nie odnaleziono. - '%s'", "13: \"Pliku nie odnaleziono. - '%d'"),
         "message 13: conversions %d where there must be %s"},
        {damaged("20: \"Linia #%ld", "20: \"Linia #%d"),
         "message 20: conversions %d %s where there must be %ld %s"},
        {damaged(
             "240: \"Nie można pisać do pliku '%s';\\n\"\n     \"dysk prawdopodobnie pełny? (%lu",
             "240: \"Nie można pisać do pliku %lu;\\n\"\n     \"dysk prawdopodobnie pełny? ('%s'"),
         "message 240: conversions %lu %s where there must be %s %lu"},
        {damaged("112: \"Wprowadź nową godzinę: \"", "112: \"Wprowadź nową godzinę (%s): \""),
         "message 112: conversions %s where there must be none"},
        {without_last,
         std::to_string(last) + " messages where there must be " + std::to_string(last + 1)},
        {damaged("50: \"Nieprawidłowa data.\\n\"", "50: absent"), "message 50: must not be absent"},
        {damaged("120: \"<<nieznany>>\"", "120: keys \"T\" answers \"1\" \"<<nieznany>>\""),
         "message 120: must not have a key table"},
        // Ctrl-C answers quit in COPY's question in every language.
        {damaged("117: keys \"TtNnWwKk\\x03\\r\\x1B\" answers \"11223344412\"",
                 "117: keys \"TtNnWwKk\\x03\\r\\x1B\" answers \"11223344212\""),
         "message 117: key table with answers 1 2 3 4, letters for 1 2 3 4, control keys "
         "\\x03=2 \\x0D=1 \\x1B=2 where it must have answers 1 2 3 4, letters for 1 2 3 4, "
         "control keys \\x03=4 \\x0D=1 \\x1B=2"},
        // No letter answers quit any more.
        {damaged("118: keys \"TtNnWwKk\\x03\\r\\x1B\" answers \"11223344412\"",
                 "118: keys \"TtNnWwKk\\x03\\r\\x1B\" answers \"11223322412\""),
         "message 118: key table with answers 1 2 3 4, letters for 1 2 3"},
        // Two answers on one letter.
        {damaged("119: keys \"TtNnWwKk\\x03\\r\\x1B\"", "119: keys \"TtNnWwKt\\x03\\r\\x1B\""),
         "message 119: the key t stands twice in the key table"},
    };
    for (const damage_case& damage : cases) {
        write_file(dir / "source.txt", damage.source);
        tool_result result =
            run_tool({"--block", "--like", polish_source, (dir / "source.txt").string(), "667",
                      (dir / "block.bin").string()});
        EXPECT_EQ(result.exit_code, 1) << damage.reported;
        EXPECT_NE(result.output.find(damage.reported), std::string::npos)
            << damage.reported << "\nreported: " << result.output;
        // Holds for each case because nothing in this test has written block.bin before; calling
        // block_of earlier would break it.
        EXPECT_FALSE(fs::exists(dir / "block.bin")) << damage.reported;
    }

    // The help texts are printed as they stand: their percent signs are text.
    write_file(dir / "source.txt", damaged("FOR %zmienna IN (zestaw)", "FOR %x IN (zestaw)"));
    tool_result result =
        run_tool({"--block", "--like", polish_source, (dir / "source.txt").string(), "667",
                  (dir / "block.bin").string()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
}

TEST_F(catalogue_tool_test, built_polish_shell_carries_the_polish_catalogue) {
    std::string shell = read_file(BRANNIX_BIN_DIR "/COMMAND.COM");
    std::string block = block_of(polish_source);
    // Guards the subtractions below, which would wrap around for a file shorter than block and
    // trailer.
    ASSERT_GT(shell.size(), block.size() + 16);
    EXPECT_EQ(shell.substr(shell.size() - 16), trailer(uint32_t(block.size()), 0, 3));
    // The catalogue must be the last block of the file, directly before its trailer and identical
    // to one built now from the source.
    EXPECT_EQ(shell.substr(shell.size() - 16 - block.size(), block.size()), block);
}

}  // namespace
