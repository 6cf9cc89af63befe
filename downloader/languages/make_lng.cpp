// Builds TARROW.LNG from the text sources of the languages.
//
//   make_lng OUTPUT LANG:CODEPAGE:SOURCE...
//
// A source holds one text per line, "ID:text", the id in hexadecimal and
// the text verbatim up to the end of the line, in UTF-8; blank lines and
// lines starting with "#" are skipped. Every source must give each of the
// built-in texts, with the same conversions in the same order, in
// characters its code page has.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "downloader/lang_catalogue.h"
#include "downloader/messages.h"
#include "platform/code_page.h"

namespace {

using downloader::lang_catalogue;

// The conversions of a text, as the downloader's formatter reads them.
std::string conversions(std::string_view text) {
    // Each conversion is collected with a space after it, so two texts agree when these strings
    // are equal. "Downloaded %ld KiB into %s (BSUM: %04X)" gives "%ld %s %04X ", while "%DOSDIR%
    // is" gives nothing, as neither percent sign leads to a conversion letter.
    std::string found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        while (j < text.size() &&
               std::string_view("-0123456789lh").find(text[j]) != std::string_view::npos)
            ++j;
        if (j < text.size() &&
            std::string_view("diuxXsc%").find(text[j]) != std::string_view::npos) {
            found += std::string(text.substr(i, j - i + 1)) + " ";
            // Going on after the conversion letter keeps the second sign of "%%" from starting
            // another conversion.
            i = j;
        }
    }
    return found;
}

// The result is false in every case, so a check can report and return in one statement.
bool fail(const std::string& why) {
    std::cerr << "make_lng: " << why << "\n";
    return false;
}

// Checks one source and appends its block to out. Nothing is appended until all checks have
// passed, so a failure leaves out unchanged.
bool build_block(const std::string& language, uint16_t code_page_number, const std::string& path,
                 std::vector<uint8_t>& out) {
    const platform::code_page* cp = platform::code_page::find(code_page_number);
    if (!cp) return fail("no code page " + std::to_string(code_page_number));
    std::ifstream in(path);
    if (!in) return fail("cannot read " + path);

    std::map<uint16_t, std::string> texts;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // getline leaves the CR of a CR LF line end in place, and it would become part of the
        // text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string where = path + ":" + std::to_string(number);
        size_t colon = line.find(':');
        if (colon == std::string::npos) return fail(where + ": no \"ID:\" in front of the text");
        unsigned long id = std::stoul(line.substr(0, colon), nullptr, 16);
        std::string utf8 = line.substr(colon + 1);
        std::string bytes = cp->from_utf8(utf8, 0);
        // A NUL in the converted bytes marks a character the code page lacks. It could not be
        // stored anyway, since the catalogue ends a text at its first NUL.
        if (bytes.find('\0') != std::string::npos)
            return fail(where + ": a character code page " + std::to_string(code_page_number) +
                        " does not have");
        if (!texts.emplace(uint16_t(id), bytes).second) return fail(where + ": id given twice");
    }

    std::vector<uint8_t> table;
    // Going through the built-in texts finds the missing ones and gives the records the built-in
    // order, whatever the order in the source.
    for (const auto& builtin : downloader::msg::english_texts()) {
        auto it = texts.find(builtin.id);
        char id[8];
        std::snprintf(id, sizeof id, "%X", builtin.id);
        if (it == texts.end()) return fail(path + ": text " + id + " is missing");
        if (conversions(it->second) != conversions(builtin.text))
            return fail(path + ": text " + id + " has other conversions than the built-in one");
        uint16_t length = uint16_t(it->second.size() + 1);
        for (uint16_t w : {builtin.id, length}) {
            table.push_back(uint8_t(w));
            table.push_back(uint8_t(w >> 8));
        }
        table.insert(table.end(), it->second.begin(), it->second.end());
        table.push_back(0);
        // Used texts are taken out, so anything left after the loop has an unknown id.
        texts.erase(it);
    }
    if (!texts.empty()) return fail(path + ": a text with an id the program does not use");
    table.insert(table.end(), 4, 0);  // the end record
    // A table of exactly capacity is refused too, because load_file accepts only shorter blocks:
    // 2159 bytes is the most. The limit also keeps the size within 16 bits.
    if (table.size() >= lang_catalogue::capacity)
        return fail(path + ": the texts do not fit the catalogue");

    // language_code looks at two letters only, so without this check "pol" would be stored as
    // "PO".
    if (language.size() != 2) return fail("language codes have two letters: " + language);
    uint16_t code = lang_catalogue::language_code(language);
    uint16_t size = uint16_t(table.size());
    for (uint16_t w : {code, size}) {
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    }
    out.insert(out.end(), table.begin(), table.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: make_lng OUTPUT LANG:CODEPAGE:SOURCE...\n";
        return 2;
    }
    std::vector<uint8_t> file(lang_catalogue::signature.begin(), lang_catalogue::signature.end());
    for (int i = 2; i < argc; ++i) {
        std::string spec = argv[i];
        size_t first = spec.find(':');
        // Only the first two colons split the argument, so the source path may hold more of them.
        // In "pl:852:a:b.txt" they are at 2 and 6, the code page is "852" and the path "a:b.txt".
        // A missing first colon makes second npos as well, so one test covers both.
        size_t second = first == std::string::npos ? first : spec.find(':', first + 1);
        if (second == std::string::npos) {
            std::cerr << "make_lng: expected LANG:CODEPAGE:SOURCE, got " << spec << "\n";
            return 2;
        }
        if (!build_block(spec.substr(0, first),
                         uint16_t(std::stoul(spec.substr(first + 1, second - first - 1))),
                         spec.substr(second + 1), file))
            return 1;
    }
    // The output is opened only after all sources have passed, so a faulty source leaves an
    // existing file alone. Binary mode keeps the host from translating bytes that look like line
    // ends.
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // A failed open leaves the stream in a failed state that write does not clear, so the open
    // needs no test of its own.
    if (!out) {
        std::cerr << "make_lng: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
