/*
 * Works out how long the sign-in listener may wait, recognises a complete request head, splits its
 * request line and builds the bytes of the answer, all without touching a socket.
 */
#include "core/auth/loopback_http.h"

#include <algorithm>

#include "base/clock.h"

namespace carrowen::core::auth::loopback_http {

// With the clock running 10 times faster, 2 seconds become 200 ms. The floor of 1 covers a
// deadline already past, since poll takes a negative wait as endless.
int wait_millis(double seconds) {
    const double real = seconds / std::max(1.0, clock::time_scale());
    return std::max(1, static_cast<int>(real * 1000.0));
}

RequestDeadlines::RequestDeadlines(double now) : whole(now + REQUEST_TOTAL_SECONDS), idle(now + REQUEST_READ_SECONDS) {}

// Moves only the idle limit: a connection begun at 100 has whole at 130, and bytes at 125 put idle
// at 135, so 130 still ends it.
void RequestDeadlines::bytes_arrived(double now) { idle = now + REQUEST_READ_SECONDS; }

bool RequestDeadlines::passed(double now) const { return now >= whole || now >= idle; }

int RequestDeadlines::next_wait_millis(double now) const {
    return std::min(STOP_CHECK_MILLIS, wait_millis(std::min(whole, idle) - now));
}

bool head_complete(const std::string& head) { return head.find("\r\n\r\n") != std::string::npos; }

std::optional<LoopbackRequest> parse_request_line(const std::string& head) {
    const std::string line = head.substr(0, head.find("\r\n"));
    const auto first = line.find(' ');
    if (first == std::string::npos) return std::nullopt;
    // Without a second space, as in "GET /", the rest of the line is the target.
    const auto second = line.find(' ', first + 1);
    LoopbackRequest request;
    request.method = line.substr(0, first);
    request.target =
        line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return request;
}

std::string response_text(const LoopbackResponse& response) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

}  // namespace carrowen::core::auth::loopback_http
