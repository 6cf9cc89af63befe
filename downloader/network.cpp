/*
 * Wraps the kit's socket calls for a transfer that polls one connection. The address passes as
 * text from net_resolve to net_connect, and the connection object then carries kit and socket into
 * the later calls. Checking, sending and receiving tick the kit first, so they act on fresh state.
 */
#include "downloader/network.h"

namespace downloader {

namespace {

// How long one idle call may wait for news from the peer.
constexpr std::chrono::milliseconds idle_slice{50};

}  // namespace

int net_init(platform::tcpip_kit& kit) {
    return kit.start() ? 0 : 1;
}

int net_resolve(platform::tcpip_kit& kit, std::string& address_text, std::string_view host,
                int retries) {
    // Address 0 stands for a failed lookup. With retries at 2 the host is looked up at most three
    // times, and address_text keeps its old value if all fail.
    platform::ipv4_address address = kit.resolve(host);
    while (address == 0 && retries-- > 0) address = kit.resolve(host);
    if (address == 0) return -1;
    address_text = platform::ipv4_text(address);
    return 0;
}

std::unique_ptr<net_connection> net_connect(platform::tcpip_kit& kit, std::string_view address_text,
                                            uint16_t port) {
    platform::ipv4_address address = platform::parse_ipv4(address_text);
    if (address == 0) return nullptr;
    auto c = std::unique_ptr<net_connection>(new (std::nothrow) net_connection{kit});
    if (!c) return nullptr;
    c->socket = kit.open(address, port);
    if (c->socket < 0) return nullptr;
    kit.set_receive_buffer(c->socket, c->receive_buffer);
    return c;
}

int net_is_connected(net_connection& c) {
    switch (c.kit.tick(c.socket)) {
        case platform::tcp_state::established:
            return 1;
        case platform::tcp_state::connecting:
            return 0;
        default:
            return -1;
    }
}

int32_t net_send(net_connection& c, std::span<const uint8_t> data) {
    platform::tcp_state state = c.kit.tick(c.socket);
    // A socket still connecting passes this test and reaches the kit's write.
    if (state == platform::tcp_state::closed || state == platform::tcp_state::failed) return -1;
    return c.kit.write(c.socket, data);
}

int32_t net_recv(net_connection& c, std::span<uint8_t> into) {
    platform::tcp_state state = c.kit.tick(c.socket);
    if (state == platform::tcp_state::closed) return net_closed;
    if (state == platform::tcp_state::failed) return net_reset;
    int32_t n = c.kit.read(c.socket, into);
    if (n >= 0) return n;
    // The connection may have ended since the first tick, so a second one tells a reset from an
    // ordinary close.
    return c.kit.tick(c.socket) == platform::tcp_state::failed ? net_reset : net_closed;
}

void net_close(std::unique_ptr<net_connection> c) {
    // The abort comes before the object is freed, because the kit was given the receive buffer
    // inside it.
    if (c) c->kit.abort(c->socket);
}

void net_idle(net_connection& c) {
    c.kit.idle(c.socket, idle_slice);
}

std::string_view net_kit_version(const platform::tcpip_kit& kit) {
    return kit.version();
}

}  // namespace downloader
