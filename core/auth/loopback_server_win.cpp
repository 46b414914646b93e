// Windows sockets version of the sign-in listener (same behaviour as the POSIX one).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "base/clock.h"
#include "core/auth/loopback_http.h"
#include "core/auth/loopback_server.h"

namespace carrowen::core::auth {
namespace {

using namespace loopback_http;

// Winsock is started once for the process and never stopped (other code may use it).
void ensure_winsock() {
    // The lambda runs on the first call and its result is kept, so a failed start is not tried
    // again: each later call throws too.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw LoopbackServerError("Cannot start the sign-in listener: Windows sockets unavailable");
}

// Owns an accepted connection, so every early return in serve_one closes it. Not copyable, because
// a second close could hit a handle Windows has since given out again.
struct Socket {
    SOCKET fd;
    explicit Socket(SOCKET f) : fd(f) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd != INVALID_SOCKET) closesocket(fd);
    }
};

// False on timeout (0) and on a failed poll (negative) alike. True can also mean a hang-up or an
// error, which the following recv then reports.
bool wait_readable(SOCKET fd, int millis) {
    WSAPOLLFD p{};
    p.fd = fd;
    p.events = POLLRDNORM;
    return WSAPoll(&p, 1, millis) > 0;
}

std::string error_text() { return "Windows socket error " + std::to_string(WSAGetLastError()); }

}  // namespace

LoopbackServer::LoopbackServer() {
    ensure_winsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw LoopbackServerError("Cannot open the sign-in listener: " + error_text());
    listener_ = static_cast<int>(s);
    // Windows lets another socket bind a port in use when it asks with SO_REUSEADDR, and
    // the sign-in code could then reach that program: the port is taken exclusively.
    const BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // The port was left at 0, so bind lets Windows choose a free one; getsockname then writes the
    // chosen port back into `address`.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 8) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Read before close(), which may change the last socket error. close() is needed here
        // because a constructor that throws gets no destructor call.
        const std::string why = error_text();
        close();
        throw LoopbackServerError("Cannot start the sign-in listener: " + why);
    }
    port_ = ntohs(address.sin_port);
}

LoopbackServer::~LoopbackServer() { close(); }

void LoopbackServer::close() {
    if (listener_ >= 0) closesocket(static_cast<SOCKET>(listener_));
    listener_ = -1;
}

// True once a request was parsed and the handler ran, even if sending the answer broke off. False
// covers a closed listener, a timeout, a stop and a broken or unreadable request; the caller
// simply calls again.
bool LoopbackServer::serve_one(double wait_seconds, const LoopbackHandler& handler, std::stop_token stop) {
    if (listener_ < 0) return false;
    const auto listener = static_cast<SOCKET>(listener_);
    if (!wait_readable(listener, wait_millis(wait_seconds))) return false;
    Socket client(::accept(listener, nullptr, nullptr));
    if (client.fd == INVALID_SOCKET) return false;

    std::string head;
    char buffer[4096];
    RequestDeadlines deadlines(clock::now());
    while (!head_complete(head)) {
        if (head.size() > MAX_HEAD_BYTES || stop.stop_requested() || deadlines.passed(clock::now())) return false;
        // A wait that runs out goes back to the loop's top, where stop and the deadlines are
        // tested.
        if (!wait_readable(client.fd, deadlines.next_wait_millis(clock::now()))) continue;
        const int n = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        head.append(buffer, static_cast<size_t>(n));
        deadlines.bytes_arrived(clock::now());
    }
    const auto request = parse_request_line(head);
    if (!request) return false;

    // The handler runs to its end on this thread before a byte is sent, so the browser waits for
    // its result.
    const std::string out = response_text(handler(*request));
    size_t sent = 0;
    while (sent < out.size()) {
        // send may take only part of the text, so each round continues after the bytes already
        // taken.
        const int n = ::send(client.fd, out.data() + sent, static_cast<int>(out.size() - sent), 0);
        if (n <= 0) break;  // the browser went away; nothing more to tell it
        sent += static_cast<size_t>(n);
    }
    ::shutdown(client.fd, SD_SEND);
    return true;
}

}  // namespace carrowen::core::auth
