// Drive's error answers: the body's reasons and message, and the Retry-After beside them.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "upload_engine/drive_error_classification.h"

using namespace carrowen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the status, the rest is the body.
    static constexpr long STATUSES[] = {400, 401, 403, 404, 408, 429, 500, 502, 503, 308};
    const long status = STATUSES[data[0] % std::size(STATUSES)];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

    const upload::Json payload = upload::parse_body(body);
    const upload::ErrorDetails details = upload::error_details(status, payload);
    upload::fatal_for(status, details.reasons, details.message, "looking for 'a'");
    upload::is_daily_limit(details.reasons, details.message);

    core::http::HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers = {{"Retry-After", body}};
    for (const auto& reason : upload::parse_drive_error_reasons(response)) FUZZ_CHECK(!reason.empty());
    upload::is_drive_rate_limit_response(response);
    if (const auto wait = upload::parse_retry_after_seconds(response)) FUZZ_CHECK(*wait >= 0);
    return 0;
}
