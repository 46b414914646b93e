#pragma once
// Reading JSON that a server sent. The parser itself keeps its own stack, but copying,
// comparing or writing a value out recurses once per level, so a few hundred thousand
// nested brackets would overflow a thread's stack long after the parse went well. Every
// answer from outside is therefore refused beyond a fixed depth, however it is used later.

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/errors.h"

namespace carrowen::core::http {

// Far deeper than any answer we read (Drive's deepest is about 5 levels).
inline constexpr int MAX_SERVER_JSON_DEPTH = 64;

// The text is not JSON, or nests deeper than allowed.
class ServerJsonError : public carrowen::Error {
public:
    using carrowen::Error::Error;
    const char* kind() const noexcept override { return "ServerJsonError"; }
};

// The parsed value; throws ServerJsonError.
nlohmann::json parse_server_json(std::string_view text, int max_depth = MAX_SERVER_JSON_DEPTH);

// The parsed value, or a discarded one (is_discarded()) when the text is not JSON or
// nests too deep: for readers that treat an unreadable answer as absent.
nlohmann::json parse_server_json_or_discarded(std::string_view text, int max_depth = MAX_SERVER_JSON_DEPTH);

}  // namespace carrowen::core::http
