/*
 * Builds a loopback port that leaves new connects hanging. The constructor listens with the
 * smallest backlog and then opens client sockets to its own port until one stays pending, holding
 * them all so the queue stays full. The destructor closes them and the listener, which ends the
 * stall.
 */
#include "tests/fakes/stalled_listener.h"


#include <stdexcept>

#include "tests/fakes/socket_shim.h"

namespace carrowen::fakes {
namespace {

constexpr int MAX_FILLERS = 16;
constexpr int SETTLE_MILLISECONDS = 200;  // a connect still pending after this is not answered

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

StalledListener::StalledListener() {
    listen_fd_ = open_tcp_socket();
    if (listen_fd_ == NO_SOCKET) throw std::runtime_error("stalled listener: no socket");
    // Port 0 lets the kernel pick a free one; getsockname below writes it back into address.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 0) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A constructor that throws runs no destructor, so it must close the socket itself.
        close_socket(listen_fd_);
        throw std::runtime_error("stalled listener: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Connect until one attempt stays pending: from then on the queue is full.
    const sockaddr_in target = loopback(port_);
    for (int i = 0; i < MAX_FILLERS; ++i) {
        const socket_handle fd = open_tcp_socket();
        if (fd == NO_SOCKET) break;
        // Kept before connecting, so both the cleanup below and the destructor close it.
        fillers_.push_back(fd);
        set_nonblocking(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) continue;
        if (!connect_in_progress()) continue;
        // Not ready after 200 ms means the connect is unanswered and the queue is full, which is
        // the constructor's successful end. A ready socket has connected or failed, so another is
        // tried.
        if (!wait_socket(fd, POLLOUT, SETTLE_MILLISECONDS)) return;
    }
    for (const socket_handle fd : fillers_) close_socket(fd);
    close_socket(listen_fd_);
    throw std::runtime_error("stalled listener: the connection queue never filled");
}

StalledListener::~StalledListener() {
    for (const socket_handle fd : fillers_) close_socket(fd);
    if (listen_fd_ != NO_SOCKET) close_socket(listen_fd_);
}

}  // namespace carrowen::fakes
