#pragma once
// Sorting Drive's error answers into limits (wait), fatal refusals (stop the job) and the
// rest (retry or fail the attempt).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/drive/drive_client.h"
#include "core/drive/drive_error_decision.h"
#include "core/http/http_response.h"
#include "upload_engine/upload_errors.h"

namespace carrowen::upload {

using Json = nlohmann::ordered_json;
// Drive's reasons, one list for both directions (core/drive/drive_error_decision.h).
using core::drive::DAILY_LIMIT_REASONS;
using core::drive::PERMISSION_REASONS;
using core::drive::RATE_LIMIT_REASONS;
using core::drive::Reasons;
using core::drive::STORAGE_FULL_REASONS;

struct ErrorDetails {
    Reasons reasons;
    std::string message;
};

// Reasons and message of Drive's error body; empty for any other shape.
ErrorDetails error_details(long status, const Json& payload);

// The fatal error for this answer, or null when retrying may still help. `context` names
// what was being done ("looking for '<name>'", "parent <id>"), empty for chunk answers.
std::optional<FatalTransferError> fatal_for(long status, const Reasons& reasons, std::string_view message,
                                            std::string_view context = {});

bool is_daily_limit(const Reasons& reasons, std::string_view message);

// For the metadata calls (folder lookup and creation): the fatal error, or null when the
// caller should raise the Drive error itself.
std::optional<FatalTransferError> classify_http_error(const core::drive::DriveHttpError& error,
                                                      std::string_view context = {});

// Non-empty error.errors[].reason of a raw answer, in order.
std::vector<std::string> parse_drive_error_reasons(const core::http::HttpResponse& response);

// Seconds to wait from a Retry-After value: a decimal number (however long), or an HTTP
// date counted from clock::now(), never below 0. Null when there is no usable value.
using core::drive::parse_retry_after_seconds;
std::optional<std::int64_t> parse_retry_after_seconds(const core::http::HttpResponse& response);

bool is_drive_rate_limit_response(const core::http::HttpResponse& response);

// The body of an answer as JSON; an empty object when it is not JSON.
Json parse_body(std::string_view body);

}  // namespace carrowen::upload
