/*
 * Learns the local IPv4 address on Windows by connecting a UDP socket to an outside address and
 * reading back the local end. Winsock is started for the length of the call, and a failing step
 * gives the loopback address.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>

#include "server_client/ip_address.h"

namespace carrowen::server_client {
namespace {

struct WinsockSession {
    bool ready;
    WinsockSession() {
        WSADATA data;
        ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession() {
        // Only a WSAStartup that succeeded may be paired with a cleanup.
        if (ready) WSACleanup();
    }
};

struct Socket {
    SOCKET handle;
    ~Socket() {
        if (handle != INVALID_SOCKET) closesocket(handle);
    }
};

}  // namespace

std::string local_route_address() {
    // Declared before the socket and so destroyed after it: the socket is closed while Winsock is
    // still running.
    WinsockSession winsock;
    if (!winsock.ready) return "127.0.0.1";
    Socket sock{::socket(AF_INET, SOCK_DGRAM, 0)};
    if (sock.handle == INVALID_SOCKET) return "127.0.0.1";
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(80);
    inet_pton(AF_INET, "8.8.8.8", &remote.sin_addr);
    if (::connect(sock.handle, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) return "127.0.0.1";
    sockaddr_in local{};
    int length = sizeof local;
    if (::getsockname(sock.handle, reinterpret_cast<sockaddr*>(&local), &length) != 0) return "127.0.0.1";
    std::array<char, INET_ADDRSTRLEN> text{};
    if (!inet_ntop(AF_INET, &local.sin_addr, text.data(), text.size())) return "127.0.0.1";
    return text.data();
}

}  // namespace carrowen::server_client
