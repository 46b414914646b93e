// Stopping a request from another thread, at every stage it can wait in. Each request
// here would otherwise wait a minute and then fail with a TransportError, so a stop that
// does not reach it fails the test instead of passing late.

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <future>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/named_thread.h"
#include "core/http/http_client.h"
#include "tests/fakes/loopback_server.h"
#include "tests/fakes/raw_server.h"
#include "tests/fakes/stalled_listener.h"

namespace carrowen::core::http {
namespace {

using fakes::RawConnection;
using fakes::RawServer;

constexpr std::chrono::seconds LONG_WAIT{60};

Request patient_request(const std::string& url, std::stop_token stop) {
    Request request;
    request.url = url;
    request.connect_timeout = LONG_WAIT;
    request.read_timeout = LONG_WAIT;
    request.stop = std::move(stop);
    return request;
}

// Runs `request` on a worker thread, stops it once `ready` is set, and returns what
// perform() threw (null when it returned).
std::exception_ptr stop_when_ready(HttpSession& session, const Request& request, std::future<void> ready,
                                   std::stop_source& stop) {
    std::exception_ptr thrown;
    {
        auto worker = start_named_thread("request-under-test", [&](std::stop_token) {
            try {
                session.perform(request);
            } catch (...) {
                thrown = std::current_exception();
            }
        });
        ready.wait();
        stop.request_stop();
    }
    return thrown;
}

void expect_cancelled(const std::exception_ptr& thrown) {
    ASSERT_TRUE(thrown) << "the request ended without an error";
    try {
        std::rethrow_exception(thrown);
    } catch (const RequestCancelled& e) {
        EXPECT_STREQ(e.kind(), "RequestCancelled");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "expected RequestCancelled, got: " << e.what();
    }
}

// A session that lost a request to a stop serves the next one normally.
void expect_usable(HttpSession& session) {
    fakes::LoopbackServer server("after-cancel");
    server.http().Get("/after", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.start();
    Request request;
    request.url = server.base_url() + "/after";
    const HttpResponse response = session.perform(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "ok");
}

TEST(RequestCancelTest, AStopBeforeTheRequestThrowsWithoutConnecting) {
    RawServer server([](RawConnection& connection) {
        connection.read_head();
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    server.start();
    std::stop_source stop;
    stop.request_stop();
    HttpSession session;
    EXPECT_THROW(session.perform(patient_request(server.base_url() + "/x", stop.get_token())), RequestCancelled);
    server.stop();
    EXPECT_EQ(server.connections(), 0);
}

TEST(RequestCancelTest, AStopEndsARequestWhileItConnects) {
    fakes::StalledListener listener;
    std::stop_source stop;
    std::promise<void> ready;
    HttpSession session;
    const Request request = patient_request("http://127.0.0.1:" + std::to_string(listener.port()) + "/", stop.get_token());
    // Nothing tells when the connect has begun; a moment on the clock lets it start.
    auto later = start_named_thread("stop-later", [&](std::stop_token) {
        clock::sleep_for(0.3, std::stop_token{});
        ready.set_value();
    });
    expect_cancelled(stop_when_ready(session, request, ready.get_future(), stop));
    expect_usable(session);
}

TEST(RequestCancelTest, AStopEndsARequestWhileTheServerHoldsTheAnswer) {
    std::promise<void> ready;
    RawServer server([&](RawConnection& connection) {
        connection.read_head();
        ready.set_value();
        connection.hold_until_stopped();
    });
    server.start();
    std::stop_source stop;
    HttpSession session;
    expect_cancelled(
        stop_when_ready(session, patient_request(server.base_url() + "/held", stop.get_token()), ready.get_future(), stop));
    expect_usable(session);
}

TEST(RequestCancelTest, AStopEndsARequestWhileTheBodyStreams) {
    RawServer server([](RawConnection& connection) {
        connection.read_head();
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n" + std::string(4096, 'x'));
        connection.hold_until_stopped();
    });
    server.start();
    std::stop_source stop;
    std::promise<void> ready;
    bool signalled = false;
    Request request = patient_request(server.base_url() + "/stream", stop.get_token());
    request.on_body = [&](const HttpResponse&, std::string_view) {
        if (!std::exchange(signalled, true)) ready.set_value();
        return true;
    };
    HttpSession session;
    expect_cancelled(stop_when_ready(session, request, ready.get_future(), stop));
    expect_usable(session);
}

TEST(RequestCancelTest, AStopEndsARequestWhileItSendsABigBody) {
    // The server never reads the body, so the client soon waits for room to send.
    RawServer server([](RawConnection& connection) {
        connection.read_head();
        connection.hold_until_stopped();
    });
    server.start();
    std::stop_source stop;
    std::promise<void> ready;
    std::uint64_t produced = 0;
    bool signalled = false;
    Request request = patient_request(server.base_url() + "/upload", stop.get_token());
    request.method = "PUT";
    request.body_length = std::uint64_t{1} << 30;
    request.body_source = [&](char* buffer, std::size_t capacity) {
        std::fill_n(buffer, capacity, 'u');
        produced += capacity;
        if (produced >= (std::size_t{1} << 20) && !std::exchange(signalled, true)) ready.set_value();
        return capacity;
    };
    HttpSession session;
    expect_cancelled(stop_when_ready(session, request, ready.get_future(), stop));
    EXPECT_LT(produced, request.body_length);
    expect_usable(session);
}

}  // namespace
}  // namespace carrowen::core::http
