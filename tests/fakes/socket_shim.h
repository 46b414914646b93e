#pragma once
// The handful of socket calls the raw test servers and clients make, spelled once for
// POSIX and once for Winsock: handles are not ints there, closing is closesocket, poll is
// WSAPoll, there is no SIGPIPE to suppress, and nothing works before WSAStartup.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <string_view>

namespace carrowen::fakes {

#ifdef _WIN32
using socket_handle = SOCKET;
inline constexpr socket_handle NO_SOCKET = INVALID_SOCKET;
inline constexpr int SHUT_BOTH = SD_BOTH;
#else
using socket_handle = int;
inline constexpr socket_handle NO_SOCKET = -1;
inline constexpr int SHUT_BOTH = SHUT_RDWR;
#endif

// Sockets usable from here on (Winsock started once for the process); harmless elsewhere.
void sockets_ready();

// A TCP socket of the family, or NO_SOCKET.
socket_handle open_tcp_socket(int family = AF_INET);
void close_socket(socket_handle socket);
void shutdown_socket(socket_handle socket);
void set_nonblocking(socket_handle socket);
// The last call failed only because a non-blocking connect is under way.
bool connect_in_progress();

// Up to `size` bytes; <= 0 when the peer closed or the call failed.
long receive_some(socket_handle socket, char* buffer, std::size_t size);
// Some of `bytes`, never raising SIGPIPE; <= 0 on failure.
long send_some(socket_handle socket, std::string_view bytes);

// The socket is ready for `events` (POLLIN/POLLOUT) within `timeout_ms`, or hung up.
bool wait_socket(socket_handle socket, short events, int timeout_ms);

}  // namespace carrowen::fakes
