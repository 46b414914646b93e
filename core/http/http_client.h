#pragma once
// Blocking HTTP(S) over libcurl: one HttpSession per thread and role, each keeping its
// connections open between requests. TLS peers are always verified; plain http:// is
// sent only to loopback hosts (the fake servers of tests and the local sandbox).
//
// Thread contract: a session is used by one thread at a time (libcurl easy handles are
// not thread-safe); thread_session() hands each thread its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include "base/source_location.h"
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "core/http/http_response.h"

namespace carrowen::core::http {

// Ordered name/value pairs: query parameters, form fields, request headers.
using Params = std::vector<std::pair<std::string, std::string>>;

// Fills `buffer` with up to `capacity` bytes of the request body and returns how many it
// wrote. Returning 0 before the announced length was sent, or throwing, aborts the
// request (perform() then throws TransportError, or rethrows what the source threw).
using BodySource = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// Receives the body of a 2xx answer piece by piece; `head` holds the status and headers
// already. Returning false cancels the transfer: perform() returns what it has with
// HttpResponse::cancelled set. Throwing aborts too and is rethrown by perform().
using BodySink = std::function<bool(const HttpResponse& head, std::string_view chunk)>;

inline constexpr std::chrono::milliseconds DEFAULT_CONNECT_TIMEOUT{30'000};
inline constexpr std::chrono::seconds DEFAULT_READ_TIMEOUT{60};
// Most bytes of an answer body kept in memory (HttpResponse::body): API answers and error
// texts are far smaller; a server sending more is refused, not stored.
inline constexpr std::uint64_t DEFAULT_MAX_BODY_BYTES = 8ull * 1024 * 1024;
// Most redirects a request that follows them takes.
inline constexpr int MAX_REDIRECTS = 5;

struct Request {
    std::string method = "GET";
    std::string url;
    Params headers;

    // Either a small in-memory body ...
    std::string body;
    // ... or a streamed one of exactly `body_length` bytes, sent with Content-Length
    // (never chunked transfer coding). When `body_source` is set, `body` is ignored.
    BodySource body_source;
    std::uint64_t body_length = 0;

    // When set, the body of a 2xx answer goes here instead of into HttpResponse::body.
    // Bodies of other answers (error texts) are always collected into HttpResponse::body.
    BodySink on_body;

    std::chrono::milliseconds connect_timeout = DEFAULT_CONNECT_TIMEOUT;
    // Longest silence between bytes, either way, before the request fails.
    std::chrono::seconds read_timeout = DEFAULT_READ_TIMEOUT;
    // SO_SNDBUF for new connections; unset keeps the system's choice.
    std::optional<int> send_buffer_bytes;

    // Bounds on what the server may send. A body kept in memory longer than
    // `max_body_bytes`, or a streamed (on_body) one longer than `max_streamed_bytes`,
    // fails with ResponseTooLarge as soon as it is announced or has arrived that far.
    std::uint64_t max_body_bytes = DEFAULT_MAX_BODY_BYTES;
    std::optional<std::uint64_t> max_streamed_bytes;  // unset: a streamed body may be any size
    // The whole request, redirects included, in seconds, shortened by the clock module's
    // time scale like every wait (manual time does not move it); unset: only the connect
    // and read time-outs bound it. A server that keeps dripping bytes never hits the read
    // time-out, only this.
    std::optional<double> total_timeout_seconds;
    // How many redirects (301, 302, 303, 307, 308) a GET follows; 0: a 3xx is the answer.
    // A redirect never leaves https:// for http://, never goes to an address the address
    // rule refuses (see is_allowed_url: credentials in it, plain http elsewhere than this
    // computer), and carries no Authorization, Cookie or Proxy-Authorization header.
    int max_redirects = 0;

    // Stops the request from another thread at any stage (connecting, sending, waiting
    // for the answer, receiving); perform() then throws RequestCancelled.
    std::stop_token stop;
};

// The request did not get a complete HTTP answer: DNS, connect, TLS, timeout, a broken
// connection. The message is curl's short description (plus its detail when it has one).
class TransportError : public carrowen::Error {
public:
    explicit TransportError(const std::string& message, int curl_code = 0, bool timed_out = false,
                            SourceLocation where = SourceLocation::current())
        : carrowen::Error(message, where), curl_code_(curl_code), timed_out_(timed_out) {}
    const char* kind() const noexcept override { return "TransportError"; }
    int curl_code() const noexcept { return curl_code_; }
    bool timed_out() const noexcept { return timed_out_; }

private:
    int curl_code_;
    bool timed_out_;
};

// The answer was longer than the request allows (Request::max_body_bytes and
// max_streamed_bytes). A failed request like any other transport failure, with a kind of
// its own so the log says why.
class ResponseTooLarge : public TransportError {
public:
    explicit ResponseTooLarge(const std::string& message, SourceLocation where = SourceLocation::current())
        : TransportError(message, 0, false, where) {}
    const char* kind() const noexcept override { return "ResponseTooLarge"; }
};

// A redirect the request may not follow: too many, to http:// from https://, or to an
// address the address rule refuses.
class RedirectRefused : public TransportError {
public:
    explicit RedirectRefused(const std::string& message, SourceLocation where = SourceLocation::current())
        : TransportError(message, 0, false, where) {}
    const char* kind() const noexcept override { return "RedirectRefused"; }
};

// The request was stopped through Request::stop. Not a TransportError on purpose: a
// stopped request is the caller's choice, never a network failure to retry.
class RequestCancelled : public carrowen::Error {
public:
    explicit RequestCancelled(const std::string& message = "The request was cancelled",
                              SourceLocation where = SourceLocation::current())
        : carrowen::Error(message, where) {}
    const char* kind() const noexcept override { return "RequestCancelled"; }
};

// The address was refused before anything was sent: not https://, and not http:// to a
// loopback host.
class UrlNotAllowed : public carrowen::Error {
public:
    using carrowen::Error::Error;
    const char* kind() const noexcept override { return "UrlNotAllowed"; }
};

class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    // libcurl keeps pointers into the session during a transfer; it never moves.
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    HttpSession(HttpSession&&) = delete;
    HttpSession& operator=(HttpSession&&) = delete;

    // Sends `request` and waits for the whole answer (or until the sink cancels).
    // Any HTTP status is a normal result; throws UrlNotAllowed, TransportError,
    // RequestCancelled (also at once when the stop was requested before the call).
    HttpResponse perform(const Request& request);

    // Closes the kept connections (the next request connects afresh).
    void reset_connections();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The calling thread's session for `role` ("drive", "upload", "oauth", ...), created on
// first use and destroyed when the thread ends.
HttpSession& thread_session(std::string_view role);

// Percent-encodes everything except RFC 3986 unreserved characters.
std::string url_encode(std::string_view text);
// `text` as one path segment: url_encode, and a segment of dots alone ("." or "..")
// fully percent-encoded, since a literal one would be folded away with the segment
// before it and send the request to another path.
std::string encode_path_segment(std::string_view text);
// Reverses url_encode; with `plus_as_space`, '+' also decodes to a space (form bodies).
std::string url_decode(std::string_view text, bool plus_as_space = false);

// `base` with `params` appended as a query, in the given order ('?' or '&' as needed).
std::string build_url(std::string_view base, const Params& params);

// application/x-www-form-urlencoded body of `fields`, in the given order.
std::string form_encode(const Params& fields);
// Splits a query or form body ("a=1&b=x%20y") into decoded pairs, in order.
Params parse_query(std::string_view text);

// True for https:// addresses and for http:// to loopback hosts, none carrying a user
// name or password (app_config::is_allowed_root).
bool is_allowed_url(const std::string& url);

// Where a redirect from `current` with the Location value `location` leads: the target
// resolved against `current` by curl's URL parser. Throws RedirectRefused when the target
// may not be followed (see Request::max_redirects).
std::string redirect_target(const std::string& current, const std::string& location);

// `url` as the log may show it: scheme, host, port and path, without user name,
// password, query or fragment (a signed download address carries its signature in the
// query). Text that is no address gives "<not an address>".
std::string url_for_log(const std::string& url);

// Initialises libcurl for the process; perform() calls it itself, so calling it is only
// needed before other threads start using curl directly.
void global_init();

}  // namespace carrowen::core::http
