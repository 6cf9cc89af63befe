/*
 * Checks the way from the command line to the HTTP request. `split_command_tail` cuts the tail
 * into words, `plan_request` turns words and language into a path and an output file or refuses
 * them, and `format_request` writes the request text from that plan. The tests reach the planner
 * through `plan`, whose default language gives the "&lang=pl" in the expected paths.
 */
#include "downloader/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace downloader {
namespace {

std::optional<request_plan> plan(std::vector<std::string> args, std::string lang = "pl") {
    return plan_request(args, lang);
}

TEST(Request, ActionsMakePathsAndFileNames) {
    struct row {
        std::vector<std::string> args;
        const char* path;
        const char* file;
    };
    // The action matches in any case and is sent in lower case. The file name is the package up to
    // the "-", cut to 8 characters, with dots, slashes, backslashes and colons turned into "_":
    // "..\evil-1" becomes "___evil". The path keeps the full package, version included.
    const row rows[] = {
        {{"search", "foo"}, "/repo/?a=search&p=foo&lang=pl", ""},
        {{"pull", "foo-1.2"}, "/repo/?a=pull&p=foo-1.2&lang=pl", "foo.kpk"},
        {{"pull", "verylongname"}, "/repo/?a=pull&p=verylongname&lang=pl", "verylong.kpk"},
        {{"PULL", "x"}, "/repo/?a=pull&p=x&lang=pl", "x.kpk"},
        {{"PullSrc", "foo-2"}, "/repo/?a=pullsrc&p=foo-2&lang=pl", "foo.zip"},
        {{"checkup"}, "/repo/?a=checkup&lang=pl", ""},
        // Characters that would end the field, add one or break the line.
        {{"search", "a b&c=d#e%f?g"}, "/repo/?a=search&p=a%20b%26c%3Dd%23e%25f%3Fg&lang=pl", ""},
        {{"search", "\r\nX:"}, "/repo/?a=search&p=%0D%0AX%3A&lang=pl", ""},
        // The file lands in the current directory whatever PACKAGE holds.
        {{"pull", "..\\evil-1"}, "/repo/?a=pull&p=..%5Cevil-1&lang=pl", "___evil.kpk"},
        {{"pull", "c:/x"}, "/repo/?a=pull&p=c%3A%2Fx&lang=pl", "c__x.kpk"},
    };
    for (const auto& r : rows) {
        auto p = plan(r.args);
        ASSERT_TRUE(p) << r.args[0];
        EXPECT_EQ(p->path, r.path);
        EXPECT_EQ(p->output_file, r.file);
        EXPECT_EQ(p->posts_checkup(), r.args[0] == "checkup");
    }
}

TEST(Request, LangIsEncodedAndMayBeEmpty) {
    EXPECT_EQ(plan({"search", "x"}, "")->path, "/repo/?a=search&p=x&lang=");
    EXPECT_EQ(plan({"search", "x"}, "pl_PL.UTF-8")->path, "/repo/?a=search&p=x&lang=pl_PL.UTF-8");
    // The & and = are sent as %26 and %3D, so LANG cannot add a second `a` field to the query.
    EXPECT_EQ(plan({"search", "x"}, "sv&a=pull")->path, "/repo/?a=search&p=x&lang=sv%26a%3Dpull");
}

TEST(Request, UsageCases) {
    // An empty result is the refusal: search and pull need exactly one word after them, checkup
    // none.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"fetch", "x"},
        {"search"},
        {"search", "a", "b"},
        {"pull"},
        {"checkup", "x"},
        {"pull", "-1.2"},  // no name left for the file
        {"pull", "x", "y"},
    };
    for (const auto& args : refused) EXPECT_FALSE(plan(args)) << args.size();
}

TEST(Request, PathMustFitItsBuffer) {
    // "/repo/?a=search&p=" and "&lang=pl" take 26 characters: a term of 37
    // makes a path of 63, the most the 64-byte buffer holds.
    EXPECT_EQ(plan({"search", std::string(37, 't')})->path.size(), 63u);
    EXPECT_FALSE(plan({"search", std::string(38, 't')}));
    // Encoding counts: 13 blanks are 39 characters.
    EXPECT_FALSE(plan({"search", std::string(13, ' ')}));
    // The language counts too: 16 for "/repo/?a=checkup", 6 for "&lang=" and 60 make 82.
    EXPECT_FALSE(plan({"checkup"}, std::string(60, 'l')));
}

TEST(Request, RequestText) {
    EXPECT_EQ(format_request(*plan({"pull", "foo-1.2"}), "repo.example"),
              "GET /repo/?a=pull&p=foo-1.2&lang=pl HTTP/1.1\r\n"
              "HOST: repo.example\r\n"
              "USER-AGENT: tarrow/20220219\r\n"
              "Connection: close\r\n\r\n");
    // The checkup body goes out in chunks, so the header announces the coding and carries no
    // length.
    EXPECT_EQ(format_request(*plan({"checkup"}), "127.0.0.1:8080"),
              "POST /repo/?a=checkup&lang=pl HTTP/1.1\r\n"
              "HOST: 127.0.0.1:8080\r\n"
              "USER-AGENT: tarrow/20220219\r\n"
              "Transfer-Encoding: chunked\r\n"
              "Connection: close\r\n\r\n");
    // Chunk sizes are hexadecimal, as HTTP asks: 31 bytes are "1F". Size 0 marks the last chunk.
    EXPECT_EQ(chunk_header(0), "0\r\n");
    EXPECT_EQ(chunk_header(0x1F), "1F\r\n");
}

TEST(Request, CommandTailSplitting) {
    struct row {
        const char* tail;
        std::vector<std::string> args;
    };
    // Quotes may open inside a word and are dropped, so a"b c"d is the one word ab cd. A CR ends
    // the tail.
    const row rows[] = {
        {" pull foo-1.2", {"pull", "foo-1.2"}},
        {"\tsearch   two\t", {"search", "two"}},
        {" search \"two words\"", {"search", "two words"}},
        {" search a\"b c\"d", {"search", "ab cd"}},
        {" checkup\rignored", {"checkup"}},
        {"", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(split_command_tail(r.tail), r.args) << r.tail;
}

}  // namespace
}  // namespace downloader
