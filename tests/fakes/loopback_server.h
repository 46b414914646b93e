#pragma once
// An httplib server on 127.0.0.1 with a kernel-chosen port, serving from named threads
// (handlers may drop their connection, see connection_server.h). The fakes own one each;
// start() returns once the port is bound, stop() (also run by the destructor) closes it
// and joins the threads.

#include <httplib.h>

#include <string>
#include <thread>

#include "tests/fakes/connection_server.h"

namespace carrowen::fakes {

class LoopbackServer {
public:
    explicit LoopbackServer(std::string thread_name);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Routes are registered on this before start().
    httplib::Server& http() { return server_; }

    // Port 0 lets the kernel choose.
    void start(int port = 0);
    void stop();
    bool running() const { return port_ != 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>", no trailing slash.
    std::string base_url() const;

private:
    std::string thread_name_;
    ConnectionServer server_;
    int port_ = 0;
    std::jthread thread_;
};

}  // namespace carrowen::fakes
