/*
 * Gives the fakes one small set of TCP calls, written once over Winsock and once over POSIX, with
 * the preprocessor keeping one half. A non-blocking client sets its socket up first, connects it
 * itself, asks connect_in_progress straight after the connect, and then uses wait_socket to learn
 * how it ended. No state is shared except the once-only Winsock start.
 */
#include "tests/fakes/socket_shim.h"

#include <cerrno>
#include <mutex>
#include <stdexcept>

namespace carrowen::fakes {

#ifdef _WIN32
void sockets_ready() {
    static std::once_flag started;
    // If the start throws, call_once leaves the flag unset, so the next caller tries again.
    std::call_once(started, [] {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("Winsock did not start");
    });
}

socket_handle open_tcp_socket(int family) {
    sockets_ready();
    return ::socket(family, SOCK_STREAM, IPPROTO_TCP);
}

void close_socket(socket_handle socket) { ::closesocket(socket); }
void shutdown_socket(socket_handle socket) { ::shutdown(socket, SD_BOTH); }

void set_nonblocking(socket_handle socket) {
    u_long on = 1;
    ::ioctlsocket(socket, FIONBIO, &on);
}

// Winsock reports a pending connect as WSAEWOULDBLOCK, where POSIX uses EINPROGRESS.
bool connect_in_progress() { return WSAGetLastError() == WSAEWOULDBLOCK; }

long receive_some(socket_handle socket, char* buffer, std::size_t size) {
    return ::recv(socket, buffer, static_cast<int>(size), 0);
}

long send_some(socket_handle socket, std::string_view bytes) {
    return ::send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
}

bool wait_socket(socket_handle socket, short events, int timeout_ms) {
    WSAPOLLFD entry{socket, events, 0};
    return ::WSAPoll(&entry, 1, timeout_ms) > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
}
#else
void sockets_ready() {}

socket_handle open_tcp_socket(int family) { return ::socket(family, SOCK_STREAM, 0); }
void close_socket(socket_handle socket) { ::close(socket); }
void shutdown_socket(socket_handle socket) { ::shutdown(socket, SHUT_RDWR); }

// The current flags are read first so that setting O_NONBLOCK keeps the others.
void set_nonblocking(socket_handle socket) { ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK); }

bool connect_in_progress() { return errno == EINPROGRESS; }

long receive_some(socket_handle socket, char* buffer, std::size_t size) { return ::recv(socket, buffer, size, 0); }

long send_some(socket_handle socket, std::string_view bytes) {
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool wait_socket(socket_handle socket, short events, int timeout_ms) {
    pollfd entry{socket, events, 0};
    // Hang-up and error count as ready, so the caller's next call reports the failure; a timeout
    // or a failed poll gives false.
    return ::poll(&entry, 1, timeout_ms) > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
}
#endif

}  // namespace carrowen::fakes
