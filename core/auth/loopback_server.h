#pragma once
// A minimal HTTP/1.1 server on the IPv4 loopback interface for the sign-in redirect:
// single-threaded, one request at a time on the caller's thread, each connection closed
// after its answer. Nothing outside this computer can reach it.

#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace carrowen::core::auth {

class LoopbackServerError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "LoopbackServerError"; }
};

struct LoopbackRequest {
    std::string method;
    std::string target;  // path and query as the request line had them
};

struct LoopbackResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

using LoopbackHandler = std::function<LoopbackResponse(const LoopbackRequest&)>;

class LoopbackServer {
public:
    // Listens on 127.0.0.1 with a port the system picks. Throws LoopbackServerError.
    LoopbackServer();
    ~LoopbackServer();  // releases the port
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }

    // Waits up to `wait_seconds` of clock time for one connection, reads its request,
    // answers it with `handler` and closes it. False when nobody came in time, when the
    // connection broke, fell silent for REQUEST_READ_SECONDS or took longer than
    // REQUEST_TOTAL_SECONDS before a whole request head arrived, or when `stop` was
    // requested meanwhile (noticed within a tenth of a second).
    bool serve_one(double wait_seconds, const LoopbackHandler& handler, std::stop_token stop = {});

    // Releases the port now (the destructor does it too).
    void close();

private:
    int listener_ = -1;
    int port_ = 0;
};

}  // namespace carrowen::core::auth
