/*
 * Runs outgoing TCP connections and IPv4 name lookups on the host's nonblocking sockets. Each
 * connection is a record in a table whose index is the socket number handed to the caller. No
 * thread works behind the calls: the handshake advances only inside a tick or a write, and a close
 * or reset by the peer is noticed only when a read or write meets it. Received bytes pass through
 * the record's buffer for small reads and around it for large ones. A record leaves the connecting
 * state once and never returns to it.
 */
#include "platform/tcpip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

using steady = std::chrono::steady_clock;

constexpr auto handshake_limit = std::chrono::seconds(30);
// Counted from the last byte the host took, so a long write that keeps moving may last far longer.
constexpr auto write_stall_limit = std::chrono::seconds(30);
constexpr size_t own_buffer_size = 2048;
constexpr size_t longest_host_name = 253;

// The record does not close its descriptor when destroyed; whoever drops it must call close first.
struct socket_record {
    int fd = -1;
    tcp_state state = tcp_state::connecting;
    steady::time_point opened;
    std::vector<uint8_t> own_buffer;
    // Views either own_buffer or memory the caller supplied, and is never empty once the socket is
    // open.
    std::span<uint8_t> buffer;  // received bytes wait in [begin, end)
    size_t begin = 0, end = 0;
    bool peer_closed = false;

    size_t waiting() const { return end - begin; }
};

// Names under the reserved top-level domain "invalid" never resolve; they
// are answered at once, without asking a name server (RFC 6761).
bool is_reserved_invalid(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    constexpr std::string_view tld = "invalid";
    if (host.size() < tld.size()) return false;
    std::string_view tail = host.substr(host.size() - tld.size());
    // Setting bit 0x20 lowers an ASCII capital: 'I' is 0x49 and becomes 0x69, 'i'.
    for (size_t i = 0; i < tld.size(); ++i)
        if ((tail[i] | 0x20) != tld[i]) return false;
    // The match must start at a label: in "a.invalid" (9 characters) index 1 is a dot, while in
    // "myinvalid" it is 'y', an ordinary name.
    return host.size() == tld.size() || host[host.size() - tld.size() - 1] == '.';
}

// An interrupted call counts as "nothing yet" too, so a signal never fails a connection.
bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

class socket_kit : public tcpip_kit {
  public:
    ~socket_kit() override {
        for (auto& s : sockets_)
            if (s) close(s->fd);
    }

    bool start() override {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        close(fd);
        return true;
    }

    ipv4_address resolve(std::string_view host) override {
        if (ipv4_address literal = parse_ipv4(host)) return literal;
        // A NUL inside the name would cut it short at c_str(), and a different host would be
        // looked up.
        if (host.empty() || host.size() > longest_host_name ||
            host.find('\0') != std::string_view::npos || is_reserved_invalid(host))
            return 0;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        std::string name(host);
        // This call blocks until the resolver answers or gives up.
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
        ipv4_address address = 0;
        for (addrinfo* a = found; a && !address; a = a->ai_next)
            if (a->ai_family == AF_INET)
                address = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        freeaddrinfo(found);
        return address;
    }

    int open(ipv4_address address, uint16_t port) override {
        if (address == 0) return -1;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(address);
        auto record = std::make_unique<socket_record>();
        record->fd = fd;
        record->opened = steady::now();
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            record->state = tcp_state::established;
        } else if (errno == EINPROGRESS) {
            record->state = tcp_state::connecting;
        } else if (errno == ECONNREFUSED) {
            // Refused at once on a local address: the ticks report it.
            record->state = tcp_state::failed;
        } else {
            close(fd);
            return -1;
        }
        record->own_buffer.resize(own_buffer_size);
        // Taken after the resize, which may move the storage. Moving the unique_ptr into the table
        // later leaves the record, and so this view, in place.
        record->buffer = record->own_buffer;
        // The lowest free slot is used again, so a number kept after its abort may come to mean a
        // new connection.
        for (size_t i = 0; i < sockets_.size(); ++i) {
            if (!sockets_[i]) {
                sockets_[i] = std::move(record);
                return int(i);
            }
        }
        sockets_.push_back(std::move(record));
        return int(sockets_.size() - 1);
    }

    tcp_state tick(int socket) override {
        socket_record* s = find(socket);
        if (!s) return tcp_state::failed;
        if (s->state == tcp_state::connecting) finish_handshake(*s);
        // Data is taken from the host in the reads, so that a large read
        // can go straight into the program's memory; a tick only finds out
        // whether a close that a read met has been read to its end.
        if (s->state == tcp_state::established && s->peer_closed && s->waiting() == 0)
            s->state = tcp_state::closed;
        return s->state;
    }

    int32_t write(int socket, std::span<const uint8_t> data) override {
        socket_record* s = find(socket);
        if (!s || s->state == tcp_state::closed || s->state == tcp_state::failed) return -1;
        size_t sent = 0;
        auto progress = steady::now();
        while (sent < data.size()) {
            if (s->state == tcp_state::connecting) {
                finish_handshake(*s);
                if (s->state == tcp_state::failed) break;
                if (s->state == tcp_state::connecting) {
                    // Short waits bring the loop back to check its time limits even when the host
                    // reports nothing.
                    wait_for(*s, POLLOUT, std::chrono::milliseconds(100));
                    continue;
                }
            }
            // MSG_NOSIGNAL turns a write to a broken connection into an error return; otherwise
            // SIGPIPE could end the process.
            ssize_t n =
                send(s->fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += size_t(n);
                progress = steady::now();
                continue;
            }
            if (n < 0 && !would_block(errno)) {
                s->state = tcp_state::failed;
                break;
            }
            // A stall leaves the state established: the caller sees a short count and may write
            // again.
            if (steady::now() - progress > write_stall_limit) break;
            wait_for(*s, POLLOUT, std::chrono::milliseconds(100));
        }
        // After a failure this still reports what the host took, possibly 0; the next write
        // returns -1.
        return int32_t(sent);
    }

    int32_t read(int socket, std::span<uint8_t> into) override {
        socket_record* s = find(socket);
        if (!s) return -1;
        // Buffered bytes are served before the state is looked at, so data received ahead of a
        // failure can still be read.
        if (s->waiting() == 0) {
            if (s->state == tcp_state::connecting) return 0;
            if (s->state != tcp_state::established || s->peer_closed) return -1;
            // A read at least as large as the buffer needs no buffer: the
            // bytes go from the host straight to the program, in pieces as
            // large as it asks for.
            if (into.size() >= s->buffer.size()) return receive(*s, into);
            int32_t n = receive(*s, s->buffer);
            if (n <= 0) return n;
            // begin is already 0 here, because both offsets return to 0 whenever the buffer runs
            // empty.
            s->end = size_t(n);
        }
        // With 1500 bytes waiting, a read of 1000 leaves begin at 1000 and end at 1500; the next
        // takes the other 500 without asking the host.
        size_t n = std::min(into.size(), s->waiting());
        std::memcpy(into.data(), s->buffer.data() + s->begin, n);
        s->begin += n;
        if (s->begin == s->end) s->begin = s->end = 0;
        return int32_t(n);
    }

    void abort(int socket) override {
        socket_record* s = find(socket);
        if (!s) return;
        // A zero linger time makes the close send a reset.
        linger reset{1, 0};
        setsockopt(s->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(s->fd);
        // The slot is emptied, not erased, so the other sockets keep their numbers.
        sockets_[size_t(socket)].reset();
    }

    void set_receive_buffer(int socket, std::span<uint8_t> buffer) override {
        socket_record* s = find(socket);
        if (!s || buffer.empty()) return;
        size_t n = std::min(buffer.size(), s->waiting());
        // The new memory may overlap the old, hence memmove.
        std::memmove(buffer.data(), s->buffer.data() + s->begin, n);
        s->buffer = buffer;
        s->begin = 0;
        s->end = n;
        // Must follow the move, since the waiting bytes may have been lying in own_buffer.
        s->own_buffer = {};
    }

    // Returns at once when unread data, a close or a failure is already known. It changes no
    // state; the caller learns the outcome from the next tick or read.
    void idle(int socket, std::chrono::milliseconds longest) override {
        socket_record* s = find(socket);
        if (!s) return;
        if (s->state == tcp_state::connecting)
            wait_for(*s, POLLOUT, longest);
        else if (s->state == tcp_state::established && s->waiting() == 0 && !s->peer_closed)
            wait_for(*s, POLLIN, longest);
    }

    std::string_view version() const override { return "Brannix TCP/IP kit 1.0 (host sockets)"; }

  private:
    // Gives null for a number out of range and for an aborted slot; the public methods turn that
    // into their own failure result or do nothing.
    socket_record* find(int socket) {
        if (socket < 0 || size_t(socket) >= sockets_.size()) return nullptr;
        return sockets_[size_t(socket)].get();
    }

    static void wait_for(socket_record& s, short events, std::chrono::milliseconds longest) {
        pollfd p{s.fd, events, 0};
        // Clamped at 0 because poll takes a negative timeout as "wait for ever".
        poll(&p, 1, int(std::max<int64_t>(0, longest.count())));
    }

    static void finish_handshake(socket_record& s) {
        // A nonblocking connect turns writable when it ends, well or badly; SO_ERROR then tells
        // which, 0 meaning connected.
        pollfd p{s.fd, POLLOUT, 0};
        if (poll(&p, 1, 0) > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            s.state = error == 0 ? tcp_state::established : tcp_state::failed;
        } else if (steady::now() - s.opened > handshake_limit) {
            s.state = tcp_state::failed;
        }
    }

    // One host read into `into`: the bytes read, 0 when none are waiting,
    // -1 when the peer has closed or the connection failed.
    static int32_t receive(socket_record& s, std::span<uint8_t> into) {
        // `into` must not be empty: a zero-length recv returns 0, which would be taken for the
        // peer's close.
        ssize_t n = recv(s.fd, into.data(), into.size(), MSG_DONTWAIT);
        if (n > 0) return int32_t(n);
        if (n == 0) {
            s.peer_closed = true;
            // read comes here only with nothing buffered, so at the end of the stream every byte
            // has been handed out and the state can be closed at once.
            s.state = tcp_state::closed;
            return -1;
        }
        if (would_block(errno)) return 0;
        s.state = tcp_state::failed;
        return -1;
    }

    std::vector<std::unique_ptr<socket_record>> sockets_;
};

}  // namespace

std::string ipv4_text(ipv4_address address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

ipv4_address parse_ipv4(std::string_view text) {
    if (text.empty() || text.size() > 15) return 0;
    std::string copy(text);
    in_addr parsed{};
    if (inet_pton(AF_INET, copy.c_str(), &parsed) != 1) return 0;
    return ntohl(parsed.s_addr);
}

std::unique_ptr<tcpip_kit> make_socket_kit() {
    return std::make_unique<socket_kit>();
}

}  // namespace platform
