#include "downloader/transfer.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#include "downloader/bsum.h"
#include "downloader/lang_catalogue.h"
#include "downloader/output_file.h"
#include "scripted_kit.h"

namespace downloader {
namespace {

using namespace testing;

std::string ok_header(size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}
const std::string chunked_header = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string package(size_t size) {
    std::string p(size, '\0');
    for (size_t i = 0; i < size; ++i) p[i] = char((i * 131 + i / 7) & 0xFF);
    return p;
}

uint16_t bsum_of(const std::string& s) {
    return bsum_update(0, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

class TransferTest : public ::testing::Test {
  protected:
    transfer_outcome run(std::vector<std::string> args, checkup_list* list = nullptr) {
        plan = *plan_request(args, "en");
        transfer_services services{tm.m->files(), tm.m->clk(), kit, out};
        transfer_target target{"127.0.0.1", 80, "repo.test"};
        return run_transfer(services, target, plan, list, data);
    }
    std::string output() const { return tm.console->output_utf8; }
    std::string stored(const std::string& host_name) {
        std::ifstream in(tm.folder + "/" + host_name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    test_machine tm;
    scripted_kit kit{tm.now};
    lang_catalogue texts;
    program_output out{tm.m->files(), texts};
    std::array<uint8_t, data_buffer_size> data{};
    request_plan plan;
};

TEST_F(TransferTest, StoresAFixedLengthBody) {
    std::string body = package(20000);
    kit.script = {send(ok_header(body.size()) + body.substr(0, 100)), send(body.substr(100)),
                  hang_up()};
    transfer_outcome r = run({"pull", "foo-1.2"});
    EXPECT_EQ(r.file_total, 20000);
    EXPECT_EQ(r.bsum, bsum_of(body));
    EXPECT_EQ(tm.host_files(), std::vector<std::string>{"foo.kpk"});  // the work file is gone
    EXPECT_EQ(stored("foo.kpk"), body);
    EXPECT_TRUE(kit.sent.starts_with(
        "GET /repo/?a=pull&p=foo-1.2&lang=en HTTP/1.1\r\nHOST: repo.test\r\n"));
    EXPECT_EQ(kit.aborted, 1);
}

TEST_F(TransferTest, ChecksumOfKnownBytes) {
    EXPECT_EQ(bsum_of(""), 0x0000);
    EXPECT_EQ(bsum_of("abc"), 0x40AC);
    // The output file sums what it stores beside the writing, in pieces
    // that cross its segments every way.
    std::string body = package(300001);
    auto created = tm.m->files().create("SUMMED.BIN", 0);
    ASSERT_TRUE(created.ok());
    {
        output_file file(tm.m->files(), created.value);
        for (size_t at = 0, piece = 1; at < body.size(); at += piece, piece = piece * 3 % 70001 + 1)
            ASSERT_TRUE(file.write(std::span(reinterpret_cast<const uint8_t*>(body.data()) + at,
                                             std::min(piece, body.size() - at))));
        EXPECT_EQ(file.checksum(), bsum_of(body));
        EXPECT_EQ(file.stored(), int64_t(body.size()));
    }
    EXPECT_EQ(stored("SUMMED.BIN"), body);
}

TEST_F(TransferTest, ChunkedBodyWithSizeLinesSplitAcrossReads) {
    std::string body = package(9000);
    std::string coded = "1\r\n" + body.substr(0, 1) + "\r\n1F40\r\n" + body.substr(1, 8000) +
                        "\r\n3E7\r\n" + body.substr(8001) + "\r\n0\r\n\r\n";
    kit.script = {send(chunked_header)};
    for (size_t at = 0; at < coded.size(); at += 997)
        kit.script.push_back(send(coded.substr(at, 997)));
    kit.script.push_back(quiet(60));  // the body is whole: no waiting for the close
    transfer_outcome r = run({"pull", "foo"});
    EXPECT_EQ(r.file_total, 9000);
    EXPECT_EQ(stored("foo.kpk"), body);
}

TEST_F(TransferTest, ErrorPageIsPrintedAndNoFileMade) {
    kit.script = {send("HTTP/1.1 404 Not Found\r\nContent-Length: 14\r\n\r\nno such thing\n"),
                  hang_up()};
    EXPECT_EQ(run({"pull", "foo"}).file_total, 0);
    EXPECT_EQ(output(), "no such thing\n");
    EXPECT_TRUE(tm.host_files().empty());
}

TEST_F(TransferTest, SearchAnswerIsPrinted) {
    kit.script = {send(chunked_header + "6\r\nfoo-1\n\r\n"), send("4\r\nbar\n\r\n0\r\n\r\n")};
    EXPECT_EQ(run({"search", "f"}).file_total, 0);
    EXPECT_EQ(output(), "foo-1\nbar\n");
}

// Failures of the peer: each ends with its message, a result of -1 and no
// file under either name.
TEST_F(TransferTest, PeerFailures) {
    struct row {
        const char* what;
        std::deque<peer_step> script;
        const char* message;
    };
    std::string body = package(10000);
    const row rows[] = {
        {"no status line",
         {send("HTTP/1.1-200\r\n\r\n"), hang_up()},
         "ERROR: TCP communication error #-1\r\n"},
        {"closed in the header",
         {send("HTTP/1.1 200 OK\r\n"), hang_up()},
         "ERROR: TCP communication error #-2\r\n"},
        // Bytes after exactly 21 seconds of silence are in time; after 22 not.
        {"header not within 20 seconds",
         {quiet(22), send(ok_header(1) + "x")},
         "ERROR: TCP communication error #-3\r\n"},
        // The limit counts from the header's start, however steady its bytes.
        {"header trickling",
         {send("HTTP/1.1 200 OK\r\n"), quiet(11), send("A: b\r\n"), quiet(11), send("\r\nx")},
         "ERROR: TCP communication error #-3\r\n"},
        {"header filling the buffer",
         {send("HTTP/1.1 200 OK\r\n" + std::string(5000, 'h'))},
         "ERROR: TCP communication error #-3\r\n"},
        {"broken chunking",
         {send(chunked_header + "5\r\nabcdefgh\r\n0\r\n\r\n"), hang_up()},
         "ERROR: TCP communication error #-4\r\n"},
        {"size line too long",
         {send(chunked_header + "0000000000000005\r\nabcde\r\n")},
         "ERROR: TCP communication error #-4\r\n"},
        {"closed before the announced end",
         {send(ok_header(10000) + body.substr(0, 5000)), hang_up()},
         "ERROR: TCP communication error #-5\r\n"},
        {"chunked body without its last chunk",
         {send(chunked_header + "5\r\nabcde\r\n"), hang_up()},
         "ERROR: TCP communication error #-5\r\n"},
        {"reset in the body",
         {send(ok_header(10000) + body.substr(0, 5000)), reset_connection()},
         "ERROR: TCP communication error #-5\r\n"},
        {"reset with no length",
         {send("HTTP/1.1 200 OK\r\n\r\n" + body), reset_connection()},
         "ERROR: TCP communication error #-5\r\n"},
        {"more than announced",
         {send(ok_header(100) + body.substr(0, 200)), hang_up()},
         "ERROR: TCP communication error #-6\r\n"},
        {"silence in the body",
         {send(ok_header(10000) + body.substr(0, 10)), quiet(22), send(body)},
         "ERROR: timeout while waiting for data\r\n"},
    };
    for (const auto& r : rows) {
        test_machine fresh;
        scripted_kit peer{fresh.now};
        peer.script = r.script;
        program_output fresh_out{fresh.m->files(), texts};
        request_plan p = *plan_request(std::vector<std::string>{"pull", "foo"}, "en");
        transfer_services services{fresh.m->files(), fresh.m->clk(), peer, fresh_out};
        transfer_target target{"127.0.0.1", 80, "repo.test"};
        transfer_outcome result = run_transfer(services, target, p, nullptr, data);
        EXPECT_EQ(result.file_total, -1) << r.what;
        std::string shown = fresh.console->output_utf8;
        EXPECT_TRUE(shown.ends_with(r.message)) << r.what << ": " << shown;
        EXPECT_TRUE(fresh.host_files().empty()) << r.what;
        EXPECT_EQ(peer.aborted, 1) << r.what;
    }
}

TEST_F(TransferTest, SlowButSteadyDataNeverTimesOut) {
    std::string body = package(3000);
    kit.script = {send(ok_header(3000)), quiet(20)};
    for (size_t at = 0; at < body.size(); at += 1000) {
        kit.script.push_back(send(body.substr(at, 1000)));
        kit.script.push_back(quiet(20));
    }
    kit.script.push_back(hang_up());
    EXPECT_EQ(run({"pull", "foo"}).file_total, 3000);
    EXPECT_EQ(stored("foo.kpk"), body);
}

TEST_F(TransferTest, ProgressLineOncePerSecond) {
    // 5 KiB in the first second, then 3 KiB two seconds later and 1 KiB in
    // the same second.
    std::string body = package(9 * 1024);
    kit.script = {send(ok_header(body.size())),
                  send(body.substr(0, 2048)),
                  send(body.substr(2048, 3072)),
                  quiet(2),
                  send(body.substr(5120, 3072)),
                  send(body.substr(8192)),
                  hang_up()};
    EXPECT_EQ(run({"pull", "foo"}).file_total, 9 * 1024);
    // The header's block carries no body: the first body block prints.
    EXPECT_EQ(output(), "2 KiB (2 KiB/s)     \r8 KiB (6 KiB/s)     \r");
}

TEST_F(TransferTest, ConnectAndSendFailures) {
    kit.refuse_handshake = true;
    EXPECT_EQ(run({"pull", "foo"}).file_total, -1);
    EXPECT_EQ(output(), "ERROR: failed to connect to repo.test\r\n");
    test_machine other;
    scripted_kit refusing{other.now};
    refusing.refuse_open = true;
    refusing.script = {hang_up()};
    program_output other_out{other.m->files(), texts};
    transfer_services services{other.m->files(), other.m->clk(), refusing, other_out};
    transfer_target target{"127.0.0.1", 80, "repo.test"};
    request_plan p = *plan_request(std::vector<std::string>{"search", "x"}, "");
    EXPECT_EQ(run_transfer(services, target, p, nullptr, data).file_total, -1);
    EXPECT_EQ(other.console->output_utf8, "ERROR: failed to connect to repo.test\r\n");
}

TEST_F(TransferTest, ShortSendsOfQueryAndList) {
    kit.accept_at_most = 10;
    kit.script = {quiet(5)};
    EXPECT_EQ(run({"search", "x"}).file_total, -1);
    EXPECT_EQ(output(), "ERROR: failed to send a HTTP query to the remote server\r\n");

    test_machine other;
    scripted_kit peer{other.now};
    peer.script = {send("HTTP/1.1 200 OK\r\n\r\n"), hang_up()};
    request_plan p = *plan_request(std::vector<std::string>{"checkup"}, "");
    peer.accept_at_most = format_request(p, "repo.test").size() + 1;
    program_output other_out{other.m->files(), texts};
    transfer_services services{other.m->files(), other.m->clk(), peer, other_out};
    transfer_target target{"127.0.0.1", 80, "repo.test"};
    EXPECT_EQ(run_transfer(services, target, p, nullptr, data).file_total, -1);
    EXPECT_EQ(other.console->output_utf8, "ERROR: failed to send POST data to remote server\r\n");
}

TEST_F(TransferTest, CheckupPostsTheListInChunks) {
    std::filesystem::create_directories(tm.folder + "/DOS/PACKAGES");
    std::filesystem::create_directories(tm.folder + "/DOS/APPINFO");
    std::ofstream(tm.folder + "/DOS/PACKAGES/FOO.LST") << "";
    std::ofstream(tm.folder + "/DOS/PACKAGES/BAR.TXT") << "";
    std::ofstream(tm.folder + "/DOS/APPINFO/FOO.LSM") << "Version:   1.2 \r\n";
    checkup_list list(tm.m->files(), std::string("C:\\DOS"), out);
    kit.script = {send(chunked_header + "3\r\nok\n\r\n0\r\n\r\n")};
    EXPECT_EQ(run({"checkup"}, &list).file_total, 0);
    EXPECT_EQ(kit.sent.substr(format_request(plan, "repo.test").size()),
              "8\r\nFOO\t1.2\n\r\n0\r\n\r\n");
    EXPECT_EQ(output(), "ok\n");
}

TEST_F(TransferTest, FileThatCannotBeCreated) {
    std::filesystem::create_directories(tm.folder + "/FOO.KP~");  // a folder holds the work name
    kit.script = {send(ok_header(3) + "abc"), hang_up()};
    EXPECT_EQ(run({"pull", "foo"}).file_total, -1);
    EXPECT_EQ(output(), "ERROR: failed to create file foo.kpk\r\n");
}

}  // namespace
}  // namespace downloader
