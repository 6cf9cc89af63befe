/*
 * Runs whole downloads, searches and checkups through run_transfer, with a scripted peer in place
 * of the network and a test machine in place of DOS. A test fills kit.script with the peer's steps
 * (bytes, seconds of silence, a close, a reset or a typed Ctrl-C), calls run, and then checks the
 * outcome, the console text, the files left on the host and what the kit recorded. Machine, kit
 * and console keep their state after a run, so tests that need several independent runs build a
 * new transfer_run for each.
 */
#include "downloader/transfer.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#include "downloader/bsum.h"
#include "downloader/ctrl_break.h"
#include "downloader/lang_catalogue.h"
#include "downloader/output_file.h"
#include "scripted_kit.h"

namespace downloader {
namespace {

using namespace testing;

// The length is only announced here; several failure rows send more or fewer bytes than it says.
std::string ok_header(size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}
const std::string chunked_header = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string package(size_t size) {
    std::string p(size, '\0');
    // Without the i / 7 term the bytes would repeat every 256, and a block misplaced by that
    // distance would go unnoticed. With it, bytes 256 apart differ by 36 or 37.
    for (size_t i = 0; i < size; ++i) p[i] = char((i * 131 + i / 7) & 0xFF);
    return p;
}

uint16_t bsum_of(const std::string& s) {
    return bsum_update(0, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// A transfer on a machine of its own, with the peer `kit` plays.
struct transfer_run {
    test_machine tm;
    // Members are initialised in the order of their declaration: kit needs tm, and out needs tm
    // and texts, so those two must stay above their users.
    scripted_kit kit{tm.now};
    lang_catalogue texts;
    program_output out{tm.m->files(), texts};
    ctrl_break_note breaks;
    std::array<uint8_t, data_buffer_size> data{};
    request_plan plan;

    // A Ctrl-C of the script is typed on the console's keyboard, where the
    // platform finds it and calls the program's Ctrl-Break routine.
    transfer_run() {
        // The vector keeps the address of breaks and the lambda below keeps this, so a
        // transfer_run must stay where it was built. The TransferTest fixture installs neither,
        // which is why the Ctrl-C test uses this struct.
        tm.m->vectors().set(platform::vector::ctrl_break, &breaks);
        kit.on_ctrl_c = [this] {
            tm.console->keys_typed_ahead = true;
            tm.console->push_key(platform::key::ctrl_c);
        };
    }
    transfer_outcome run(std::vector<std::string> args, checkup_list* list = nullptr) {
        // The plan is dereferenced unchecked, so args must form a request that plan_request
        // accepts.
        plan = *plan_request(args, "en");
        transfer_services services{tm.m->files(), tm.m->clk(), kit, out, breaks};
        transfer_target target{"127.0.0.1", 80, "repo.test"};
        return run_transfer(services, target, plan, list, data);
    }
    std::string output() const { return tm.console->output_utf8; }
};

// The same setup as transfer_run without the Ctrl-C wiring; the test framework builds a new one
// for each test.
class TransferTest : public ::testing::Test {
  protected:
    transfer_outcome run(std::vector<std::string> args, checkup_list* list = nullptr) {
        // Kept in the fixture and not in a local, so that a test can format the same request again
        // after the run.
        plan = *plan_request(args, "en");
        transfer_services services{tm.m->files(), tm.m->clk(), kit, out, breaks};
        transfer_target target{"127.0.0.1", 80, "repo.test"};
        return run_transfer(services, target, plan, list, data);
    }
    std::string output() const { return tm.console->output_utf8; }
    // Reads the file from the host's side, byte for byte. A missing file gives an empty string,
    // which differs from the bodies compared here.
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
    ctrl_break_note breaks;
    std::array<uint8_t, data_buffer_size> data{};
    request_plan plan;
};

TEST_F(TransferTest, StoresAFixedLengthBody) {
    std::string body = package(20000);
    // The first 100 body bytes arrive in one piece with the header, so what follows the blank line
    // must be kept as body.
    kit.script = {send(ok_header(body.size()) + body.substr(0, 100)), send(body.substr(100)),
                  hang_up()};
    transfer_outcome r = run({"pull", "foo-1.2"});
    EXPECT_EQ(r.file_total, 20000);
    EXPECT_EQ(r.bsum, bsum_of(body));
    // The version is part of the request but not of the file name: foo-1.2 is stored as foo.kpk.
    EXPECT_EQ(tm.host_files(), std::vector<std::string>{"foo.kpk"});  // the work file is gone
    EXPECT_EQ(stored("foo.kpk"), body);
    EXPECT_TRUE(kit.sent.starts_with(
        "GET /repo/?a=pull&p=foo-1.2&lang=en HTTP/1.1\r\nHOST: repo.test\r\n"));
    // The connection is given up exactly once, after a success as well as after a failure.
    EXPECT_EQ(kit.aborted, 1);
}

TEST_F(TransferTest, ChecksumOfKnownBytes) {
    EXPECT_EQ(bsum_of(""), 0x0000);
    // This agrees with the BSD checksum, which rotates the 16-bit sum right by one bit and adds
    // the next byte: 0x0061 after a, 0x8092 after b, 0x40AC after c.
    EXPECT_EQ(bsum_of("abc"), 0x40AC);
    // The output file sums what it stores beside the writing, in pieces
    // that cross its segments every way, copied in or placed in its room,
    // and more than its ring holds, so the writer waits for the helper.
    std::string body = package(output_file::segment_size * output_file::segment_count * 3 + 7);
    auto created = tm.m->files().create("SUMMED.BIN", 0);
    ASSERT_TRUE(created.ok());
    {
        output_file file(tm.m->files(), created.value);
        bool into_room = false;
        // Pieces grow as 1, 4, 13, 40 and so on, wrap below 70001 and are never 0, so the loop
        // always advances. The step adds the piece really stored, which may have been shortened,
        // before working out the next one.
        for (size_t at = 0, piece = 1; at < body.size();
             at += piece, piece = piece * 3 % 70001 + 1, into_room = !into_room) {
            piece = std::min(piece, body.size() - at);
            const uint8_t* from = reinterpret_cast<const uint8_t*>(body.data()) + at;
            if (into_room) {
                std::span<uint8_t> room = file.room();
                ASSERT_FALSE(room.empty());
                // The room can be shorter than the piece; the rest is taken up by the following
                // rounds, because at moves only by what was committed.
                piece = std::min(piece, room.size());
                std::copy_n(from, piece, room.begin());
                ASSERT_TRUE(file.commit(piece));
            } else {
                ASSERT_TRUE(file.write(std::span(from, piece)));
            }
        }
        EXPECT_EQ(file.checksum(), bsum_of(body));
        EXPECT_EQ(file.stored(), int64_t(body.size()));
    }
    // Compared only after the block has ended and the output_file is destroyed.
    EXPECT_EQ(stored("SUMMED.BIN"), body);
}

TEST_F(TransferTest, ChunkedBodyWithSizeLinesSplitAcrossReads) {
    std::string body = package(9000);
    // The size lines are hexadecimal: 1, 1F40 = 8000 and 3E7 = 999 add up to the 9000 bytes of the
    // body.
    std::string coded = "1\r\n" + body.substr(0, 1) + "\r\n1F40\r\n" + body.substr(1, 8000) +
                        "\r\n3E7\r\n" + body.substr(8001) + "\r\n0\r\n\r\n";
    kit.script = {send(chunked_header)};
    // Pieces of 997 bytes take no account of the chunks: the first one holds two size lines and
    // the start of the long chunk, which then runs on over several more.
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
    // An error page is an answer and not a failed transfer, so the total is 0 and not -1.
    EXPECT_EQ(run({"pull", "foo"}).file_total, 0);
    EXPECT_EQ(output(), "no such thing\n");
    EXPECT_TRUE(tm.host_files().empty());
}

TEST_F(TransferTest, SearchAnswerIsPrinted) {
    // There is no hang-up in the script: the chunk of size 0 ends the answer. The sizes count the
    // line ends, 6 for foo-1 and 4 for bar.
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
        // The numbers tell the cases apart: -1 a bad status line, -2 a close inside the header, -3
        // a header too late or too long, -4 bad chunking, -5 a body cut short, -6 more bytes than
        // announced, -7 an unusable length. Silence in the body has a text of its own.
        const char* message;
    };
    std::string body = package(10000);
    // Some rows turn on small details. The trickling header has no gap above 11 seconds but takes
    // 22 in all. In the broken chunking, 5 bytes are announced and fgh stands where the line end
    // belongs. The overlong size line has the value 5 and is refused for its length alone. The
    // length too long to hold is ten times 2 to the power of 64, so a value cut to 64 bits would
    // come out as 0.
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
        {"closed before the last byte",
         {send(ok_header(10000) + body.substr(0, 9999)), quiet(3), hang_up()},
         "ERROR: TCP communication error #-5\r\n"},
        {"negative length",
         {send("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n" + body), hang_up()},
         "ERROR: TCP communication error #-7\r\n"},
        {"length that is not a number",
         {send("HTTP/1.1 200 OK\r\nContent-Length: 12kB\r\n\r\n" + body), hang_up()},
         "ERROR: TCP communication error #-7\r\n"},
        {"length too long to hold",
         {send("HTTP/1.1 200 OK\r\nContent-Length: 184467440737095516160\r\n\r\n" + body),
          hang_up()},
         "ERROR: TCP communication error #-7\r\n"},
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
        // A new machine for each row, so that files, console text and the abort count of one row
        // cannot pass for those of the next.
        transfer_run fresh;
        fresh.kit.script = r.script;
        transfer_outcome result = fresh.run({"pull", "foo"});
        EXPECT_EQ(result.file_total, -1) << r.what;
        // broken_off is kept for Ctrl-C; a failing peer must not set it.
        EXPECT_FALSE(result.broken_off) << r.what;
        std::string shown = fresh.output();
        // Only the end is compared, because progress lines may come before the message.
        EXPECT_TRUE(shown.ends_with(r.message)) << r.what << ": " << shown;
        EXPECT_TRUE(fresh.tm.host_files().empty()) << r.what;
        EXPECT_EQ(fresh.kit.aborted, 1) << r.what;
    }
}

TEST_F(TransferTest, SlowButSteadyDataNeverTimesOut) {
    std::string body = package(3000);
    // Three gaps of 20 seconds come before the last bytes, 60 in all. This passes only if the
    // limit for the body starts again with each arrival, unlike the header's, which runs from its
    // start.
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
    // The total goes 2, 5, 8, 9 KiB. The line at 2 is printed, 5 falls in the same second and is
    // skipped, 8 comes two seconds later and is printed, and 9 is skipped again. The figure in
    // brackets is the growth since the line before: 8 - 2 = 6.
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
    // Both ways of refusing give the same message, which names the host repo.test and not the
    // address the kit was given.
    kit.refuse_handshake = true;
    EXPECT_EQ(run({"pull", "foo"}).file_total, -1);
    EXPECT_EQ(output(), "ERROR: failed to connect to repo.test\r\n");
    transfer_run refusing;
    refusing.kit.refuse_open = true;
    refusing.kit.script = {hang_up()};
    EXPECT_EQ(refusing.run({"search", "x"}).file_total, -1);
    EXPECT_EQ(refusing.output(), "ERROR: failed to connect to repo.test\r\n");
}

TEST_F(TransferTest, ShortSendsOfQueryAndList) {
    // Ten bytes are fewer than the request line alone, so the sending stops inside the query.
    kit.accept_at_most = 10;
    kit.script = {quiet(5)};
    EXPECT_EQ(run({"search", "x"}).file_total, -1);
    EXPECT_EQ(output(), "ERROR: failed to send a HTTP query to the remote server\r\n");

    transfer_run other;
    other.kit.script = {send("HTTP/1.1 200 OK\r\n\r\n"), hang_up()};
    request_plan p = *plan_request(std::vector<std::string>{"checkup"}, "en");
    // One byte more than the request: the query goes out whole and the data after it falls short.
    // No list is passed, yet the checkup still has POST data to send.
    other.kit.accept_at_most = format_request(p, "repo.test").size() + 1;
    EXPECT_EQ(other.run({"checkup"}).file_total, -1);
    EXPECT_EQ(other.output(), "ERROR: failed to send POST data to remote server\r\n");
}

TEST_F(TransferTest, CheckupPostsTheListInChunks) {
    std::filesystem::create_directories(tm.folder + "/DOS/PACKAGES");
    std::filesystem::create_directories(tm.folder + "/DOS/APPINFO");
    std::ofstream(tm.folder + "/DOS/PACKAGES/FOO.LST") << "";
    // Has no LST extension, so it must not turn up in the posted list.
    std::ofstream(tm.folder + "/DOS/PACKAGES/BAR.TXT") << "";
    std::ofstream(tm.folder + "/DOS/APPINFO/FOO.LSM") << "Version:   1.2 \r\n";
    checkup_list list(tm.m->files(), std::string("C:\\DOS"), out);
    kit.script = {send(chunked_header + "3\r\nok\n\r\n0\r\n\r\n")};
    EXPECT_EQ(run({"checkup"}, &list).file_total, 0);
    // Cutting off the request leaves the posted body. Its one chunk has 8 bytes: FOO, a tab, 1.2
    // and a line feed; the blanks around the version in the LSM file are gone.
    EXPECT_EQ(kit.sent.substr(format_request(plan, "repo.test").size()),
              "8\r\nFOO\t1.2\n\r\n0\r\n\r\n");
    EXPECT_EQ(output(), "ok\n");
}

TEST_F(TransferTest, WorkFileNames) {
    // The mark replaces the end of the name and never lengthens it: attempt 0 costs one character,
    // 1 to 9 cost two, and 10 to 99 cost three, so the extension keeps its three characters.
    const std::pair<int, const char*> rows[] = {
        {0, "foo.kp~"}, {1, "foo.k~1"}, {9, "foo.k~9"}, {10, "foo.~10"}, {99, "foo.~99"},
    };
    for (const auto& [attempt, name] : rows)
        EXPECT_EQ(work_file_name("foo.kpk", attempt), name) << attempt;
    EXPECT_EQ(work_file_name("verylong.zip"), "verylong.zi~");
}

// A user's file that has a work file's name, in any letter case, is
// neither written nor removed, whether the download succeeds or fails.
TEST_F(TransferTest, WorkFileIsNeverAnExistingFile) {
    // Differs from foo.kp~ only in letter case. The host may hold both names side by side, but for
    // DOS they are one file, so the download has to move on to another work name.
    std::ofstream(tm.folder + "/FOO.kp~") << "the user's own";
    std::string body = package(5000);
    kit.script = {send(ok_header(body.size()) + body), hang_up()};
    EXPECT_EQ(run({"pull", "foo"}).file_total, 5000);
    EXPECT_EQ(tm.host_files(), (std::vector<std::string>{"FOO.kp~", "foo.kpk"}));
    EXPECT_EQ(stored("FOO.kp~"), "the user's own");
    EXPECT_EQ(stored("foo.kpk"), body);

    transfer_run failing;
    std::ofstream(failing.tm.folder + "/foo.KP~") << "first";
    // With the names of attempts 0 and 1 both taken, the failed download has to clean up its own
    // work file and leave these two alone.
    std::ofstream(failing.tm.folder + "/FOO.K~1") << "second";
    failing.kit.script = {send(ok_header(body.size()) + body.substr(0, 100)), hang_up()};
    EXPECT_EQ(failing.run({"pull", "foo"}).file_total, -1);
    EXPECT_EQ(failing.tm.host_files(), (std::vector<std::string>{"FOO.K~1", "foo.KP~"}));
}

TEST_F(TransferTest, FileThatCannotBeCreated) {
    // Every work name is taken (folders here): nothing is overwritten.
    for (int attempt = 0; attempt < work_file_names; ++attempt)
        std::filesystem::create_directories(tm.folder + "/" + work_file_name("FOO.KPK", attempt));
    kit.script = {send(ok_header(3) + "abc"), hang_up()};
    EXPECT_EQ(run({"pull", "foo"}).file_total, -1);
    // The message gives the name the user expects, not the work name that was tried last.
    EXPECT_EQ(output(), "ERROR: failed to create file foo.kpk\r\n");
    // The count is unchanged: none of the folders was removed and no file was added.
    EXPECT_EQ(tm.host_files().size(), size_t(work_file_names));
}

// All but the last byte, a pause, then the last byte: the body is whole
// only with it.
TEST_F(TransferTest, LastByteAfterAPause) {
    std::string body = package(10000);
    // The closing silence of 60 seconds is far beyond the time limit, so the run succeeds only if
    // it stops at the announced length without waiting for a close.
    kit.script = {send(ok_header(body.size()) + body.substr(0, 9999)), quiet(3),
                  send(body.substr(9999)), quiet(60)};
    transfer_outcome r = run({"pull", "foo"});
    EXPECT_EQ(r.file_total, 10000);
    EXPECT_EQ(r.bsum, bsum_of(body));
    EXPECT_EQ(stored("foo.kpk"), body);
}

// Ctrl-C while the transfer waits on the peer stops it at once, leaving no
// file, with DOS's ^C and no message of the transfer's own.
TEST_F(TransferTest, CtrlCStopsTheTransfer) {
    std::string body = package(10000);
    // The silence after the key is longer than the time limit, so a transfer that missed the break
    // would end with an error message. It is also the one step that must still be in the script
    // afterwards.
    const std::pair<const char*, std::deque<peer_step>> rows[] = {
        {"in the header", {send("HTTP/1.1 200 OK\r\n"), quiet(2), ctrl_c(), quiet(30)}},
        {"in the body",
         {send(ok_header(10000) + body.substr(0, 5000)), quiet(2), ctrl_c(), quiet(30)}},
    };
    for (const auto& [what, script] : rows) {
        transfer_run r;
        r.kit.script = script;
        transfer_outcome outcome = r.run({"pull", "foo"});
        EXPECT_TRUE(outcome.broken_off) << what;
        EXPECT_EQ(outcome.file_total, -1) << what;
        EXPECT_TRUE(r.tm.host_files().empty()) << what;
        EXPECT_TRUE(r.output().ends_with("^C\r\n")) << what << ": " << r.output();
        EXPECT_EQ(r.output().find("ERROR"), std::string::npos) << what << ": " << r.output();
        EXPECT_EQ(r.kit.aborted, 1) << what;
        // Stopped at the break, not at the time limit.
        EXPECT_EQ(r.kit.script.size(), 1u) << what;
    }
}

// Control characters of a server's page other than line ends and tabs do
// not reach the screen as they are.
TEST_F(TransferTest, ServerTextIsEscapedOnTheConsole) {
    using namespace std::string_view_literals;
    // A control character becomes a caret and the character 0x40 away: 0x07 gives G (0x47), 0x7F
    // gives a question mark (0x3F), 0x00 gives @. Tab, CR and LF stay, and so do the bytes 0x9B
    // and 0xA2. The sv suffix keeps the text from ending at its zero byte.
    EXPECT_EQ(shown_escaped("a\x1b[2Jb\tc\r\n\x07\x08\x7f\x00\x9b\xa2"sv),
              "a^[[2Jb\tc\r\n^G^H^?^@\x9b\xa2");
    // The page has neither a length nor chunks, so the orderly hang-up marks its end.
    kit.script = {send("HTTP/1.1 404 Not Found\r\n\r\n<h1>\x1b]0;owned\x07gone\x1b[2J</h1>\r\n"),
                  hang_up()};
    EXPECT_EQ(run({"pull", "foo"}).file_total, 0);
    EXPECT_EQ(output(), "<h1>^[]0;owned^Ggone^[[2J</h1>\r\n");
}

}  // namespace
}  // namespace downloader
