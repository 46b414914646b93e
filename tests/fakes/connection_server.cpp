/*
 * Serves one accepted connection at a time on a pool thread, from its first request until it is
 * closed. The pool hands a socket to process_and_close_socket, which wraps it in a stream and runs
 * httplib's request processing over it in a keep-alive loop. Thread-local state names the
 * connection being served, which is how the static functions a handler calls find it without an
 * argument. Waits on the socket are cut into short slices, and svr_sock_ turning INVALID_SOCKET is
 * the signal that ends them early.
 */
#include "tests/fakes/connection_server.h"


#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/named_thread.h"
#include "tests/fakes/socket_shim.h"

namespace carrowen::fakes {
namespace {

constexpr int POLL_SLICE_MS = 20;  // how soon an idle connection notices the server stopping
constexpr std::size_t READ_BUFFER = 64 * 1024;

// Per thread, because a handler runs on the thread that serves its connection. Code a handler
// moves to another thread sees that thread's values instead.
thread_local socket_t current_socket = INVALID_SOCKET;
thread_local bool current_cut = false;
thread_local bool current_closing = false;

bool wait_for(socket_t fd, short events, int timeout_ms) { return wait_socket(fd, events, timeout_ms); }

// Waits in slices, giving up once the server stops: a client that trickles its body or
// reads the answer slowly must not hold stop() for as long as it likes.
bool wait_unless_stopping(socket_t fd, short events, int timeout_ms, const std::atomic<socket_t>& listener) {
    // With a timeout of 50 ms the slices are 20, 20 and 10. A timeout of 0 still polls once
    // without waiting.
    for (int waited = 0;; waited += POLL_SLICE_MS) {
        if (listener == INVALID_SOCKET) return false;
        const int slice = std::max(0, std::min(POLL_SLICE_MS, timeout_ms - waited));
        if (wait_for(fd, events, slice)) return true;
        if (waited + slice >= timeout_ms) return false;
    }
}

// For other address families the text is empty and port keeps the caller's value.
std::string address_text(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    return text;
}

class SocketStream : public httplib::Stream {
public:
    SocketStream(socket_t fd, int read_timeout_ms, int write_timeout_ms, const std::atomic<socket_t>& listener)
        : fd_(fd),
          read_timeout_ms_(read_timeout_ms),
          write_timeout_ms_(write_timeout_ms),
          listener_(listener),
          buffer_(READ_BUFFER) {}

    bool is_readable() const override {
        // Bytes already taken into buffer_ count as readable; polling the socket would not report
        // them.
        return begin_ < end_ || wait_unless_stopping(fd_, POLLIN, read_timeout_ms_, listener_);
    }
    bool is_writable() const override {
        return !current_cut && wait_unless_stopping(fd_, POLLOUT, write_timeout_ms_, listener_);
    }

    // Refills the buffer only once it is used up, so a call may return less than asked: with 100
    // bytes received, reads of 40 and 80 give 40 and then 60. A result of 0 or less from the
    // socket is passed on as it is.
    ssize_t read(char* ptr, size_t size) override {
        if (current_cut) return -1;
        if (begin_ == end_) {
            if (!wait_unless_stopping(fd_, POLLIN, read_timeout_ms_, listener_)) return -1;
            const long got = receive_some(fd_, buffer_.data(), buffer_.size());
            if (got <= 0) return got;
            begin_ = 0;
            end_ = static_cast<size_t>(got);
        }
        const size_t count = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_.data() + begin_, count);
        begin_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        size_t sent = 0;
        // A send may take only part of the data. Each pass waits afresh, so the write timeout
        // limits each piece, not the whole answer, and a cut is noticed between pieces.
        while (sent < size) {
            if (!is_writable()) return -1;
            const long n = send_some(fd_, std::string_view(ptr + sent, size - sent));
            if (n <= 0) return -1;
            sent += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(sent);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) ip = address_text(address, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) ip = address_text(address, port);
    }

    socket_t socket() const override { return fd_; }

private:
    socket_t fd_;
    int read_timeout_ms_;
    int write_timeout_ms_;
    // Held by reference so that a change made by another thread is seen during a wait.
    const std::atomic<socket_t>& listener_;  // INVALID_SOCKET once the server stops
    std::vector<char> buffer_;
    // The unread bytes are those from begin_ up to end_; equal values mean the buffer is empty.
    size_t begin_ = 0;
    size_t end_ = 0;
};

// httplib's task queue with named workers.
class NamedThreadPool : public httplib::TaskQueue {
public:
    NamedThreadPool(const std::string& name, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // The stop token is ignored: workers end through closing_, so shutdown() has to run
            // before the pool is destroyed.
            workers_.push_back(start_named_thread(name + "-" + std::to_string(i), [this](std::stop_token) { work(); }));
        }
    }

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(fn));
        }
        ready_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        // Done without the lock, since workers need mutex_ to finish the queue before they can be
        // joined.
        workers_.clear();  // joins
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
                // Closing alone does not end a worker: tasks still queued are run first, so their
                // sockets also get closed.
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Run outside the lock, or one long connection would block enqueue() and the other
            // workers.
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::vector<std::jthread> workers_;
};

}  // namespace

// A kept connection occupies its worker until it closes, so the thread count limits how many are
// served at once.
ConnectionServer::ConnectionServer(std::string thread_name, std::size_t threads) {
    // httplib owns the queue it is handed.
    new_task_queue = [thread_name, threads] {
        return std::make_unique<NamedThreadPool>(thread_name, threads).release();
    };
}

bool ConnectionServer::cut_current_connection() {
    if (current_socket == INVALID_SOCKET) return false;
    // The socket is shut down but not closed here; the serving loop still uses the descriptor and
    // closes it at the end. A repeated call just returns true.
    if (!current_cut) shutdown_socket(current_socket);
    current_cut = true;
    return true;
}

// Only sets a flag, which the serving loop checks once the current request has been processed.
void ConnectionServer::close_after_answer() { current_closing = true; }

bool ConnectionServer::process_and_close_socket(socket_t sock) {
    // For example, 5 s and 500000 us give 5500 ms.
    const int read_ms = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
    const int write_ms = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    SocketStream stream(sock, read_ms, write_ms, svr_sock_);
    current_socket = sock;
    current_cut = false;
    current_closing = false;
    // The handlers read Range themselves; httplib would otherwise cut every answer to it.
    const auto leave_ranges = [](httplib::Request& req) { req.ranges.clear(); };

    bool ok = false;
    // The last permitted request is processed with the close flag set: for a limit of 2, the first
    // gets false and the second true.
    std::size_t remaining = keep_alive_max_count_;
    while (remaining > 0 && !current_cut) {
        // Waits for the next request of a kept connection, noticing a stopping server.
        bool readable = false;
        for (int waited = 0; waited < keep_alive_timeout_sec_ * 1000 && svr_sock_ != INVALID_SOCKET;
             waited += POLL_SLICE_MS) {
            if ((readable = wait_for(sock, POLLIN, POLL_SLICE_MS))) break;
        }
        if (!readable || svr_sock_ == INVALID_SOCKET) break;
        bool connection_closed = false;
        ok = process_request(stream, remaining == 1, connection_closed, leave_ranges);
        if (!ok || connection_closed || current_closing) break;
        --remaining;
    }
    // Reset before the descriptor is closed: its number can then be given to a new connection,
    // which a stale value on this thread could cut.
    current_socket = INVALID_SOCKET;
    current_cut = false;
    current_closing = false;
    shutdown_socket(sock);
    close_socket(sock);
    return ok;
}

}  // namespace carrowen::fakes
