#pragma once
// A listening socket on 127.0.0.1 whose queue of waiting connections is full and never
// drained, so a new connection attempt stays unanswered (the kernel drops its SYN) until
// the client gives up: a server that never answers the connect, without leaving loopback.

#include <vector>

#include "tests/fakes/socket_shim.h"

namespace carrowen::fakes {

class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    int port() const { return port_; }

private:
    socket_handle listen_fd_ = NO_SOCKET;
    int port_ = 0;
    std::vector<socket_handle> fillers_;  // connections that fill the queue
};

}  // namespace carrowen::fakes
