/*
 * Fills the accept queue of a loopback listener that never accepts. The constructor opens
 * non-blocking connections until one stays pending, then keeps them all open, because closing them
 * could free room in the queue. A later client's connect then waits like the last filler.
 */
#include "tests/fakes/stalled_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace carrowen::fakes {
namespace {

// How many connections a backlog of 0 lets in is up to the kernel, so the loop probes up to this
// bound.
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
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("stalled listener: no socket");
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 0) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("stalled listener: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Connect until one attempt stays pending: from then on the queue is full.
    const sockaddr_in target = loopback(port_);
    for (int i = 0; i < MAX_FILLERS; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) break;
        // Stored before the connect, so that each way out of the constructor or destructor closes
        // it.
        fillers_.push_back(fd);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // An immediate success took a place in the queue; go on with the next.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) continue;
        if (errno != EINPROGRESS) continue;
        pollfd waiting{fd, POLLOUT, 0};
        // 0 means the time ran out with the connect still pending. Any other result settles this
        // attempt, and another is made.
        if (::poll(&waiting, 1, SETTLE_MILLISECONDS) == 0) return;
    }
    // A constructor that throws gets no destructor call, so the sockets are closed by hand.
    for (const int fd : fillers_) ::close(fd);
    ::close(listen_fd_);
    throw std::runtime_error("stalled listener: the connection queue never filled");
}

StalledListener::~StalledListener() {
    for (const int fd : fillers_) ::close(fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

}  // namespace carrowen::fakes
