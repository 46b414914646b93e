#pragma once
// Shapes of bridge values for the log: kinds and sizes, never content, so no name, path or
// Drive data reaches the log through the bridge. The one exception is the text of an
// `error` entry of a result record, which is a sentence for the user.
//
//   null, true, 12, 1.5         the value itself
//   "abc"                       text[3]            (characters, not bytes)
//   [1, 2] at depth 0           list[2] of 1       (deeper: list[2])
//   {"error": "Not found"}      record(error="Not found")
//   {"ok": false, "items": []}  record(keys=[items, ok], ok=false)

#include <string>

#include "app/bridge/bridge_error.h"

namespace carrowen::app {

inline constexpr std::size_t SHAPE_MAX_KEYS = 12;

std::string short_shape(const Json& value, int depth = 0);
// The argument list of a call: "args[N]", followed by " of <first>" when not empty.
std::string args_shape(const Json& args);

// Length of UTF-8 text in code points.
std::size_t utf8_length(std::string_view text);
// The first `count` code points of UTF-8 text.
std::string utf8_prefix(std::string_view text, std::size_t count);

}  // namespace carrowen::app
