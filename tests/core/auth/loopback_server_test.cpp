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

int connect_to(fakes::socket_handle fd, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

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
        if (connect_to(fd, port) != 0) {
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


// A client that sends `request` at once and reads the whole answer, until the server closes.
class WholeClient {
public:
    WholeClient(int port, std::string request)
        : thread_([this, port, request = std::move(request)] { answer_ = exchange(port, request); }) {}
    std::string answer() {
        thread_.join();
        return answer_;
    }

private:
    static std::string exchange(int port, const std::string& request) {
        const fakes::socket_handle fd = fakes::open_tcp_socket();
        std::string answer;
        if (connect_to(fd, port) == 0) {
            for (std::size_t sent = 0; sent < request.size();) {
                const long n = fakes::send_some(fd, std::string_view(request).substr(sent));
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            char buffer[4096];
            long n = 0;
            while ((n = fakes::receive_some(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
        }
        fakes::close_socket(fd);
        return answer;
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

TEST_F(LoopbackServerTest, ALargeAnswerReachesTheBrowserWhole) {
    const std::string body(3 * 1024 * 1024 + 17, 'x');
    WholeClient client(server_.port(), "GET /done HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(server_.serve_one(30, [&](const LoopbackRequest& request) {
        EXPECT_EQ(request.target, "/done");
        return LoopbackResponse{200, "OK", {{"Content-Type", "text/plain"}}, body};
    }));
    const std::string answer = client.answer();
    EXPECT_EQ(answer, loopback_http::response_text({200, "OK", {{"Content-Type", "text/plain"}}, body}));
}

TEST_F(LoopbackServerTest, WhatIsNoRequestIsRefusedAndTheNextOneStillServed) {
    run_clock_fast();
    EXPECT_FALSE(server_.serve_one(0.5, handler_)) << "nobody came";
    {
        // Connected and gone before the server looks.
        const fakes::socket_handle fd = fakes::open_tcp_socket();
        ASSERT_EQ(connect_to(fd, server_.port()), 0);
        fakes::close_socket(fd);
        EXPECT_FALSE(server_.serve_one(30, handler_)) << "closed before a request";
    }
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"not a request line", "HELLO\r\n\r\n"},
        {"a head over its bound", "GET /" + std::string(loopback_http::MAX_HEAD_BYTES + 10, 'a')},
    };
    for (const auto& c : refused) {
        WholeClient client(server_.port(), c.bytes);
        EXPECT_FALSE(server_.serve_one(30, handler_)) << c.name;
        client.answer();
    }
    EXPECT_EQ(served_, 0);
    WholeClient good(server_.port(), "GET /?code=2 HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(server_.serve_one(30, handler_));
    EXPECT_EQ(served_, 1);
    EXPECT_EQ(good.answer().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

// The sign-in code arrives on this port: no other program may take it over meanwhile,
// and once closed it is given back.
TEST_F(LoopbackServerTest, ThePortIsHeldAloneUntilClosed) {
    const auto bind_to = [](int port) {
        const fakes::socket_handle fd = fakes::open_tcp_socket();
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        fakes::close_socket(fd);
        return bound;
    };
    const int port = server_.port();
    EXPECT_FALSE(bind_to(port)) << "another socket took the sign-in port";
    server_.close();
    server_.close();
    EXPECT_FALSE(server_.serve_one(0.1, handler_));
    EXPECT_TRUE(bind_to(port)) << "the port was not given back";
}

}  // namespace
}  // namespace carrowen::core::auth
