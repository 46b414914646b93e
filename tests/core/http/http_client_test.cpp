// HttpSession against in-process servers on 127.0.0.1: what reaches the wire, and how
// broken, silent and absent servers surface.

#include "core/http/http_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <thread>

#include "base/named_thread.h"
#include "tests/fakes/loopback_server.h"
#include "tests/fakes/raw_server.h"

namespace carrowen::core::http {
namespace {

using fakes::LoopbackServer;
using fakes::RawConnection;
using fakes::RawServer;

// Sends requests through HttpSession to servers in the same process and checks what arrived and
// how failures come back. The echo fixture answers with a JSON copy of the request, so a test can
// compare method, headers, body and client port with what it asked for. Raw servers stand in where
// the exact bytes matter or the server has to misbehave by staying silent or closing early. The
// last tests cover which addresses are allowed and how sessions are divided between threads.
std::string pattern_bytes(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return out;
}

// Echoes what arrived: method, headers, body, and the client's port (one port per connection).
class EchoServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            nlohmann::json headers = nlohmann::json::object();
            // Header names become JSON keys, so if a name arrived twice only the later value would
            // remain.
            for (const auto& [name, value] : req.headers) headers[name] = value;
            const nlohmann::json answer = {{"method", req.method},
                                           {"path", req.path},
                                           {"headers", headers},
                                           {"body", req.body},
                                           {"port", req.remote_port}};
            res.set_header("X-Echo-Marker", "present");
            res.set_content(answer.dump(), "application/json");
        };
        server_.http().Get("/big", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(big_, "application/octet-stream");
        });
        server_.http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(R"({"error":"gone"})", "application/json");
        });
        // httplib takes the first matching pattern, so the catch-all comes last.
        server_.http().Get(".*", echo).Post(".*", echo).Put(".*", echo).Patch(".*", echo).Delete(".*", echo);
        server_.start();
    }

    nlohmann::json echo(const Request& request) {
        // The check below is EXPECT because ASSERT macros return without a value and cannot be
        // used in a function that returns JSON.
        const HttpResponse response = session_.perform(request);
        EXPECT_EQ(response.status, 200);
        return nlohmann::json::parse(response.body);
    }

    std::string url(const std::string& path) const { return server_.base_url() + path; }

    // Declared before server_, whose "/big" handler reads it, so it is destroyed after the server.
    // Its 4 MiB leave plenty unread when a test cancels after about 100000 bytes.
    const std::string big_ = pattern_bytes(4 * 1024 * 1024);
    LoopbackServer server_{"echo-server"};
    HttpSession session_;
};

TEST_F(EchoServerTest, KeepsTheConnectionBetweenRequests) {
    Request request;
    request.url = url("/a");
    const auto first = echo(request);
    request.url = url("/b");
    const auto second = echo(request);
    // A client port belongs to one connection, so equal ports mean that the second request reused
    // the first one's. After the reset a new connection has to be opened, which shows as a
    // different port.
    EXPECT_EQ(first["port"], second["port"]);

    session_.reset_connections();
    request.url = url("/c");
    EXPECT_NE(echo(request)["port"], first["port"]);
}

TEST(HttpSessionTest, SendsTheCallersHeadersUnchanged) {
    // A raw server sees the request head exactly as sent (an HTTP library would act on Range).
    std::string head;
    RawServer server([&](RawConnection& connection) {
        head = connection.read_head();
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    server.start();
    HttpSession session;
    Request request;
    request.url = server.base_url() + "/headers";
    request.headers = {{"Range", "bytes=1048576-2097151"},
                       {"Content-Range", "bytes */5242880"},
                       {"Authorization", "Bearer ya29.test-token"}};
    EXPECT_EQ(session.perform(request).status, 200);
    // The handler fills head on the server's side, so the server is stopped before the test reads
    // it.
    server.stop();
    for (const auto& [name, value] : request.headers) {
        // The line breaks on both sides tie the match to a whole header line. Without the leading
        // one, "Range: " could also be found inside "Content-Range: ".
        EXPECT_NE(head.find("\r\n" + name + ": " + value + "\r\n"), std::string::npos) << head;
    }
}

TEST_F(EchoServerTest, UsesTheRequestedMethod) {
    struct Case {
        std::string method;
        std::string body;
    };
    const Case cases[] = {{"GET", ""}, {"DELETE", ""}, {"POST", "x=1"}, {"PUT", ""}, {"PATCH", R"({"trashed":true})"}};
    for (const auto& c : cases) {
        Request request;
        request.method = c.method;
        request.url = url("/method");
        request.body = c.body;
        const auto answer = echo(request);
        EXPECT_EQ(answer["method"], c.method);
        EXPECT_EQ(answer["body"], c.body) << c.method;
        // An empty PUT still has to state a length of 0, while for GET and DELETE the test leaves
        // the header open.
        if (c.method != "GET" && c.method != "DELETE") {
            EXPECT_EQ(answer["headers"]["Content-Length"], std::to_string(c.body.size())) << c.method;
        }
    }
}

TEST_F(EchoServerTest, SendsNoContentTypeUnlessGiven) {
    Request request;
    request.method = "POST";
    request.url = url("/form");
    request.body = form_encode({{"grant_type", "refresh_token"}});
    // The body is form text, yet no type is guessed from it: the caller has to set the header, as
    // the second half does.
    EXPECT_FALSE(echo(request)["headers"].contains("Content-Type"));

    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    EXPECT_EQ(echo(request)["headers"]["Content-Type"], "application/x-www-form-urlencoded");
}

TEST_F(EchoServerTest, StreamsAnUploadWithContentLengthAndNoChunking) {
    // The extra 17 bytes keep the length off any round buffer size. At no more than 65521 bytes a
    // piece, the source is asked at least 49 times.
    const std::string payload = pattern_bytes(3 * 1024 * 1024 + 17);
    size_t offset = 0;
    Request request;
    request.method = "PUT";
    request.url = url("/upload");
    request.body_length = payload.size();
    request.body_source = [&](char* buffer, size_t capacity) {
        // Odd piece sizes: the client must keep asking until the length is reached.
        const size_t n = std::min({capacity, payload.size() - offset, size_t{65'521}});
        std::copy_n(payload.data() + offset, n, buffer);
        offset += n;
        return n;
    };
    const auto answer = echo(request);
    EXPECT_EQ(answer["headers"]["Content-Length"], std::to_string(payload.size()));
    // The length is known in advance, so the body goes out under Content-Length and needs no
    // chunked framing.
    EXPECT_FALSE(answer["headers"].contains("Transfer-Encoding"));
    EXPECT_FALSE(answer["headers"].contains("Expect"));
    // Compared inside EXPECT_TRUE so that a failure does not print two 3 MiB strings.
    EXPECT_TRUE(answer["body"] == payload);
}

TEST_F(EchoServerTest, ASourceThatRunsDryOrThrowsFailsTheRequest) {
    Request request;
    request.method = "PUT";
    request.url = url("/upload");
    request.body_length = 1000;
    // Returning 0 before the promised 1000 bytes leaves a body that cannot be completed, so the
    // request fails instead of ending short.
    request.body_source = [](char*, size_t) -> size_t { return 0; };
    EXPECT_THROW(session_.perform(request), TransportError);

    request.body_source = [](char*, size_t) -> size_t { throw std::runtime_error("disk gone"); };
    EXPECT_THROW(
        {
            try {
                // The inner try checks the text and throws again for the outer EXPECT_THROW. The
                // text shows that the source's own exception came through, not a transport error
                // put in its place.
                session_.perform(request);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "disk gone");
                throw;
            }
        },
        std::runtime_error);

    // The session stays usable.
    Request plain;
    plain.url = url("/after");
    EXPECT_EQ(echo(plain)["path"], "/after");
}

TEST_F(EchoServerTest, StreamsADownloadAndStopsWhenTheSinkSaysSo) {
    std::string received;
    long seen_status = 0;
    Request request;
    request.url = url("/big");
    request.on_body = [&](const HttpResponse& head, std::string_view chunk) {
        seen_status = head.status;
        received.append(chunk);
        // The chunk that crosses 100000 is appended before false is returned, so received may end
        // a little above the limit but not below it.
        return received.size() < 100'000;
    };
    const HttpResponse response = session_.perform(request);
    // A sink that says stop gives a normal return with a flag, not an exception, so callers have
    // to look at cancelled before they treat the body as whole.
    EXPECT_TRUE(response.cancelled);
    EXPECT_EQ(seen_status, 200);
    EXPECT_TRUE(response.body.empty());
    EXPECT_GE(received.size(), 100'000u);
    EXPECT_LT(received.size(), big_.size());
    EXPECT_EQ(received, big_.substr(0, received.size()));

    // A full streamed read after a cancelled one.
    received.clear();
    request.on_body = [&](const HttpResponse&, std::string_view chunk) {
        received.append(chunk);
        return true;
    };
    EXPECT_FALSE(session_.perform(request).cancelled);
    EXPECT_TRUE(received == big_);
}

TEST_F(EchoServerTest, ErrorBodiesAreCollectedEvenWithASink) {
    bool sink_called = false;
    Request request;
    request.url = url("/missing");
    // The assignment is also the return value, so a sink called by mistake would let the transfer
    // go on and be caught by the flag.
    request.on_body = [&](const HttpResponse&, std::string_view) { return sink_called = true; };
    const HttpResponse response = session_.perform(request);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, R"({"error":"gone"})");
    EXPECT_FALSE(sink_called);
}

TEST_F(EchoServerTest, ResponseHeadersAreFoundWhateverTheCase) {
    Request request;
    request.url = url("/h");
    const HttpResponse response = session_.perform(request);
    for (const char* name : {"X-Echo-Marker", "x-echo-marker", "X-ECHO-MARKER"}) {
        EXPECT_EQ(response.header(name).value_or(""), "present") << name;
    }
    EXPECT_EQ(response.header("Content-Type").value_or(""), "application/json");
    // "X-Echo" is only the beginning of a header that was sent, so the lookup has to match whole
    // names.
    EXPECT_FALSE(response.header("X-Echo").has_value());
}

TEST(HttpSessionTest, ASilentServerHitsTheReadTimeout) {
    RawServer server([](RawConnection& connection) {
        connection.read_head();
        // The connection stays open without an answer. If the handler returned here, the client
        // would see a closed connection rather than a timeout.
        connection.hold_until_stopped();
    });
    server.start();
    HttpSession session;
    Request request;
    request.url = server.base_url() + "/silent";
    request.read_timeout = std::chrono::seconds(1);
    try {
        session.perform(request);
        FAIL() << "no error";
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.timed_out()) << e.what();
        EXPECT_STREQ(e.kind(), "TransportError");
    }
}

TEST(HttpSessionTest, AConnectionCutMidBodyIsATransportError) {
    RawServer server([](RawConnection& connection) {
        connection.read_head();
        // The header promises 1000 bytes, 10 follow, and then the handler returns. The missing 990
        // make this an error, not a short success.
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
    });
    server.start();
    HttpSession session;
    Request request;
    request.url = server.base_url() + "/cut";
    std::string received;
    request.on_body = [&](const HttpResponse&, std::string_view chunk) {
        received.append(chunk);
        return true;
    };
    try {
        session.perform(request);
        FAIL() << "no error";
    } catch (const TransportError& e) {
        EXPECT_FALSE(e.timed_out());
    }
    // Bytes that came before the cut have already reached the sink, so a caller has to count on
    // partial data when the request throws.
    EXPECT_EQ(received, "0123456789");
}

TEST(HttpSessionTest, ARefusedConnectionIsATransportError) {
    int free_port = 0;
    {
        // The probe takes a free port and gives it up at the end of the block, which leaves a port
        // number where nothing listens.
        RawServer probe([](RawConnection&) {});
        probe.start();
        free_port = probe.port();
    }
    HttpSession session;
    Request request;
    request.url = "http://127.0.0.1:" + std::to_string(free_port) + "/";
    request.connect_timeout = std::chrono::milliseconds(2000);
    EXPECT_THROW(session.perform(request), TransportError);
}

TEST(HttpSessionTest, PlainHttpGoesOnlyToLoopbackHosts) {
    // "127.0.0.1.nip.io" begins like a loopback address but is an ordinary host name, so comparing
    // prefixes would let it through. The upper-case scheme has to be refused as well.
    const char* refused[] = {"http://example.com/drive/v3/about", "http://10.0.0.1:8080/", "http://127.0.0.1.nip.io/",
                             "ftp://127.0.0.1/file", "file:///etc/passwd", "HTTP://example.com/", ""};
    HttpSession session;
    for (const char* url : refused) {
        Request request;
        request.url = url;
        EXPECT_THROW(session.perform(request), UrlNotAllowed) << url;
    }
    for (const char* url : {"https://www.googleapis.com/drive/v3", "http://127.0.0.1:9/x", "http://[::1]:9/",
                            "http://localhost:9/"}) {
        // Only the rule is asked here and nothing is sent, so the test needs no network and no
        // listener on port 9.
        EXPECT_TRUE(is_allowed_url(url)) << url;
    }
}

TEST(HttpSessionTest, EachThreadHasItsOwnSessionPerRole) {
    HttpSession* drive = &thread_session("drive");
    EXPECT_EQ(drive, &thread_session("drive"));
    EXPECT_NE(drive, &thread_session("upload"));
    std::atomic<HttpSession*> other{nullptr};
    {
        // The worker's session may end with its thread, so only its address is kept and compared,
        // never used.
        auto worker = start_named_thread("session-probe", [&](std::stop_token) { other = &thread_session("drive"); });
    }
    // Checked first because a null pointer also differs from drive and would let the next line
    // pass without the worker having run.
    EXPECT_NE(other.load(), nullptr);
    EXPECT_NE(other.load(), drive);
}

}  // namespace
}  // namespace carrowen::core::http
