#pragma once
// Readers of the header values the transfer code acts on: the Range of a resumable
// upload's 308 answer, Content-Range, and Retry-After.

#include <cstdint>
#include <optional>
#include <string_view>

namespace carrowen::core::http {

// The offset an unfinished upload continues from, read from the Range header of its 308
// answer: "bytes=0-N" means bytes 0..N are stored, so N + 1; no header means nothing is
// stored, so 0. Nullopt for any other value (which the server never promises).
std::optional<std::uint64_t> next_upload_offset(std::optional<std::string_view> range_header);

// "bytes a-b/T", "bytes a-b/*", "bytes */T" (a <= b, and b < T when T is known).
struct ContentRange {
    std::optional<std::uint64_t> first, last;  // unset for "*" (unsatisfied range, status query)
    std::optional<std::uint64_t> total;        // unset for "*"
};
// Nullopt for anything else, "bytes */*" included.
std::optional<ContentRange> parse_content_range(std::string_view text);

// Seconds to wait from a Retry-After value: a delta ("120") or an HTTP date ("Sun, 06 Nov
// 1994 08:49:37 GMT", or one of the two obsolete forms every recipient must still read:
// "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994") taken relative to `now` (seconds since
// the Unix epoch; a date already past gives 0). Nullopt for anything else, negative
// deltas included. Callers apply their own bounds.
std::optional<double> parse_retry_after(std::string_view value, double now);

}  // namespace carrowen::core::http
