// The sign-in listener against clients that take their time: a whole request is bounded
// however it trickles in, and a stop is noticed inside a connection.
#include "core/auth/loopback_server.h"


#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/clock.h"
#include "core/auth/loopback_http.h"
#include "tests/fakes/socket_shim.h"

namespace carrowen::core::auth {
namespace {

// A client on its own thread: connects and sends `request` one byte every `seconds` of
// clock time (0: all at once), until done or told to stop.
class SlowClient {
public:
    SlowClient(int port, std::string request, double seconds)
        : thread_([this, port, request = std::move(request), seconds](std::stop_token stop) {
              run(port, request, seconds, stop);
          }) {}
    std::string answer() {
        thread_.request_stop();
        thread_.join();
        return answer_;
    }

private:
    void run(int port, const std::string& request, double seconds, std::stop_token stop) {
        const fakes::socket_handle fd = fakes::open_tcp_socket();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            fakes::close_socket(fd);
            return;
        }
        for (std::size_t i = 0; i < request.size() && !stop.stop_requested(); ++i) {
            if (fakes::send_some(fd, std::string_view(request).substr(i, seconds > 0 ? 1 : request.size())) <= 0) break;
            if (seconds <= 0) break;
            clock::sleep_for(seconds, stop);
        }
        char buffer[4096];
        long n = 0;
        fakes::set_nonblocking(fd);
        while ((n = fakes::receive_some(fd, buffer, sizeof buffer)) > 0) answer_.append(buffer, static_cast<std::size_t>(n));
        fakes::close_socket(fd);
    }

    std::string answer_;
    std::jthread thread_;
};

class LoopbackServerTest : public ::testing::Test {
protected:
    void TearDown() override { clock::set_time_scale(1); }
    // Clients taking their time: 100 times faster, so a 30-second bound takes 0.3 s.
    static void run_clock_fast() { clock::set_time_scale(100); }

    LoopbackServer server_;
    int served_ = 0;
    LoopbackHandler handler_ = [this](const LoopbackRequest&) {
        ++served_;
        return LoopbackResponse{};
    };
};

TEST_F(LoopbackServerTest, AWholeRequestIsServed) {
    SlowClient client(server_.port(), "GET /?code=1 HTTP/1.1\r\nHost: localhost\r\n\r\n", 0);
    EXPECT_TRUE(server_.serve_one(30, handler_));
    EXPECT_EQ(served_, 1);
}

TEST_F(LoopbackServerTest, ARequestTricklingInIsGivenUpAfterItsWholeTime) {
    // One byte every 9 s never trips the 10-second silence; the 30 s for the whole head end it.
    run_clock_fast();
    SlowClient client(server_.port(), "GET /?code=1 HTTP/1.1\r\nHost: localhost\r\n\r\n", 9.0);
    const double started = clock::now();
    EXPECT_FALSE(server_.serve_one(600, handler_));
    EXPECT_EQ(served_, 0);
    EXPECT_LT(clock::now() - started, 60.0) << "bounded by the whole-request time, not by the request's length";
}

TEST_F(LoopbackServerTest, AStopIsNoticedInsideAConnection) {
    // A client that neither falls silent nor finishes: only the stop can end this early.
    std::stop_source stop;
    SlowClient client(server_.port(), "GET /?code=1 HTTP/1.1\r\nHost: localhost\r\n\r\n", 1.0);
    std::jthread stopper([&] {
        clock::sleep_for(0.2, std::stop_token{});
        stop.request_stop();
    });
    const double started = clock::now();
    EXPECT_FALSE(server_.serve_one(600, handler_, stop.get_token()));
    EXPECT_EQ(served_, 0);
    EXPECT_LT(clock::now() - started, loopback_http::REQUEST_READ_SECONDS) << "ended by the stop, not a time-out";
}

}  // namespace
}  // namespace carrowen::core::auth
