// Build tool: turns a language's catalogue source into the catalogue block
// of that build and appends it to the shell executable.
//
//   catalogue_tool [--like <reference>] <source> <code page> <input exe> <output exe>
//   catalogue_tool --block [--like <reference>] <source> <code page> <output block>
//   catalogue_tool --dump <exe or block> <code page> [<output source>]
//
// With --like, the source must have the structure of the reference source
// (the Polish catalogue): the same numbering, the same conversions in the
// same order, key tables of the same form. Every source is refused when a
// key table names one key twice or a character is not in its code page.
//
// Appending replaces a catalogue already at the end of the input and keeps
// any other resource blocks, so running the tool on its own output gives
// the same file again. Every output is written under a temporary name and
// renamed into place, so a failed run leaves no half-written file behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "shell/messages/catalogues/catalogue_block.h"
#include "shell/messages/catalogues/catalogue_source.h"
#include "shell/messages/catalogues/catalogue_structure.h"

namespace {

using catalogue::catalogue_error;

std::string system_error(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw catalogue_error(system_error("cannot open", path));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw catalogue_error(system_error("cannot read", path));
    return std::move(content).str();
}

mode_t file_mode(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) throw catalogue_error(system_error("cannot stat", path));
    return info.st_mode & 07777;
}

mode_t default_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes `content` to a temporary file beside `path` and renames it over
// `path`; on any failure the temporary file is removed.
void replace_file(const std::string& path, std::string_view content, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) throw catalogue_error(system_error("cannot create a file beside", path));
    auto give_up = [&](const std::string& what) {
        std::string message = system_error(what, temporary);
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        throw catalogue_error(message);
    };
    for (size_t written = 0; written < content.size();) {
        ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) give_up("cannot write");
        written += size_t(n);
    }
    if (fchmod(fd, mode) != 0) give_up("cannot set the mode of");
    int closed = close(fd);
    fd = -1;
    if (closed != 0) give_up("cannot write");
    if (rename(temporary.c_str(), path.c_str()) != 0) give_up("cannot rename");
}

const platform::code_page& code_page_argument(const std::string& text) {
    const platform::code_page* page = nullptr;
    if (!text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == text.npos) {
        unsigned long number = std::stoul(text);
        if (number <= 0xFFFF) page = platform::code_page::find(uint16_t(number));
    }
    if (!page) throw catalogue_error("code page " + text + " is not one of the known code pages");
    return *page;
}

// `reference_path`, when not empty, is the source whose structure the
// built one must have.
std::string block_from_source(const std::string& source_path, const std::string& code_page,
                              const std::string& reference_path) {
    const platform::code_page& page = code_page_argument(code_page);
    auto entries = catalogue::parse_source(read_file(source_path), source_path);
    catalogue::check_key_tables(entries, source_path);
    if (!reference_path.empty()) {
        auto reference = catalogue::parse_source(read_file(reference_path), reference_path);
        catalogue::check_same_structure(reference, reference_path, entries, source_path);
    }
    return catalogue::build_block(catalogue::encode_entries(entries, page, source_path));
}

void append_catalogue(const std::string& source_path, const std::string& code_page,
                      const std::string& reference_path, const std::string& input_path,
                      const std::string& output_path) {
    std::string block = block_from_source(source_path, code_page, reference_path);
    std::string executable = read_file(input_path);
    executable.resize(catalogue::size_without_catalogues(executable));
    executable += block;
    executable += catalogue::make_trailer(uint32_t(block.size()), catalogue::catalogue_block_type,
                                          catalogue::catalogue_block_version);
    replace_file(output_path, executable, file_mode(input_path));
}

void dump_catalogue(const std::string& input_path, const std::string& code_page,
                    const std::string& output_path) {
    const platform::code_page& page = code_page_argument(code_page);
    std::string file = read_file(input_path);
    std::vector<catalogue::stored_message> messages;
    try {
        messages = catalogue::read_block(catalogue::find_catalogue(file));
    } catch (const catalogue_error& error) {
        throw catalogue_error(input_path + ": " + error.what());
    }
    std::string source = "# Catalogue in code page " + std::to_string(page.number()) + ".\n" +
                         catalogue::format_source(catalogue::decode_messages(messages, page));
    if (output_path.empty() || output_path == "-") {
        std::cout << source << std::flush;
        if (!std::cout) throw catalogue_error("cannot write the standard output");
    } else {
        replace_file(output_path, source, default_file_mode());
    }
}

int usage() {
    std::cerr << "usage: catalogue_tool [--like <reference>] <source> <code page> <input exe> "
                 "<output exe>\n"
                 "       catalogue_tool --block [--like <reference>] <source> <code page> "
                 "<output block>\n"
                 "       catalogue_tool --dump <exe or block> <code page> [<output source>]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "--dump") {
            if (args.size() != 3 && args.size() != 4) return usage();
            dump_catalogue(args[1], args[2], args.size() == 4 ? args[3] : "");
            return 0;
        }
        bool block_only = !args.empty() && args[0] == "--block";
        if (block_only) args.erase(args.begin());
        std::string reference;
        if (args.size() >= 2 && args[0] == "--like") {
            reference = args[1];
            args.erase(args.begin(), args.begin() + 2);
        }
        if (!args.empty() && args[0].starts_with("--")) return usage();
        if (block_only) {
            if (args.size() != 3) return usage();
            replace_file(args[2], block_from_source(args[0], args[1], reference),
                         default_file_mode());
        } else {
            if (args.size() != 4) return usage();
            append_catalogue(args[0], args[1], reference, args[2], args[3]);
        }
    } catch (const std::exception& error) {
        std::cerr << "catalogue_tool: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
