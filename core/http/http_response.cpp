/*
 * Finds a response header by a linear scan in arrival order; case folding covers only A-Z, so the
 * result does not depend on the process locale.
 */
#include "core/http/http_response.h"

#include <algorithm>

namespace carrowen::core::http {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool header_name_equal(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (header_name_equal(key, name)) return value;
    }
    return std::nullopt;
}

}  // namespace carrowen::core::http
