// What a server may make a request swallow: bodies over their cap (announced or not),
// answers that drip forever, and redirects, followed only where they are safe.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/clock.h"
#include "core/http/http_client.h"
#include "tests/fakes/loopback_server.h"
#include "tests/fakes/raw_server.h"

namespace carrowen::core::http {
namespace {

using fakes::LoopbackServer;
using fakes::RawConnection;
using fakes::RawServer;

// Runs the clock 100 times faster, so deadlines of seconds pass in tens of milliseconds.
class FastClock : public ::testing::Test {
protected:
    void SetUp() override { clock::set_time_scale(100); }
    void TearDown() override { clock::set_time_scale(1); }
};

using AnswerBoundsTest = FastClock;

// One head and a body of `body_bytes` "x" sent in 64 KiB pieces until the peer leaves.
RawServer::Script answer_of(std::string head, std::uint64_t body_bytes) {
    return [head = std::move(head), body_bytes](RawConnection& connection) {
        connection.read_head();
        if (!connection.send(head)) return;
        const std::string piece(64 * 1024, 'x');
        for (std::uint64_t sent = 0; sent < body_bytes; sent += piece.size()) {
            if (!connection.send(piece)) return;
        }
    };
}

TEST_F(AnswerBoundsTest, BodiesOverTheirCapAreRefusedAnnouncedOrNot) {
    struct Case {
        const char* name;
        std::string head;
        std::uint64_t body_bytes;
        bool streamed;
    };
    const std::uint64_t huge = 800ull * 1024 * 1024;
    const Case cases[] = {
        {"announced 800 MB, kept in memory", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(huge) + "\r\n\r\n",
         huge, false},
        {"unannounced, kept in memory", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", huge, false},
        {"an error text of 800 MB", "HTTP/1.1 500 Oops\r\nConnection: close\r\n\r\n", huge, true},
        {"streamed over its own cap", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 2 * 1024 * 1024, true},
        {"streamed, announced over its cap", "HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\n\r\n", 2 * 1024 * 1024,
         true},
    };
    for (const auto& c : cases) {
        RawServer server(answer_of(c.head, c.body_bytes));
        server.start();
        HttpSession session;
        Request request;
        request.url = server.base_url() + "/big";
        std::uint64_t streamed = 0;
        if (c.streamed) {
            request.max_streamed_bytes = 1024 * 1024;
            request.on_body = [&](const HttpResponse&, std::string_view chunk) {
                streamed += chunk.size();
                return true;
            };
        }
        try {
            session.perform(request);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ResponseTooLarge& e) {
            EXPECT_STREQ(e.kind(), "ResponseTooLarge") << c.name;
        }
        EXPECT_LE(streamed, 1024u * 1024u) << c.name;
        server.stop();
    }
}

TEST_F(AnswerBoundsTest, AnswersWithinTheirCapsArrive) {
    RawServer server(answer_of("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n", 1024 * 1024));
    server.start();
    HttpSession session;
    Request request;
    request.url = server.base_url() + "/exact";
    request.max_body_bytes = 1024 * 1024;
    EXPECT_EQ(session.perform(request).body.size(), 1024u * 1024u);
}

TEST_F(AnswerBoundsTest, ADrippingAnswerEndsAtTheTotalDeadline) {
    std::atomic<bool> cut_off{false};
    RawServer server([&](RawConnection& connection) {
        connection.read_head();
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        // 12 bytes every 2 s: never silent long enough for the read time-out.
        cut_off = !connection.drip(std::string(100'000, 'd'), 12, 2.0);
    });
    server.start();
    HttpSession session;
    Request request;
    request.url = server.base_url() + "/drip";
    request.total_timeout_seconds = 10.0;
    try {
        session.perform(request);
        FAIL() << "no error";
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.timed_out()) << e.what();
        EXPECT_NE(std::string(e.what()).find("10 s"), std::string::npos) << e.what();
    }
    server.stop();
    EXPECT_TRUE(cut_off);
}

// A chain of redirects on the fake server: /hop/<n> sends on to /hop/<n-1>, /hop/0 answers.
class RedirectTest : public FastClock {
protected:
    void SetUp() override {
        FastClock::SetUp();
        server_.http().Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            // The first request (hop 5) carries them as the caller sent them; no later one may.
            if (left < 5 && (req.has_header("Authorization") || req.has_header("Cookie"))) seen_authorization_ = true;
            if (left == 0) {
                res.set_content("arrived", "text/plain");
                return;
            }
            res.status = left % 2 ? 302 : 307;
            // Relative and absolute Locations both.
            res.set_header("Location", left % 2 ? "/hop/" + std::to_string(left - 1)
                                                 : server_.base_url() + "/hop/" + std::to_string(left - 1));
        });
        server_.http().Get("/to", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", req.get_param_value("where"));
        });
        server_.start();
    }

    LoopbackServer server_{"redirect-server"};
    HttpSession session_;
    bool seen_authorization_ = false;
};

TEST_F(RedirectTest, FollowsUpToFiveWithoutTheCallersCredentials) {
    Request request;
    request.url = server_.base_url() + "/hop/5";
    request.max_redirects = MAX_REDIRECTS;
    request.headers = {{"Authorization", "Bearer ya29.secret"}, {"Cookie", "a=b"}};
    const auto response = session_.perform(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "arrived");
    EXPECT_FALSE(seen_authorization_);

    request.url = server_.base_url() + "/hop/6";
    EXPECT_THROW(session_.perform(request), RedirectRefused);

    // Without following, a 3xx is just the answer.
    request.max_redirects = 0;
    EXPECT_EQ(session_.perform(request).status, 307);
}

TEST_F(RedirectTest, RefusesTargetsTheAddressRuleRefuses) {
    for (const char* where : {"http://example.com/x", "http://user:pw@127.0.0.1/x", "ftp://127.0.0.1/x",
                                    "file:///etc/passwd"}) {
        Request request;
        request.url = httplib::append_query_params(server_.base_url() + "/to", {{"where", where}});
        request.max_redirects = MAX_REDIRECTS;
        EXPECT_THROW(session_.perform(request), RedirectRefused) << where;
    }
}

TEST(RedirectTargetTest, ResolvesAndChecksEachHop) {
    struct Case {
        const char* current;
        const char* location;
        const char* target;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://dl.example.com/a/b?sig=1", "c.exe", "https://dl.example.com/a/c.exe"},
        {"https://dl.example.com/a/b", "/x/y.zip?t=2", "https://dl.example.com/x/y.zip?t=2"},
        {"https://dl.example.com/a", "https://cdn.example.net/f", "https://cdn.example.net/f"},
        {"https://dl.example.com/a", "//cdn.example.net/f", "https://cdn.example.net/f"},
        {"https://dl.example.com/a", "http://cdn.example.net/f", nullptr},
        {"https://dl.example.com/a", "http://127.0.0.1:9/f", nullptr},
        {"https://dl.example.com/a", "https://user:pw@cdn.example.net/f", nullptr},
        {"https://dl.example.com/a", "ftp://cdn.example.net/f", nullptr},
        {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/b"},
        {"http://127.0.0.1:9/a", "http://localhost:1@other-host/", nullptr},
        {"http://127.0.0.1:9/a", "https://cdn.example.net/f", "https://cdn.example.net/f"},
    };
    for (const auto& c : cases) {
        if (c.target) {
            EXPECT_EQ(redirect_target(c.current, c.location), c.target) << c.location;
        } else {
            EXPECT_THROW(redirect_target(c.current, c.location), RedirectRefused) << c.location;
        }
    }
}

TEST(UrlForLogTest, KeepsWhereAndDropsWhatSigns) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://dl.example.com/files/setup.exe?X-Amz-Signature=abc&X-Amz-Credential=k", "https://dl.example.com/files/setup.exe"},
        {"https://user:secret@dl.example.com:8443/a#frag", "https://dl.example.com:8443/a"},
        {"http://127.0.0.1:5000", "http://127.0.0.1:5000/"},
        {"not an address\nINFO forged line", "<not an address>"},
        {"", "<not an address>"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(url_for_log(url), shown) << url;
}

}  // namespace
}  // namespace carrowen::core::http
