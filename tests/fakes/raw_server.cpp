/*
 * Serves connections over plain sockets, cutting each wait for input into short polls so that a
 * stop is noticed. RawServer owns the stop flag and lends it to each RawConnection by reference,
 * so the server must outlive its connections. Received bytes collect in one buffer: fill() appends
 * to it, while read_head() and read_body() take from its front.
 */
#include "tests/fakes/raw_server.h"


#include <algorithm>
#include <stdexcept>

#include "base/clock.h"
#include "base/named_thread.h"

namespace carrowen::fakes {
namespace {

constexpr int POLL_SLICE_MS = 20;  // how soon a blocked server notices stop()

bool readable(socket_handle fd) { return wait_socket(fd, POLLIN, POLL_SLICE_MS); }

}  // namespace

RawConnection::~RawConnection() { close_socket(fd_); }

// True only when bytes were added; a closed peer, a receive error and a stop all give false.
bool RawConnection::fill() {
    while (!stopping_) {
        if (!readable(fd_)) continue;
        char chunk[4096];
        const long got = receive_some(fd_, chunk, sizeof chunk);
        if (got <= 0) return false;
        buffered_.append(chunk, static_cast<size_t>(got));
        return true;
    }
    return false;
}

std::string RawConnection::read_head() {
    for (;;) {
        // Searching the whole buffer finds the blank line even when it arrived split over two
        // receives.
        if (const auto end = buffered_.find("\r\n\r\n"); end != std::string::npos) {
            std::string head = buffered_.substr(0, end + 4);
            buffered_.erase(0, end + 4);
            return head;
        }
        if (!fill()) return {};
    }
}

std::string RawConnection::read_body(size_t length) {
    while (buffered_.size() < length && fill()) {
    }
    // Bytes beyond `length` stay buffered for the next read.
    std::string body = buffered_.substr(0, length);
    buffered_.erase(0, body.size());
    return body;
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // One call may take only part of the bytes, hence the loop.
        const long sent = send_some(fd_, bytes);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool RawConnection::drip(std::string_view bytes, size_t piece, double seconds) {
    while (!bytes.empty()) {
        if (stopping_ || !send(bytes.substr(0, piece))) return false;
        // The last piece may be shorter. Ten bytes in pieces of 4 go out as 4, 4 and 2, with two
        // pauses and none after the end.
        bytes.remove_prefix(std::min(piece, bytes.size()));
        if (!bytes.empty() && !clock::sleep_for(seconds, [this] { return stopping_.load(); })) return false;
    }
    return true;
}

void RawConnection::hold_until_stopped() {
    clock::sleep_for(1e9, [this] { return stopping_.load(); });
}

RawServer::RawServer(Script script) : script_(std::move(script)) {}

RawServer::~RawServer() { stop(); }

void RawServer::start() {
    listen_fd_ = open_tcp_socket();
    if (listen_fd_ == NO_SOCKET) throw std::runtime_error("raw server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close_socket(listen_fd_);
        listen_fd_ = NO_SOCKET;
        throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
    }
    // The socket already listens here, so clients can connect before the thread first accepts.
    port_ = ntohs(address.sin_port);
    thread_ = start_named_thread("raw-server", [this](std::stop_token) { serve(); });
}

void RawServer::serve() {
    while (!stopping_) {
        if (!readable(listen_fd_)) continue;
        const socket_handle fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd == NO_SOCKET) continue;
        ++connections_;
        // Destroyed at the end of each round, which closes the socket once the script is done.
        RawConnection connection(fd, stopping_);
        script_(connection);
    }
}

void RawServer::stop() {
    stopping_ = true;
    // Joining waits for a running script to return, and must come before the close because serve()
    // still uses the listening socket.
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ != NO_SOCKET) close_socket(listen_fd_);
    listen_fd_ = NO_SOCKET;
}

}  // namespace carrowen::fakes
