#pragma once
// A bare TCP server on 127.0.0.1 for answers no HTTP library will give: a connection
// cut in the middle of a body, a server that accepts and then stays silent. Each
// accepted connection is handed to the test's script on the server thread, one at a
// time; the connection closes when the script returns.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/fakes/socket_shim.h"

namespace carrowen::fakes {

class RawConnection {
public:
    RawConnection(socket_handle fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Reads up to and including the blank line after the request headers ("" when the
    // peer closed first). Bytes after it stay available to read_body().
    std::string read_head();
    // Reads `length` body bytes (fewer if the peer closes).
    std::string read_body(size_t length);
    // False once the peer is gone.
    bool send(std::string_view bytes);
    // Sends `bytes` in pieces of `piece` bytes, `seconds` of clock time apart, until all
    // went out, the peer is gone or the server stops. False when it did not all go out.
    bool drip(std::string_view bytes, size_t piece, double seconds);
    // Stays silent until the server stops.
    void hold_until_stopped();

private:
    bool fill();

    socket_handle fd_;
    const std::atomic<bool>& stopping_;
    std::string buffered_;
};

class RawServer {
public:
    using Script = std::function<void(RawConnection&)>;
    explicit RawServer(Script script);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    void start();
    void stop();
    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

private:
    void serve();

    Script script_;
    socket_handle listen_fd_ = NO_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::jthread thread_;
};

}  // namespace carrowen::fakes
