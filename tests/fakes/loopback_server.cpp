#include "tests/fakes/loopback_server.h"

#include <stdexcept>

#include "base/clock.h"
#include "base/named_thread.h"

namespace carrowen::fakes {

LoopbackServer::LoopbackServer(std::string thread_name)
    : thread_name_(std::move(thread_name)), server_(thread_name_) {
    // Clients under test keep connections open; the default of 5 requests per
    // connection would hide (or fake) connection reuse.
    server_.set_keep_alive_max_count(1000);
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start(int port) {
    if (running()) return;
    if (port == 0) {
        port_ = server_.bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_.bind_to_port("127.0.0.1", port) ? port : 0;
    }
    if (port_ <= 0) {
        port_ = 0;
        throw std::runtime_error("fake server could not bind 127.0.0.1" +
                                 (port == 0 ? std::string() : ":" + std::to_string(port)));
    }
    thread_ = start_named_thread(thread_name_, [this](std::stop_token) { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!server_.is_running()) clock::sleep_for(0.001);
}

void LoopbackServer::stop() {
    if (!running()) return;
    server_.stop();
    if (thread_.joinable()) thread_.join();
    port_ = 0;
}

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace carrowen::fakes
