// HttpSession over one libcurl easy handle driven by the session's own multi handle.
// The multi handle keeps the connection cache between requests, so keep-alive
// connections (and TLS sessions) are reused by the next request of the same session.
// Driving the transfer with curl_multi_poll lets another thread end the wait at once
// (curl_multi_wakeup), whatever stage the request is in.

#include "core/http/http_client.h"

#include <curl/curl.h>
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

    bool streams_body() const {
        return request->on_body && response.status >= 200 && response.status < 300;
    }
};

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
        const auto space = line.find(' ');
        transfer->response.status =
            space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        return line.size();
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return line.size();
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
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

}  // namespace

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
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

    CURLcode run(const std::stop_token& stop, bool& stopped);
};

// Runs the easy handle to its end through the multi handle; `stopped` tells whether a
// stop request ended it.
CURLcode HttpSession::Impl::run(const std::stop_token& stop, bool& stopped) {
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
        int running = 0;
        CURLMcode code = curl_multi_perform(multi_handle, &running);
        if (code != CURLM_OK) throw TransportError(curl_multi_strerror(code), static_cast<int>(code));
        if (running == 0) break;
        code = curl_multi_poll(multi_handle, nullptr, 0, POLL_MILLISECONDS, nullptr);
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

HttpResponse HttpSession::perform(const Request& request) {
    if (!is_allowed_url(request.url)) {
        throw UrlNotAllowed("Refused to send a request: only https:// addresses and http:// to this computer are allowed");
    }
    if (request.stop.stop_requested()) throw RequestCancelled();
    CURL* handle = impl_->handle.get();
    curl_easy_reset(handle);
    impl_->error_text[0] = '\0';

    Transfer transfer;
    transfer.request = &request;
    const HeaderList headers = make_header_list(request);

    set(handle, CURLOPT_URL, request.url.c_str());
    set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    set(handle, CURLOPT_FOLLOWLOCATION, 0L);
    set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    set(handle, CURLOPT_NOSIGNAL, 1L);
    // One stream per connection: large uploads and Range downloads behave predictably
    // and the send buffer setting means what it says.
    set(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    set(handle, CURLOPT_ERRORBUFFER, impl_->error_text);
    const std::string agent = std::string(app_config::APP_NAME) + "/" + app_config::APP_VERSION;
    set(handle, CURLOPT_USERAGENT, agent.c_str());
    set(handle, CURLOPT_HTTPHEADER, headers.get());
    set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    // "Read timeout": fewer than 1 byte per second for that long ends the request.
    set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.read_timeout.count()));
    set(handle, CURLOPT_HEADERFUNCTION, &on_header);
    set(handle, CURLOPT_HEADERDATA, &transfer);
    set(handle, CURLOPT_WRITEFUNCTION, &on_write);
    set(handle, CURLOPT_WRITEDATA, &transfer);
    set(handle, CURLOPT_SOCKOPTFUNCTION, &on_socket_options);
    set(handle, CURLOPT_SOCKOPTDATA, const_cast<Request*>(&request));
    // Larger pieces than curl's 16 KiB default: fewer reads from the socket and fewer
    // calls into the body sink for each megabyte of a download.
    set(handle, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);

    const bool has_body = request.body_source || !request.body.empty() ||
                          (request.method != "GET" && request.method != "HEAD" && request.method != "DELETE");
    if (request.method == "HEAD") {
        set(handle, CURLOPT_NOBODY, 1L);
    } else if (has_body) {
        // POST with a known size always sends Content-Length, never chunked coding;
        // CUSTOMREQUEST then puts the real method on the request line.
        set(handle, CURLOPT_POST, 1L);
        if (request.body_source) {
            set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_length));
            set(handle, CURLOPT_READFUNCTION, &on_read);
            // ... and of an upload: the body source fills 1 MiB at a time, not 64 KiB.
            set(handle, CURLOPT_UPLOAD_BUFFERSIZE, SEND_BUFFER_BYTES);
            set(handle, CURLOPT_READDATA, &transfer);
        } else {
            set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            set(handle, CURLOPT_POSTFIELDS, request.body.data());
        }
        if (request.method != "POST") set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    bool stopped = false;
    const CURLcode code = impl_->run(request.stop, stopped);
    if (stopped) throw RequestCancelled();
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (transfer.response.cancelled) return std::move(transfer.response);
    if (code != CURLE_OK) {
        std::string message = curl_easy_strerror(code);
        if (impl_->error_text[0] != '\0') message += std::string(": ") + impl_->error_text;
        throw TransportError(message, static_cast<int>(code), code == CURLE_OPERATION_TIMEDOUT);
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    return std::move(transfer.response);
}

HttpSession& thread_session(std::string_view role) {
    thread_local std::map<std::string, std::unique_ptr<HttpSession>, std::less<>> sessions;
    auto found = sessions.find(role);
    if (found == sessions.end()) {
        found = sessions.emplace(std::string(role), std::make_unique<HttpSession>()).first;
    }
    return *found->second;
}

bool is_allowed_url(const std::string& url) { return app_config::is_allowed_root(url); }

}  // namespace carrowen::core::http
