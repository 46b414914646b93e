/*
 * Learns the local IPv4 address by connecting a UDP socket to an outside address and reading back
 * which local address the system chose. Any step that fails gives the loopback address.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "server_client/ip_address.h"

namespace carrowen::server_client {
namespace {

struct Socket {
    int fd;
    // Closes the descriptor on every way out of the function, including the early returns.
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string local_route_address() {
    Socket sock{::socket(AF_INET, SOCK_DGRAM, 0)};
    if (sock.fd < 0) return "127.0.0.1";
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(80);
    inet_pton(AF_INET, "8.8.8.8", &remote.sin_addr);
    // For a datagram socket this only fixes the peer and picks the route, which is what gives
    // getsockname an address to report.
    if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) return "127.0.0.1";
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return "127.0.0.1";
    std::array<char, INET_ADDRSTRLEN> text{};
    if (!inet_ntop(AF_INET, &local.sin_addr, text.data(), text.size())) return "127.0.0.1";
    return text.data();
}

}  // namespace carrowen::server_client
