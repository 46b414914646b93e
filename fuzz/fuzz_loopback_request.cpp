// The sign-in listener's request head: request line, then the query of its target.
#include <cstdint>
#include <string>

#include "core/auth/loopback_http.h"
#include "core/http/http_client.h"
#include "fuzz/fuzz_check.h"

using namespace carrowen::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string head(reinterpret_cast<const char*>(data), size);
    auth::loopback_http::head_complete(head);
    if (const auto request = auth::loopback_http::parse_request_line(head)) {
        // Both come from the first line alone and hold no separator of it.
        FUZZ_CHECK(request->method.find(' ') == std::string::npos);
        FUZZ_CHECK(request->target.find(' ') == std::string::npos);
        FUZZ_CHECK(request->target.find("\r\n") == std::string::npos);
        const auto query = request->target.find('?');
        if (query != std::string::npos) http::parse_query(std::string_view(request->target).substr(query + 1));
    }
    // Whatever the bytes, encoding then decoding gives them back.
    FUZZ_CHECK(http::url_decode(http::url_encode(head)) == head);
    FUZZ_CHECK(http::url_decode(http::url_encode(head), true) == head);
    return 0;
}
