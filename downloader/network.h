// The downloader's thin layer over the TCP/IP kit: the transfer deals only
// with a connection object and these eight operations, and never with the
// kit's sockets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/tcpip.h"

namespace downloader {

// Receive buffer handed to the kit for each connection.
inline constexpr size_t connection_receive_buffer = 16384;
// Address text buffer, NUL included.
inline constexpr size_t address_text_capacity = 64;

struct net_connection {
    platform::tcpip_kit& kit;
    int socket = -1;
    std::array<uint8_t, connection_receive_buffer> receive_buffer{};
};

// Results of net_recv besides the byte count.
inline constexpr int32_t net_closed = -1;  // the peer closed, all data read
inline constexpr int32_t net_reset = -2;   // the connection failed or was reset

// 0 on success, non-zero when the stack cannot start.
int net_init(platform::tcpip_kit& kit);
// Resolves `host` with `retries` further attempts after the first; writes
// the dotted-decimal address into `address_text`. 0 or -1.
int net_resolve(platform::tcpip_kit& kit, std::string& address_text, std::string_view host,
                int retries);
// A connection whose handshake goes on in the background, or nullptr.
std::unique_ptr<net_connection> net_connect(platform::tcpip_kit& kit, std::string_view address_text,
                                            uint16_t port);
// 1 established, 0 still connecting, -1 closed or refused.
int net_is_connected(net_connection& c);
// Bytes the kit took, -1 when the connection is closed.
int32_t net_send(net_connection& c, std::span<const uint8_t> data);
// Bytes copied (0 when none are waiting), net_closed or net_reset.
int32_t net_recv(net_connection& c, std::span<uint8_t> into);
// Aborts the connection; nothing for nullptr.
void net_close(std::unique_ptr<net_connection> c);
// Idle time while polling: returns early when the connection has news.
void net_idle(net_connection& c);
std::string_view net_kit_version(const platform::tcpip_kit& kit);

}  // namespace downloader
