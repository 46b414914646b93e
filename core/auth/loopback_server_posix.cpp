/*
 * Accepts one connection at a time on a loopback port, reads until the request head is complete,
 * passes the parsed request to the handler and sends its answer back. The constructor opens the
 * listening socket, serve_one uses it on the calling thread, and after close serve_one returns
 * false at once. While a head is being read, short waits alternate with looks at the stop request,
 * the size limit and the deadlines.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/cloexec_posix.h"
#include "base/clock.h"
#include "core/auth/loopback_http.h"
#include "core/auth/loopback_server.h"

namespace carrowen::core::auth {
namespace {

using namespace loopback_http;

// Closes the connection on every way out of serve_one, an exception from the handler included.
struct Socket {
    int fd;
    explicit Socket(int f) : fd(f) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

bool wait_readable(int fd, int millis) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, millis);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

void send_all(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the browser went away; nothing more to tell it
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

LoopbackServer::LoopbackServer() {
    listener_ = posix::cloexec_socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw LoopbackServerError(std::string("Cannot open the sign-in listener: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Copied first, because close() may change errno. The explicit close is needed since the
        // destructor does not run when a constructor throws.
        const std::string why = std::strerror(errno);
        close();
        throw LoopbackServerError("Cannot start the sign-in listener: " + why);
    }
    port_ = ntohs(address.sin_port);
}

LoopbackServer::~LoopbackServer() { close(); }

void LoopbackServer::close() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

bool LoopbackServer::serve_one(double wait_seconds, const LoopbackHandler& handler, std::stop_token stop) {
    if (listener_ < 0) return false;
    if (!wait_readable(listener_, wait_millis(wait_seconds))) return false;
    Socket client(posix::cloexec_accept(listener_));
    if (client.fd < 0) return false;

    std::string head;
    char buffer[4096];
    RequestDeadlines deadlines(clock::now());
    while (!head_complete(head)) {
        if (head.size() > MAX_HEAD_BYTES || stop.stop_requested() || deadlines.passed(clock::now())) return false;
        // A wait that runs out is no failure; the loop goes back to the limits above.
        if (!wait_readable(client.fd, deadlines.next_wait_millis(clock::now()))) continue;
        const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        head.append(buffer, static_cast<size_t>(n));
        deadlines.bytes_arrived(clock::now());
    }
    const auto request = parse_request_line(head);
    if (!request) return false;

    // From here the result is true even if the browser has gone, as send_all reports nothing back.
    const std::string out = response_text(handler(*request));
    send_all(client.fd, out);
    ::shutdown(client.fd, SHUT_WR);
    return true;
}

}  // namespace carrowen::core::auth
