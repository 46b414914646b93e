#pragma once
// The HTTP side of the sign-in listener, apart from the sockets: how long to wait, when a
// request head is complete, what its request line says, and the bytes of an answer.

#include <optional>
#include <string>

#include "core/auth/loopback_server.h"

namespace carrowen::core::auth::loopback_http {

inline constexpr size_t MAX_HEAD_BYTES = 64 * 1024;
inline constexpr double REQUEST_READ_SECONDS = 10.0;  // a silent client must not hold the flow

// Real milliseconds for `seconds` of clock time (tests run the clock faster).
int wait_millis(double seconds);

bool head_complete(const std::string& head);
// Method and target of the request line; nothing when the line is malformed.
std::optional<LoopbackRequest> parse_request_line(const std::string& head);
// The whole answer; the connection is closed after it.
std::string response_text(const LoopbackResponse& response);

}  // namespace carrowen::core::auth::loopback_http
