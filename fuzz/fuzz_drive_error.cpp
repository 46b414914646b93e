// Drive's error answers: the decision on the body's reasons and message, and the
// Retry-After beside them, for every kind of request.
#include <cstdint>
#include <string>
#include <variant>

#include "core/drive/drive_error_body.h"
#include "core/drive/drive_error_decision.h"
#include "fuzz/fuzz_check.h"

using namespace carrowen::core::drive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte picks the status, the second the request, the rest is the body.
    static constexpr long STATUSES[] = {400, 401, 403, 404, 408, 410, 429, 500, 502, 503, 308};
    static constexpr DriveRequest REQUESTS[] = {DriveRequest::Session, DriveRequest::Chunk,  DriveRequest::StatusCheck,
                                                DriveRequest::Folder,  DriveRequest::Range,  DriveRequest::Export,
                                                DriveRequest::Source};
    const long status = STATUSES[data[0] % std::size(STATUSES)];
    const DriveRequest request = REQUESTS[data[1] % std::size(REQUESTS)];
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);

    for (const auto& reason : read_drive_error_body(body).reasons) FUZZ_CHECK(!reason.empty());
    const DriveAnswer answer{status, body, body};
    const DriveErrorDecision decision = decide_drive_error(answer, {request, "looking for 'a'"}, 1'700'000'000.0);
    if (const auto* limit = std::get_if<WaitOutLimit>(&decision); limit && limit->retry_after_sec)
        FUZZ_CHECK(*limit->retry_after_sec >= 0);
    if (const auto* fatal = std::get_if<Fatal>(&decision)) FUZZ_CHECK(!fatal->title.empty());
    FUZZ_CHECK(!refusal_reason(answer, request).empty());
    if (const auto wait = parse_retry_after_seconds(body, 1'700'000'000.0)) FUZZ_CHECK(*wait >= 0);
    return 0;
}
