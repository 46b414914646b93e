#pragma once
// Just enough UTF-8 for the scrubber: log text is treated as UTF-8 but may hold stray
// bytes (raw file names), which must never make scrubbing fail.

#include <cstddef>
#include <string>
#include <string_view>

namespace carrowen::app_logger::internal {

// Length in bytes of the well-formed character starting at `pos`, or 0 when the bytes
// there are not a valid UTF-8 sequence.
size_t utf8_char_length(std::string_view text, size_t pos);

// Start of the character that ends just before `pos` (pos itself when it cannot be
// found, e.g. stray continuation bytes).
size_t utf8_char_start_before(std::string_view text, size_t pos);

// Characters counted as Unicode code points; each invalid byte counts as one.
size_t utf8_length(std::string_view text);

// The text with every invalid byte sequence replaced by U+FFFD.
std::string utf8_sanitized(std::string_view text);

}  // namespace carrowen::app_logger::internal
