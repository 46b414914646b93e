#pragma once
// One request as the fake Drive received it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/http/http_client.h"

namespace carrowen::fakes {

struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    core::http::Params query;
    core::http::Params headers;
    // The body when the route reads it whole (metadata); media bodies go to disk and
    // only their length is kept.
    std::string body;
    std::uint64_t body_length = 0;
    std::string value(const std::string& name) const;  // query parameter, "" when absent
    bool has(const std::string& name) const;
    bool flag(const std::string& name) const;  // query parameter "true"
    std::optional<std::string> header(const std::string& name) const;
};

}  // namespace carrowen::fakes
