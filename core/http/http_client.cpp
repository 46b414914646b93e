// HttpSession over one libcurl easy handle driven by the session's own multi handle.
// The multi handle keeps the connection cache between requests, so keep-alive
// connections (and TLS sessions) are reused by the next request of the same session.
// Driving the transfer with curl_multi_poll lets another thread end the wait at once
// (curl_multi_wakeup), whatever stage the request is in.

#include "core/http/http_client.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <stop_token>

#include "app_config/app_config.h"
#include "base/clock.h"
#include "base/thread_objects.h"

namespace carrowen::core::http {
namespace {

constexpr long RECEIVE_BUFFER_BYTES = 256 * 1024;
constexpr long SEND_BUFFER_BYTES = 1024 * 1024;

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// State of one perform(); libcurl's callbacks reach it through a pointer.
struct Transfer {
    const Request* request = nullptr;
    HttpResponse response;
    std::exception_ptr failure;  // thrown by a caller's callback, rethrown by perform()
    std::uint64_t sent = 0;
    std::uint64_t received = 0;  // body bytes of the current answer
    std::string too_large;       // why the answer was refused for its size

    bool streams_body() const {
        return request->on_body && response.status >= 200 && response.status < 300;
    }
    // The most body bytes this answer may bring; nullopt: no bound.
    std::optional<std::uint64_t> body_limit() const {
        if (streams_body()) return request->max_streamed_bytes;
        return request->max_body_bytes;
    }
};

std::string size_text(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// Refuses an answer whose announced length is already over the limit, before any of it
// is read. Called once the head is complete.
bool head_within_limit(Transfer& transfer) {
    if (transfer.response.status < 200 || transfer.request->method == "HEAD") return true;
    const auto limit = transfer.body_limit();
    const auto announced = transfer.response.header("Content-Length");
    if (!limit || !announced) return true;
    const std::uint64_t length = std::strtoull(announced->c_str(), nullptr, 10);
    if (length <= *limit) return true;
    transfer.too_large = "The server announced an answer of " + size_text(length) + ", more than the " +
                         size_text(*limit) + " this request accepts";
    return false;
}

bool body_within_limit(Transfer& transfer, size_t length) {
    transfer.received += length;
    const auto limit = transfer.body_limit();
    if (!limit || transfer.received <= *limit) return true;
    transfer.too_large = "The server sent more than the " + size_text(*limit) + " this request accepts";
    return false;
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// One header line per call, the status line first; a new status line (after a
// 100 Continue) starts the headers afresh.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer->response.headers.clear();
        transfer->received = 0;
        const auto space = line.find(' ');
        transfer->response.status =
            space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        return line.size();
    }
    if (line == "\r\n" || line == "\n") return head_within_limit(*transfer) ? line.size() : 0;
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return line.size();
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (!body_within_limit(*transfer, length)) return CURL_WRITEFUNC_ERROR;
    if (!transfer->streams_body()) {
        transfer->response.body.append(data, length);
        return length;
    }
    try {
        if (transfer->request->on_body(transfer->response, std::string_view(data, length))) return length;
        transfer->response.cancelled = true;
    } catch (...) {
        transfer->failure = std::current_exception();
    }
    return CURL_WRITEFUNC_ERROR;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::uint64_t left = transfer->request->body_length - transfer->sent;
    const size_t capacity = static_cast<size_t>(std::min<std::uint64_t>(size * count, left));
    if (capacity == 0) return 0;
    try {
        const size_t produced = std::min(transfer->request->body_source(buffer, capacity), capacity);
        // A source that runs dry early would leave the server waiting for the rest.
        if (produced == 0) return CURL_READFUNC_ABORT;
        transfer->sent += produced;
        return produced;
    } catch (...) {
        transfer->failure = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

int on_socket_options(void* user, curl_socket_t socket, curlsocktype purpose) {
    const auto* request = static_cast<const Request*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN && request->send_buffer_bytes) {
        const int bytes = *request->send_buffer_bytes;
        // A refused size is not worth failing the request over.
#ifdef _WIN32
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
#else
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
#endif
    }
    return CURL_SOCKOPT_OK;
}

bool has_header(const Params& headers, std::string_view name) {
    return std::ranges::any_of(headers, [&](const auto& h) { return header_name_equal(h.first, name); });
}

HeaderList make_header_list(const Request& request) {
    HeaderList list;
    auto add = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) throw std::bad_alloc();
        static_cast<void>(list.release());
        list.reset(grown);
    };
    for (const auto& [name, value] : request.headers) add(value.empty() ? name + ";" : name + ": " + value);
    // libcurl would add these on its own: a form Content-Type for every POST and, for
    // large bodies, "Expect: 100-continue" with its extra round trip.
    if (!has_header(request.headers, "Content-Type")) add("Content-Type:");
    if (!has_header(request.headers, "Expect")) add("Expect:");
    return list;
}

template <typename T>
void set(CURL* handle, CURLoption option, T value) {
    if (const CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) {
        throw TransportError(curl_easy_strerror(code), static_cast<int>(code));
    }
}

// A statically linked OpenSSL on Windows hears of no thread's end and would keep each
// ended thread's state (error queue, random generator). Runs after the thread's sessions
// ended, as their connections' TLS objects may still use that state while they close.
void end_openssl_thread() { OPENSSL_thread_stop(); }

}  // namespace

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        thread_objects::at_thread_end(&end_openssl_thread);
        if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
            throw TransportError(curl_easy_strerror(code), static_cast<int>(code));
        }
    });
}

// Upper bound of one wait in curl_multi_poll; a stop wakes it earlier.
constexpr int POLL_MILLISECONDS = 1000;

struct HttpSession::Impl {
    MultiHandle multi;  // declared first: destroyed after the easy handle it served
    EasyHandle handle;
    char error_text[CURL_ERROR_SIZE] = {};

    CURLcode run(const std::stop_token& stop, const std::optional<std::chrono::steady_clock::time_point>& deadline,
                 bool& stopped, bool& overdue);
    HttpResponse perform_once(const Request& request,
                              const std::optional<std::chrono::steady_clock::time_point>& deadline);
};

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The end of `seconds` of the clock module's time from now, on a real monotonic clock:
// a time scale shortens it as it shortens every wait, while a test's jumps of manual time
// (which stand for the computer sleeping) never cut a request off half-way.
Deadline deadline_after(std::optional<double> seconds) {
    if (!seconds) return std::nullopt;
    const double real = *seconds / std::max(1.0, clock::time_scale());
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(real));
}

bool passed(const Deadline& deadline) { return deadline && std::chrono::steady_clock::now() >= *deadline; }

// Real milliseconds until `deadline`, within one poll slice.
int poll_millis(const Deadline& deadline) {
    if (!deadline) return POLL_MILLISECONDS;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 1, POLL_MILLISECONDS));
}

// Runs the easy handle to its end through the multi handle; `stopped` tells whether a
// stop request ended it, `overdue` whether the deadline did.
CURLcode HttpSession::Impl::run(const std::stop_token& stop, const Deadline& deadline, bool& stopped,
                                bool& overdue) {
    CURLM* multi_handle = multi.get();
    if (const CURLMcode code = curl_multi_add_handle(multi_handle, handle.get()); code != CURLM_OK) {
        throw TransportError(curl_multi_strerror(code), static_cast<int>(code));
    }
    // Removing the handle mid-transfer closes its connection, so a stopped request
    // leaves nothing half-sent behind for the next one.
    struct Attached {
        CURLM* multi;
        CURL* easy;
        ~Attached() { curl_multi_remove_handle(multi, easy); }
    } attached{multi_handle, handle.get()};
    const std::stop_callback wake(stop, [multi_handle] { curl_multi_wakeup(multi_handle); });

    CURLcode result = CURLE_OK;
    for (;;) {
        if (stop.stop_requested()) {
            stopped = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (passed(deadline)) {
            overdue = true;
            return CURLE_OPERATION_TIMEDOUT;
        }
        int running = 0;
        CURLMcode code = curl_multi_perform(multi_handle, &running);
        if (code != CURLM_OK) throw TransportError(curl_multi_strerror(code), static_cast<int>(code));
        if (running == 0) break;
        code = curl_multi_poll(multi_handle, nullptr, 0, poll_millis(deadline), nullptr);
        if (code != CURLM_OK) throw TransportError(curl_multi_strerror(code), static_cast<int>(code));
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_handle, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle.get()) result = message->data.result;
    }
    return result;
}

HttpSession::HttpSession() : impl_(std::make_unique<Impl>()) {
    global_init();
    impl_->multi.reset(curl_multi_init());
    impl_->handle.reset(curl_easy_init());
    if (!impl_->multi || !impl_->handle) throw TransportError("Could not create an HTTP handle");
}

HttpSession::~HttpSession() = default;

void HttpSession::reset_connections() {
    // A fresh multi handle has an empty connection cache; the old one closes its connections.
    MultiHandle fresh(curl_multi_init());
    if (fresh) impl_->multi = std::move(fresh);
}

namespace {

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that speak for the caller; a redirect may lead to another host.
bool carries_credentials(const std::string& name) {
    return header_name_equal(name, "Authorization") || header_name_equal(name, "Cookie") ||
           header_name_equal(name, "Proxy-Authorization");
}

std::string seconds_text(double seconds) {
    std::string text = std::to_string(seconds);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

HttpResponse HttpSession::perform(const Request& request) {
    const Deadline deadline = deadline_after(request.total_timeout_seconds);
    const bool follows = request.max_redirects > 0 && (request.method == "GET" || request.method == "HEAD");
    if (!follows) return impl_->perform_once(request, deadline);

    Request hop = request;
    for (int redirects = 0;; ++redirects) {
        HttpResponse response = impl_->perform_once(hop, deadline);
        if (!is_redirect(response.status)) return response;
        const auto location = response.header("Location");
        if (!location || location->empty()) return response;
        if (redirects >= request.max_redirects) {
            throw RedirectRefused("Stopped after " + std::to_string(request.max_redirects) + " redirects");
        }
        hop.url = redirect_target(hop.url, *location);
        std::erase_if(hop.headers, [](const auto& header) { return carries_credentials(header.first); });
    }
}

HttpResponse HttpSession::Impl::perform_once(const Request& request, const Deadline& deadline) {
    if (!is_allowed_url(request.url)) {
        throw UrlNotAllowed("Refused to send a request: only https:// addresses and http:// to this computer are allowed");
    }
    if (request.stop.stop_requested()) throw RequestCancelled();
    CURL* easy = handle.get();
    curl_easy_reset(easy);
    error_text[0] = '\0';

    Transfer transfer;
    transfer.request = &request;
    const HeaderList headers = make_header_list(request);

    set(easy, CURLOPT_URL, request.url.c_str());
    set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    set(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    set(easy, CURLOPT_NOSIGNAL, 1L);
    // One stream per connection: large uploads and Range downloads behave predictably
    // and the send buffer setting means what it says.
    set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    set(easy, CURLOPT_ERRORBUFFER, error_text);
    const std::string agent = std::string(app_config::APP_NAME) + "/" + app_config::APP_VERSION;
    set(easy, CURLOPT_USERAGENT, agent.c_str());
    set(easy, CURLOPT_HTTPHEADER, headers.get());
    set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    // "Read timeout": fewer than 1 byte per second for that long ends the request.
    set(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.read_timeout.count()));
    set(easy, CURLOPT_HEADERFUNCTION, &on_header);
    set(easy, CURLOPT_HEADERDATA, &transfer);
    set(easy, CURLOPT_WRITEFUNCTION, &on_write);
    set(easy, CURLOPT_WRITEDATA, &transfer);
    set(easy, CURLOPT_SOCKOPTFUNCTION, &on_socket_options);
    set(easy, CURLOPT_SOCKOPTDATA, const_cast<Request*>(&request));
    // Larger pieces than curl's 16 KiB default: fewer reads from the socket and fewer
    // calls into the body sink for each megabyte of a download.
    set(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);

    const bool has_body = request.body_source || !request.body.empty() ||
                          (request.method != "GET" && request.method != "HEAD" && request.method != "DELETE");
    if (request.method == "HEAD") {
        set(easy, CURLOPT_NOBODY, 1L);
    } else if (has_body) {
        // POST with a known size always sends Content-Length, never chunked coding;
        // CUSTOMREQUEST then puts the real method on the request line.
        set(easy, CURLOPT_POST, 1L);
        if (request.body_source) {
            set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_length));
            set(easy, CURLOPT_READFUNCTION, &on_read);
            // ... and of an upload: the body source fills 1 MiB at a time, not 64 KiB.
            set(easy, CURLOPT_UPLOAD_BUFFERSIZE, SEND_BUFFER_BYTES);
            set(easy, CURLOPT_READDATA, &transfer);
        } else {
            set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            set(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
        if (request.method != "POST") set(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        set(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    bool stopped = false;
    bool overdue = false;
    const CURLcode code = run(request.stop, deadline, stopped, overdue);
    if (stopped) throw RequestCancelled();
    if (overdue) {
        throw TransportError("Timeout was reached: no whole answer within " +
                                 seconds_text(*request.total_timeout_seconds) + " s",
                             static_cast<int>(CURLE_OPERATION_TIMEDOUT), true);
    }
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (!transfer.too_large.empty()) throw ResponseTooLarge(transfer.too_large);
    if (transfer.response.cancelled) return std::move(transfer.response);
    if (code != CURLE_OK) {
        std::string message = curl_easy_strerror(code);
        if (error_text[0] != '\0') message += std::string(": ") + error_text;
        throw TransportError(message, static_cast<int>(code), code == CURLE_OPERATION_TIMEDOUT);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    return std::move(transfer.response);
}

namespace {

using RoleSessions = std::map<std::string, std::unique_ptr<HttpSession>, std::less<>>;
const char g_sessions_key = 0;

}  // namespace

HttpSession& thread_session(std::string_view role) {
    auto& sessions = thread_objects::get<RoleSessions>(&g_sessions_key);
    auto found = sessions.find(role);
    if (found == sessions.end()) {
        found = sessions.emplace(std::string(role), std::make_unique<HttpSession>()).first;
    }
    return *found->second;
}

bool is_allowed_url(const std::string& url) { return app_config::is_allowed_root(url); }

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> url_part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::string text(raw);
    curl_free(raw);
    return text;
}

UrlHandle parse(const std::string& url) {
    UrlHandle parsed(curl_url());
    if (!parsed) throw std::bad_alloc();
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return nullptr;
    return parsed;
}

}  // namespace

std::string redirect_target(const std::string& current, const std::string& location) {
    UrlHandle parsed = parse(current);
    if (!parsed) throw RedirectRefused("Refused a redirect from an address that cannot be read");
    const auto from_scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    // Setting a URL on a handle that holds one resolves a relative reference against it.
    if (curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        throw RedirectRefused("Refused a redirect to an address that cannot be read");
    }
    const auto target = url_part(parsed.get(), CURLUPART_URL);
    const auto to_scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    if (!target) throw RedirectRefused("Refused a redirect to an address that cannot be read");
    if (from_scheme == "https" && to_scheme != "https") {
        throw RedirectRefused("Refused a redirect from https:// to " + url_for_log(*target));
    }
    if (!is_allowed_url(*target)) throw RedirectRefused("Refused a redirect to " + url_for_log(*target));
    return *target;
}

std::string url_for_log(const std::string& url) {
    const UrlHandle parsed = parse(url);
    if (!parsed) return "<not an address>";
    const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    const auto host = url_part(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host) return "<not an address>";
    std::string text = *scheme + "://" + *host;
    if (const auto port = url_part(parsed.get(), CURLUPART_PORT)) text += ":" + *port;
    text += url_part(parsed.get(), CURLUPART_PATH).value_or("/");
    return text;
}

}  // namespace carrowen::core::http
