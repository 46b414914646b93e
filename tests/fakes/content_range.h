#pragma once
// The Content-Range header of upload requests.

#include <cstdint>
#include <optional>
#include <string>

namespace carrowen::fakes {

// "bytes a-b/T", "bytes a-b/*", "bytes */T", "bytes */*".
struct ContentRange {
    std::optional<std::uint64_t> first, last;  // unset for a status query
    std::optional<std::uint64_t> total;        // unset for "*"
};

// Nullopt for anything else.
std::optional<ContentRange> parse_content_range(const std::string& text);

// A decimal number of at most 19 digits, nothing else.
bool parse_decimal(const std::string& text, std::uint64_t& out);

}  // namespace carrowen::fakes
