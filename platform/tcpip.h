// The TCP/IP kit: what a DOS network program gets from its TCP/IP stack,
// here over the host's BSD sockets. IPv4 name resolution, active TCP opens
// that do not block, a per-socket tick that does the protocol work and
// reports the socket's state, a blocking write, a read that never blocks,
// abort with a reset, the socket's receive buffer, and the kit's version.
//
// The kit is an interface so that a program's transfer logic can be run
// against a scripted peer; make_socket_kit gives the real one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// An IPv4 address in host byte order; 0 stands for "no address".
using ipv4_address = uint32_t;

// Dotted-decimal text of an address.
std::string ipv4_text(ipv4_address address);
// The address of a dotted-decimal text; 0 when the text is not one.
ipv4_address parse_ipv4(std::string_view text);

enum class tcp_state : uint8_t {
    connecting,   // handshake under way
    established,  // open, or closed by the peer with received data still unread
    closed,       // closed by the peer and every received byte read
    failed,       // refused, reset or abandoned
};

class tcpip_kit {
  public:
    virtual ~tcpip_kit() = default;

    // Starts the stack; false when it cannot run.
    virtual bool start() = 0;
    // One attempt at the IPv4 address of `host`; dotted text is its own
    // address. 0 when the name does not resolve.
    virtual ipv4_address resolve(std::string_view host) = 0;
    // Opens an active connection from a port the kit chooses; the handshake
    // goes on in the ticks. Returns the socket number, or -1 when the kit
    // refuses at once.
    virtual int open(ipv4_address address, uint16_t port) = 0;
    // One pass of protocol work for the socket, and its state after it.
    virtual tcp_state tick(int socket) = 0;
    // Queues all of `data`, waiting as long as the peer takes it in. Returns
    // the bytes queued (fewer when the connection failed or the peer stopped
    // taking data), -1 when the socket is closed or failed.
    virtual int32_t write(int socket, std::span<const uint8_t> data) = 0;
    // Copies received bytes, at most `into.size()`; 0 when none are waiting,
    // -1 once the peer's close has been read to its end or the connection
    // failed (the next tick tells which).
    virtual int32_t read(int socket, std::span<uint8_t> into) = 0;
    // Ends the connection with a reset and forgets the socket.
    virtual void abort(int socket) = 0;
    // Received bytes wait in `buffer` from now on (it must outlive the
    // socket); without one the kit keeps a small buffer of its own.
    virtual void set_receive_buffer(int socket, std::span<uint8_t> buffer) = 0;
    // Idle time while a program polls the socket: returns when it has news
    // (data, the handshake's outcome, a close) or after `longest`.
    virtual void idle(int socket, std::chrono::milliseconds longest) = 0;
    virtual std::string_view version() const = 0;
};

// The kit over the host's sockets. Like a stack with its own timer, it
// abandons a handshake or a write that makes no progress for half a
// minute of host time, whatever the DOS clock says.
std::unique_ptr<tcpip_kit> make_socket_kit();

}  // namespace platform
