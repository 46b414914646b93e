/*
 * Looks up query parameters and headers of a recorded request by a linear search in which the
 * first match wins.
 */
#include "tests/fakes/recorded_request.h"

#include "core/http/http_response.h"

namespace carrowen::fakes {

// An absent parameter and an empty one look the same here; has() tells them apart.
std::string RecordedRequest::value(const std::string& name) const {
    for (const auto& [key, v] : query) {
        if (key == name) return v;
    }
    return {};
}

bool RecordedRequest::has(const std::string& name) const {
    for (const auto& entry : query) {
        if (entry.first == name) return true;
    }
    return false;
}

bool RecordedRequest::flag(const std::string& name) const { return value(name) == "true"; }

// Header names are compared by header_name_equal, unlike the exact match used for query names.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, v] : headers) {
        if (core::http::header_name_equal(key, name)) return v;
    }
    return std::nullopt;
}

}  // namespace carrowen::fakes
