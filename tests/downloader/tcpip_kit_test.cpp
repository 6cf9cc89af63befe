/*
 * Runs the kit from make_socket_kit against real TCP sockets on the loopback interface, with both
 * ends in one process. Apart from the refused case, a connection test opens a socket, lets the
 * peer accept it, ticks until the handshake is over, then exchanges bytes or closes, and ends with
 * abort. The kit is polled: tick reports the state and idle passes the time between ticks, so the
 * waiting helpers are bounded loops.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcpip.h"

namespace platform {
namespace {

// A listening socket on a free loopback port, standing in for the peer.
class loopback_peer {
  public:
    // The zeroed sin_port asks the system for a free port; getsockname then tells which one it
    // gave, and port keeps it in host byte order.
    loopback_peer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 4);
        socklen_t size = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~loopback_peer() {
        if (peer_ >= 0) close(peer_);
        close(listener_);
    }
    // The backlog lets the system finish the handshake by itself, so one thread can call open
    // first and accept afterwards.
    int accept_one() { return peer_ = accept(listener_, nullptr, nullptr); }
    // The calling thread is also the one that reads later, so the text must fit into the socket
    // buffers or this send blocks for good.
    void send_all(const std::string& s) {
        ASSERT_EQ(::send(peer_, s.data(), s.size(), 0), ssize_t(s.size()));
    }
    void close_with_reset() {
        // Lingering switched on with a time of 0 makes close send a reset instead of an orderly
        // end.
        linger l{1, 0};
        setsockopt(peer_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(peer_);
        peer_ = -1;
    }
    void close_orderly() {
        close(peer_);
        peer_ = -1;
    }
    int peer() const { return peer_; }
    uint16_t port = 0;

  private:
    int listener_ = -1;
    int peer_ = -1;
};

const ipv4_address loopback = 0x7F000001;

// Ticks (with idle time) until the state leaves `from`; bounded.
tcp_state tick_while(tcpip_kit& kit, int s, tcp_state from) {
    // At most 200 waits of 20 ms, about 4 seconds; if nothing changes, the caller gets the
    // starting state back and its comparison fails.
    tcp_state state = kit.tick(s);
    for (int i = 0; i < 200 && state == from; ++i) {
        kit.idle(s, std::chrono::milliseconds(20));
        state = kit.tick(s);
    }
    return state;
}

// Reads everything until the socket reports closed or failed; bounded.
std::string read_to_end(tcpip_kit& kit, int s, tcp_state& end) {
    std::string got;
    std::vector<uint8_t> buffer(4979);
    for (int i = 0; i < 5000; ++i) {
        // An end state stops the loop without another read, so the text is whole only if tick
        // holds back closed until the received bytes have been read.
        end = kit.tick(s);
        if (end == tcp_state::closed || end == tcp_state::failed) break;
        int32_t n = kit.read(s, buffer);
        if (n > 0)
            got.append(buffer.begin(), buffer.begin() + n);
        else
            kit.idle(s, std::chrono::milliseconds(20));
    }
    return got;
}

TEST(TcpipKit, AddressText) {
    struct row {
        const char* text;
        ipv4_address address;
    };
    const row rows[] = {
        {"127.0.0.1", loopback},
        {"10.1.2.3", 0x0A010203},
        {"255.255.255.255", 0xFFFFFFFF},
        {"0.0.0.0", 0},
        {"1.2.3", 0},
        {"256.1.1.1", 0},
        {"1.2.3.4 ", 0},
        {"", 0},
        {"host", 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(parse_ipv4(r.text), r.address) << r.text;
        // 0 is also the answer for text that is no address, so only nonzero rows are turned back
        // into text.
        if (r.address) {
            EXPECT_EQ(ipv4_text(r.address), r.text);
        }
    }
    auto kit = make_socket_kit();
    EXPECT_EQ(kit->resolve("127.0.0.1"), loopback);
    EXPECT_EQ(kit->resolve("name.that-does-not-resolve.invalid"), 0u);
    EXPECT_EQ(kit->resolve("Repository.INVALID."), 0u);
    EXPECT_EQ(kit->resolve(std::string(300, 'a')), 0u);
    EXPECT_FALSE(kit->version().empty());
}

TEST(TcpipKit, RefusedConnection) {
    auto kit = make_socket_kit();
    ASSERT_TRUE(kit->start());
    uint16_t closed_port;
    {
        // Leaving the block closes the listener, so nothing listens on the port when open runs.
        loopback_peer gone;
        closed_port = gone.port;
    }
    // Refused at once (-1) or by the handshake's outcome.
    int s = kit->open(loopback, closed_port);
    EXPECT_TRUE(s < 0 || tick_while(*kit, s, tcp_state::connecting) == tcp_state::failed);
    kit->abort(s);
}

TEST(TcpipKit, DataBeforeAnOrderlyCloseIsDelivered) {
    auto kit = make_socket_kit();
    loopback_peer peer;
    int s = kit->open(loopback, peer.port);
    ASSERT_GE(s, 0);
    std::vector<uint8_t> receive_buffer(16384);
    kit->set_receive_buffer(s, receive_buffer);
    ASSERT_GE(peer.accept_one(), 0);
    ASSERT_EQ(tick_while(*kit, s, tcp_state::connecting), tcp_state::established);

    std::string sent;
    // Running numbers make the text differ from place to place, so a lost, repeated or swapped
    // piece shows in the comparison.
    for (int i = 0; sent.size() < 200000; ++i) sent += std::to_string(i) + ",";
    peer.send_all(sent);
    peer.close_orderly();
    tcp_state end;
    EXPECT_EQ(read_to_end(*kit, s, end), sent);
    EXPECT_EQ(end, tcp_state::closed);
    std::vector<uint8_t> buffer(10);
    // After the end, read answers -1 and not 0.
    EXPECT_EQ(kit->read(s, buffer), -1);
    kit->abort(s);
}

TEST(TcpipKit, ResetIsAFailure) {
    auto kit = make_socket_kit();
    loopback_peer peer;
    int s = kit->open(loopback, peer.port);
    ASSERT_GE(s, 0);
    ASSERT_GE(peer.accept_one(), 0);
    ASSERT_EQ(tick_while(*kit, s, tcp_state::connecting), tcp_state::established);
    peer.close_with_reset();
    tcp_state end;
    read_to_end(*kit, s, end);
    EXPECT_EQ(end, tcp_state::failed);
    kit->abort(s);
}

TEST(TcpipKit, WriteWaitsForThePeerAndAbortResets) {
    auto kit = make_socket_kit();
    loopback_peer peer;
    int s = kit->open(loopback, peer.port);
    ASSERT_GE(s, 0);
    ASSERT_GE(peer.accept_one(), 0);
    // More than the socket buffers hold: the write must wait for the reader.
    std::vector<uint8_t> data(8 << 20, 'w');
    size_t received = 0;
    // The write needs a reader at the same time, hence the thread. It stops by count, and received
    // is looked at only after join, so it needs no lock.
    std::thread reader([&] {
        std::vector<char> b(65536);
        while (received < data.size()) {
            ssize_t n = recv(peer.peer(), b.data(), b.size(), 0);
            if (n <= 0) break;
            received += size_t(n);
        }
    });
    EXPECT_EQ(kit->write(s, data), int32_t(data.size()));
    reader.join();
    EXPECT_EQ(received, data.size());

    kit->abort(s);
    char c;
    // Everything sent was already received, so an orderly close would make recv return 0; -1 with
    // ECONNRESET proves a reset.
    errno = 0;
    EXPECT_EQ(recv(peer.peer(), &c, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_EQ(kit->tick(s), tcp_state::failed);  // the socket is forgotten
}

}  // namespace
}  // namespace platform
