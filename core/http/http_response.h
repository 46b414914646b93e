#pragma once
// An HTTP answer as the transfer code sees it: status, headers and the whole body.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carrowen::core::http {

struct HttpResponse {
    long status = 0;
    // In arrival order; names keep the server's spelling.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set when a streamed body was cut short by its sink (see http_client.h).
    bool cancelled = false;

    // Value of the first header called `name`, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

// ASCII case-insensitive equality, as HTTP header names compare.
bool header_name_equal(std::string_view a, std::string_view b);

}  // namespace carrowen::core::http
