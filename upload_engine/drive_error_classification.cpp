/*
 * Reads the reasons and the message out of Drive's JSON error answers and matches them, together
 * with the HTTP status, against shared reason sets and a few phrases. A body of another shape
 * yields no reasons instead of an exception. For a caught Drive error, classify_http_error chains
 * parse_body, error_details and fatal_for; the functions that take a raw answer walk its body
 * themselves. No state is kept between calls.
 */
#include "upload_engine/drive_error_classification.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "base/clock.h"
#include "core/http/http_headers.h"

namespace carrowen::upload {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which is
// what bytes above 127 are where char is signed.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool any_of(const Reasons& reasons, const Reasons& set) {
    return std::any_of(reasons.begin(), reasons.end(), [&](const std::string& r) { return set.contains(r); });
}

std::string where(std::string_view context) {
    return context.empty() ? std::string() : " (" + std::string(context) + ")";
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// The third argument turns parse exceptions off, so bad JSON arrives as a discarded value and is
// replaced. Valid JSON that is not an object, such as an array, is returned as it is, so callers
// still have to test is_object().
Json parse_body(std::string_view body) {
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return Json::object();
    return parsed;
}

// Every level is checked before it is read, and a malformed entry is passed over without losing
// the others. An error object with message "m" and the reasons "a" and "" gives the one reason "a"
// and the message "m".
ErrorDetails error_details(long /*status*/, const Json& payload) {
    ErrorDetails details;
    if (!payload.is_object()) return details;
    const auto error = payload.find("error");
    if (error == payload.end() || !error->is_object()) return details;
    if (const auto errors = error->find("errors"); errors != error->end() && errors->is_array()) {
        for (const auto& item : *errors) {
            if (!item.is_object()) continue;
            const auto reason = item.find("reason");
            if (reason != item.end() && reason->is_string() && !reason->get<std::string>().empty())
                details.reasons.insert(reason->get<std::string>());
        }
    }
    if (const auto message = error->find("message"); message != error->end() && message->is_string())
        details.message = message->get<std::string>();
    return details;
}

std::optional<FatalTransferError> fatal_for(long status, const Reasons& reasons, std::string_view message,
                                            std::string_view context) {
    // The first match wins, so the order of the tests counts: a 403 whose message mentions both
    // the storage quota and a permission is reported as full storage.
    const std::string text = lower(message);
    if (any_of(reasons, STORAGE_FULL_REASONS) || contains(text, "storage quota")) {
        // These two reasons concern the number of items, where freeing space would not help, so
        // they get their own advice. The test sits inside the storage branch: a reason added here
        // must also be in STORAGE_FULL_REASONS, unless the message names the storage quota.
        if (reasons.contains("teamDriveFileLimitExceeded") || reasons.contains("numChildrenInNonRootLimitExceeded"))
            return FatalTransferError("Shared drive item limit reached",
                                      "This shared drive or folder holds the maximum number of items Google "
                                      "allows. Choose another destination, then start the upload again.");
        return FatalTransferError("Google Drive storage full",
                                  "The Drive account or shared drive has no space left. Free up space or choose "
                                  "another destination, then start the upload again. Files already uploaded are "
                                  "kept.");
    }
    if (any_of(reasons, PERMISSION_REASONS) || (status == 403 && contains(text, "permission")))
        return FatalTransferError("No permission to this folder",
                                  "This Google account can't add files to the destination folder" + where(context) +
                                      ". Ask its owner for Contributor (shared drives) or Editor access, or choose "
                                      "another folder.");
    // A 404 is fatal only when a context was given. Chunk answers come without one, so theirs
    // falls through to null and is left to the caller.
    if (status == 404 && !context.empty())
        return FatalTransferError("Destination folder not found",
                                  "The Drive folder" + where(context) +
                                      " no longer exists or this account can't see it. Choose the destination "
                                      "again.");
    return std::nullopt;
}

bool is_daily_limit(const Reasons& reasons, std::string_view message) {
    const std::string text = lower(message);
    return any_of(reasons, DAILY_LIMIT_REASONS) || contains(text, "daily") || contains(text, "750");
}

std::optional<FatalTransferError> classify_http_error(const core::drive::DriveHttpError& error,
                                                      std::string_view context) {
    ErrorDetails details = error_details(error.status(), parse_body(error.body()));
    // When the body holds no message, the exception's own text takes its place, so the phrase
    // tests in fatal_for still have something to search.
    if (details.message.empty()) details.message = error.what();
    return fatal_for(error.status(), details.reasons, details.message, context);
}

std::vector<std::string> parse_drive_error_reasons(const core::http::HttpResponse& response) {
    std::vector<std::string> reasons;
    const Json body = parse_body(response.body);
    if (!body.is_object()) return reasons;
    const auto error = body.find("error");
    if (error == body.end() || !error->is_object()) return reasons;
    const auto errors = error->find("errors");
    if (errors == error->end() || !errors->is_array()) return reasons;
    for (const auto& item : *errors) {
        if (!item.is_object()) continue;
        const auto reason = item.find("reason");
        if (reason != item.end() && reason->is_string() && !reason->get<std::string>().empty())
            reasons.push_back(reason->get<std::string>());
    }
    return reasons;
}

std::optional<std::int64_t> parse_retry_after_seconds(const core::http::HttpResponse& response) {
    const auto header = response.header("Retry-After");
    if (!header) return std::nullopt;
    // The explicit string_view picks the overload taken from core::drive, which parses the value;
    // this one just fetches the header.
    return parse_retry_after_seconds(std::string_view(*header));
}

bool is_drive_rate_limit_response(const core::http::HttpResponse& response) {
    if (response.status == 429) return true;
    for (const auto& reason : parse_drive_error_reasons(response))
        if (RATE_LIMIT_REASONS.contains(reason)) return true;
    // Parsed directly because parse_body would turn plain text into an empty object. Here the two
    // cases must stay apart: a body that is not a JSON object is searched as raw text, limited to
    // its first 500 bytes, while an object without a message leaves the text empty and gives
    // false.
    const Json body = Json::parse(response.body, nullptr, false);
    std::string message;
    if (!body.is_discarded() && body.is_object()) {
        const auto error = body.find("error");
        if (error != body.end() && error->is_object()) {
            const auto text = error->find("message");
            if (text != error->end() && text->is_string()) message = text->get<std::string>();
        }
    } else {
        message = response.body.substr(0, 500);
    }
    return contains(lower(message), "rate limit");
}

}  // namespace carrowen::upload
