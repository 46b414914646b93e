/*
 * Parses a Content-Range value strictly: the "bytes " prefix is removed, the rest is split at the
 * slash, and parse_decimal() checks each number, so one malformed part rejects the whole text.
 */
#include "tests/fakes/content_range.h"

namespace carrowen::fakes {

bool parse_decimal(const std::string& text, std::uint64_t& out) {
    // The largest 19-digit number, 9999999999999999999, fits in 64 bits, so stoull cannot
    // overflow; a refusal leaves out untouched.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(text);
    return true;
}

std::optional<ContentRange> parse_content_range(const std::string& text) {
    if (text.rfind("bytes ", 0) != 0) return std::nullopt;
    const std::string range_text = text.substr(6);
    const auto slash = range_text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string span = range_text.substr(0, slash), total = range_text.substr(slash + 1);
    ContentRange range;
    if (total != "*") {
        std::uint64_t value = 0;
        if (!parse_decimal(total, value)) return std::nullopt;
        range.total = value;
    }
    if (span == "*") return range;
    const auto dash = span.find('-');
    std::uint64_t first = 0, last = 0;
    if (dash == std::string::npos || !parse_decimal(span.substr(0, dash), first) ||
        !parse_decimal(span.substr(dash + 1), last)) {
        return std::nullopt;
    }
    range.first = first;
    range.last = last;
    return range;
}

}  // namespace carrowen::fakes
