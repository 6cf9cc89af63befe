/*
 * Turns a typed command into the text of an HTTP request. The split arguments go to plan_request,
 * which matches the first one against the action table and builds the path and output file name;
 * format_request then writes the header lines from that plan. The plan carries all that passes
 * between the two, and an argument list that fits no action yields no plan.
 */
#include "downloader/request.h"

#include <array>

#include "downloader/text_format.h"

namespace downloader {

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Characters DOS accepts in a file name besides letters and digits; bytes
// from 80h up are the code page's letters.
bool allowed_in_dos_name(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80)
        return true;
    // The dot is not in this list, so a dot inside a package name becomes "_" and the only dot in
    // the file name is the extension's.
    return std::string_view("!#$%&'()-@^_`{}~").find(char(c)) != std::string_view::npos;
}

struct action_row {
    std::string_view name;
    action what;
    std::string_view query;      // "a=" value
    std::string_view extension;  // empty: the answer is printed
};

constexpr std::array<action_row, 4> actions{{
    {"search", action::search, "search", ""},
    {"pull", action::pull, "pull", ".kpk"},
    {"pullsrc", action::pullsrc, "pullsrc", ".zip"},
    {"checkup", action::checkup, "checkup", ""},
}};

}  // namespace

std::vector<std::string> split_command_tail(std::string_view tail) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
        if (i >= tail.size() || tail[i] == '\r') break;
        std::string arg;
        bool quoted = false;
        for (; i < tail.size() && tail[i] != '\r'; ++i) {
            char c = tail[i];
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && (c == ' ' || c == '\t')) break;
            arg += c;
        }
        // The argument is stored even when it is empty, so a bare pair of quotes counts as an
        // argument. A quote left open runs to the carriage return or the end of the tail.
        args.push_back(std::move(arg));
    }
    return args;
}

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out += char(c);
        } else {
            out += '%';
            // The byte is unsigned, so both indexes stay within 0 to 15: E9h gives 'E' and '9',
            // written as %E9.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string output_file_name(std::string_view package, std::string_view extension) {
    // Without a "-" find returns npos, and the minimum falls back to the stem limit. "abc-1.0"
    // gives "abc", while "-abc" gives an empty stem, which makes plan_request refuse the command.
    std::string stem(package.substr(0, std::min(package.find('-'), output_name_stem)));
    if (stem.empty()) return {};
    for (char& c : stem)
        if (!allowed_in_dos_name(uint8_t(c))) c = '_';
    return stem + std::string(extension);
}

std::optional<request_plan> plan_request(std::span<const std::string> args, std::string_view lang) {
    if (args.empty()) return std::nullopt;
    const action_row* row = nullptr;
    // The loop needs no early exit, because the names in the table differ and at most one row can
    // match.
    for (const auto& candidate : actions)
        if (equals_ignoring_ascii_case(args[0], candidate.name)) row = &candidate;
    if (!row) return std::nullopt;

    request_plan plan;
    plan.what = row->what;
    std::string query = "/repo/?a=" + std::string(row->query);
    if (row->what == action::checkup) {
        if (args.size() != 1) return std::nullopt;
    } else {
        if (args.size() != 2) return std::nullopt;
        query += "&p=" + percent_encode(args[1]);
        if (!row->extension.empty()) {
            plan.output_file = output_file_name(args[1], row->extension);
            if (plan.output_file.empty()) return std::nullopt;
        }
    }
    // The field is sent even when LANG is unset, then with an empty value.
    query += "&lang=" + percent_encode(lang);
    // The path must fit its buffer whole: a cut query would ask the
    // repository for some other package or language.
    if (query.size() >= request_path_capacity) return std::nullopt;
    plan.path = std::move(query);
    return plan;
}

std::string format_request(const request_plan& plan, std::string_view host) {
    std::string text = plan.posts_checkup() ? "POST " : "GET ";
    text += plan.path;
    text += " HTTP/1.1\r\nHOST: ";
    text += host;
    text += "\r\nUSER-AGENT: tarrow/20220219\r\n";
    if (plan.posts_checkup()) text += "Transfer-Encoding: chunked\r\n";
    text += "Connection: close\r\n\r\n";
    return text;
}

std::string chunk_header(size_t length) {
    // Chunk sizes are hexadecimal in HTTP, so a chunk of 255 bytes is announced as FF.
    return format_text("%X\r\n", {int64_t(length)});
}

}  // namespace downloader
