#pragma once
// Text that came from outside (a server's answer, a record written from one) shown in a
// log line: in double quotes, with every character that could end the line, fake a new
// one or hide in a terminal escaped, and cut to a length a support reader can use.
// Scrubbing (masking, redaction) still runs on the finished line.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace carrowen::app_logger {

inline constexpr std::size_t OUTSIDE_TEXT_MAX_BYTES = 200;

// "<text>" with \ and " escaped, \n \r \t written so, other control characters (C0, DEL,
// C1) and the Unicode line and paragraph separators as \u{XXXX}, bytes that are not UTF-8
// as \xNN; past `max_bytes` of the text, "..." and the count of bytes left out follow.
std::string outside_text(std::string_view text, std::size_t max_bytes = OUTSIDE_TEXT_MAX_BYTES);

// A JSON value from outside: a string as outside_text(), anything else as its compact JSON text
// with the same escaping and cut (a number stays a bare number).
std::string outside_value(const nlohmann::json& value, std::size_t max_bytes = OUTSIDE_TEXT_MAX_BYTES);

}  // namespace carrowen::app_logger
