// From the command line to the HTTP request: the action table, the request
// path, the name of the file a download goes to, the request text and the
// chunk framing of the check-up body.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace downloader {

// The request path buffer, NUL included: a longer path is refused.
inline constexpr size_t request_path_capacity = 64;
// The output file name buffer, NUL included ("NAME8CHR.kpk").
inline constexpr size_t output_name_capacity = 16;
// Characters of PACKAGE that make the output file's name.
inline constexpr size_t output_name_stem = 8;

enum class action { search, pull, pullsrc, checkup };

struct request_plan {
    action what = action::search;
    std::string path;         // "/repo/?a=...": the query, percent-encoded
    std::string output_file;  // NAME.kpk or NAME.zip; empty when the answer is printed
    bool posts_checkup() const { return what == action::checkup; }
};

// The arguments of a DOS command tail, split at blanks and tabs; a double
// quote groups blanks into an argument and is itself dropped.
std::vector<std::string> split_command_tail(std::string_view tail);

// The plan for the arguments after the program name, or nullopt when they
// do not form a request (the usage text is then due). `lang` is the value
// of LANG, empty when unset.
std::optional<request_plan> plan_request(std::span<const std::string> args, std::string_view lang);

// Every byte outside the unreserved characters of a URI (letters, digits,
// "-", ".", "_", "~") as %XX, so that no argument can end the query field,
// add one, or break the request line.
std::string percent_encode(std::string_view text);

// The output file of a download: the characters of PACKAGE up to its first
// "-" (at most 8) with the extension. Characters that are not allowed in a
// DOS file name, among them drive and path separators, become "_", so the
// file always lands in the current directory. Empty when no name is left.
std::string output_file_name(std::string_view package, std::string_view extension);

// The request text: request line, HOST, USER-AGENT, for the check-up the
// chunked transfer coding, Connection: close, and the blank line.
std::string format_request(const request_plan& plan, std::string_view host);

// The chunk-size line of a chunk of `length` bytes ("0\r\n" ends the body).
std::string chunk_header(size_t length);

}  // namespace downloader
