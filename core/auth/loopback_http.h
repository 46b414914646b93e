#pragma once
// The HTTP side of the sign-in listener, apart from the sockets: how long to wait, when a
// request head is complete, what its request line says, and the bytes of an answer.

#include <optional>
#include <string>

#include "core/auth/loopback_server.h"

namespace carrowen::core::auth::loopback_http {

inline constexpr size_t MAX_HEAD_BYTES = 64 * 1024;
inline constexpr double REQUEST_READ_SECONDS = 10.0;  // a silent client must not hold the flow
// A whole request head, however it trickles in: one byte every few seconds must not hold
// the flow either.
inline constexpr double REQUEST_TOTAL_SECONDS = 30.0;
// How often a wait inside one connection looks at the stop request, in real milliseconds.
inline constexpr int STOP_CHECK_MILLIS = 100;

// Real milliseconds for `seconds` of clock time (tests run the clock faster).
int wait_millis(double seconds);

// When the reading of one request head must end, on the clock module's time.
struct RequestDeadlines {
    double whole;  // REQUEST_TOTAL_SECONDS after the connection came
    double idle;   // REQUEST_READ_SECONDS after the last bytes
    // Starts both at `now`.
    explicit RequestDeadlines(double now);
    void bytes_arrived(double now);
    bool passed(double now) const;
    // Real milliseconds for the next wait: until the nearer deadline, at most STOP_CHECK_MILLIS.
    int next_wait_millis(double now) const;
};

bool head_complete(const std::string& head);
// Method and target of the request line; nothing when the line is malformed.
std::optional<LoopbackRequest> parse_request_line(const std::string& head);
// The whole answer; the connection is closed after it.
std::string response_text(const LoopbackResponse& response);

}  // namespace carrowen::core::auth::loopback_http
