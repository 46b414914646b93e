#pragma once
// HTTP dates as servers send them in Retry-After.

#include <optional>
#include <string_view>

namespace carrowen::upload {

// Seconds since the Unix epoch of an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" or "Sun Nov  6 08:49:37 1994". A missing zone, GMT,
// UTC or Z mean UTC; "+hhmm"/"-hhmm" are honoured. Null for anything else.
std::optional<double> parse_http_date(std::string_view text);

}  // namespace carrowen::upload
