/*
 * Sorts one error answer into a decision by running ordered checks over its status, its JSON
 * reasons and message, and the raw start of its body. An answer can satisfy several checks and the
 * first one wins, so moving a check changes the outcome: a 403 with both a rate limit and a
 * permission reason waits when it answers a chunk, but is fatal for a folder call. No state is
 * kept between calls, and the clock enters only through the overloads without `now`.
 */
#include "core/drive/drive_error_decision.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "base/clock.h"
#include "core/drive/drive_error_body.h"
#include "core/http/http_headers.h"

namespace carrowen::core::drive {
namespace {

// Of a body that is not JSON, the part searched for limit words.
constexpr std::size_t RAW_TEXT_CHARS = 500;
// Of a body that is not Drive's JSON, the part a Drive error's text shows (drive_client.cpp).
constexpr std::size_t ERROR_TEXT_BODY_CHARS = 200;

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // non-ASCII bytes become where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool any_in(const DriveErrorBody& body, const Reasons& set) {
    return std::any_of(body.reasons.begin(), body.reasons.end(),
                       [&](const std::string& r) { return set.contains(r); });
}

// 429 is left out because rate_limited() claims it earlier. The same list also decides whether a
// daily limit counts as passing.
bool transient_status(long status) {
    return status == 408 || status == 500 || status == 502 || status == 503 || status == 504;
}

// The leading space belongs to the result, so a sentence reads well with or without it: "parent
// 12" gives " (parent 12)", and an empty value adds nothing.
std::string where_text(std::string_view where) {
    return where.empty() ? std::string() : " (" + std::string(where) + ")";
}

// The answer as the rules read it.
struct Reading {
    // A view into the answer's body, so a Reading must not outlive the buffer behind the
    // DriveAnswer; `body` holds its own copies.
    std::string_view raw;
    DriveErrorBody body;
};

Reading read(const DriveAnswer& answer) {
    return {answer.body.substr(0, ERROR_BODY_READ_BYTES), read_drive_error_body(answer.body)};
}

bool rate_limited(long status, const Reading& answer) {
    if (status == 429 || any_in(answer.body, RATE_LIMIT_REASONS)) return true;
    // For a JSON object only the reasons and the message count. Searching the raw text as well
    // would let "rate limit" in some unrelated field pass for a limit.
    if (answer.body.json_object) return contains(lower(answer.body.message), "rate limit");
    const std::string text = lower(answer.raw.substr(0, RAW_TEXT_CHARS));
    return contains(text, "rate limit") || contains(text, "ratelimitexceeded");
}

// The message is empty when the body is not JSON, so an HTML page never counts as a daily limit.
bool daily_limited(const Reading& answer) {
    const std::string text = lower(answer.body.message);
    return any_in(answer.body, DAILY_LIMIT_REASONS) || contains(text, "daily") ||
           contains(text, "750");
}

// The text the refusal rules read: Drive's message, or for a folder call the Drive error's
// own text ("HTTP 403: <start of the body>") when there is none.
std::string refusal_text(long status, const Reading& answer, DriveRequest request) {
    // Only a folder call without a message goes on to the raw body. For example, status 403 with
    // the body "Permission denied" becomes "http 403: permission denied", which the permission
    // rule then matches.
    if (!answer.body.message.empty() || request != DriveRequest::Folder)
        return lower(answer.body.message);
    std::string text = "HTTP " + std::to_string(status);
    if (!answer.raw.empty())
        text += ": " + std::string(answer.raw.substr(0, ERROR_TEXT_BODY_CHARS));
    return lower(text);
}

std::optional<Fatal> fatal_refusal(long status, const Reading& answer,
                                   const DriveErrorContext& context) {
    const std::string text = refusal_text(status, answer, context.request);
    if (any_in(answer.body, STORAGE_FULL_REASONS) || contains(text, "storage quota")) {
        // The item limit reasons are also in STORAGE_FULL_REASONS, which is what lets them reach
        // this inner test. teamDriveFileLimitExceeded ends here, while quotaExceeded goes on to
        // the storage text below.
        if (any_in(answer.body, ITEM_LIMIT_REASONS))
            return Fatal{"Shared drive item limit reached",
                         "This shared drive or folder holds the maximum number of items Google "
                         "allows. Choose "
                         "another destination, then start the upload again."};
        return Fatal{
            "Google Drive storage full",
            "The Drive account or shared drive has no space left. Free up space or choose another "
            "destination, then start the upload again. Files already uploaded are kept."};
    }
    // A permission reason counts with any status, but the mere word in the text needs a 403.
    if (any_in(answer.body, PERMISSION_REASONS) || (status == 403 && contains(text, "permission")))
        return Fatal{"No permission to this folder",
                     "This Google account can't add files to the destination folder" +
                         where_text(context.where) +
                         ". Ask its owner for Contributor (shared drives) or Editor access, or "
                         "choose another "
                         "folder."};
    const bool names_folder =
        context.request == DriveRequest::Session || context.request == DriveRequest::Folder;
    if (status == 404 && names_folder)
        return Fatal{
            "Destination folder not found",
            "The Drive folder" + where_text(context.where) +
                " no longer exists or this account can't see it. Choose the destination again."};
    return std::nullopt;
}

// Folder is absent because read_first() has already put it through fatal_refusal(), and a second
// run would find nothing new.
bool judged_for_refusal(DriveRequest request) {
    return request == DriveRequest::Session || request == DriveRequest::Chunk;
}

bool downloading(DriveRequest request) {
    return request == DriveRequest::Range || request == DriveRequest::Export ||
           request == DriveRequest::Source;
}

bool session_gone(long status, DriveRequest request) {
    return (status == 404 || status == 410) &&
           (request == DriveRequest::Chunk || request == DriveRequest::StatusCheck);
}

// What a request reads before the limits (rule 1 of the header).
std::optional<DriveErrorDecision> read_first(long status, const Reading& answer,
                                             const DriveErrorContext& context) {
    if (context.request == DriveRequest::Folder)
        if (auto fatal = fatal_refusal(status, answer, context)) return *fatal;
    if (context.request == DriveRequest::StatusCheck && session_gone(status, context.request))
        return RestartSession{};
    // Placed before the limits so that a 401 with the reason dailyLimitExceededUnreg renews the
    // token for a download; the same answer to a chunk is taken as a daily limit.
    if (downloading(context.request) && status == 401) return RenewToken{};
    return std::nullopt;
}

// Both GiveUp and refusal_reason() take their text from here, so the two stay the same. A range or
// export whose reasons match nothing leaves the switch and gets the plain status, such as "HTTP
// 403"; a source returns from inside its case.
std::string reason_of(long status, const DriveErrorBody& body, DriveRequest request) {
    switch (request) {
        case DriveRequest::Range:
            if (body.has_reason(DOWNLOAD_QUOTA_REASON)) return std::string(DOWNLOAD_PAUSED_TEXT);
            if (any_in(body, DOWNLOAD_DISABLED_REASONS)) return std::string(DOWNLOAD_DISABLED_TEXT);
            break;
        case DriveRequest::Export:
            if (body.has_reason(EXPORT_TOO_LARGE_REASON)) return std::string(EXPORT_TOO_LARGE_TEXT);
            break;
        case DriveRequest::Source:
            if (status == 404) return "Not found, or this Google account doesn't have access";
            if (status == 403) return "Access denied by Google Drive (check sharing permissions)";
            return "Google Drive error " + std::to_string(status);
        default:
            break;
    }
    return "HTTP " + std::to_string(status);
}

std::int64_t whole_seconds(double seconds) {
    // HTTP dates end in year 9999, but `now` comes from the caller.
    constexpr auto most = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    // INT64_MAX has no exact double and rounds up to 2^63, which no longer fits. Testing with >=
    // catches that value before the cast, where an out-of-range double would be undefined. Below
    // it, negative values become 0 and fractions are cut, so 1.9 gives 1.
    if (seconds >= most) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::max(seconds, 0.0));
}

}  // namespace

DriveAnswer answer_of(const DriveHttpError& error) {
    std::optional<std::string_view> retry_after;
    if (error.retry_after()) retry_after = *error.retry_after();
    return {error.status(), error.body(), retry_after};
}

DriveErrorDecision decide_drive_error(const DriveHttpError& error, const DriveErrorContext& context) {
    return decide_drive_error(answer_of(error), context);
}

// A 503 without a limit is a Retry and gives true. A 403 with dailyLimitExceeded gives false
// unless it also shows a rate limit, and the same reason with a 503 gives true because the limit
// is then marked passing.
bool worth_trying_again(const DriveErrorDecision& decision) {
    const auto* limit = std::get_if<WaitOutLimit>(&decision);
    return std::holds_alternative<Retry>(decision) || (limit && limit->passing);
}

DriveErrorDecision decide_drive_error(const DriveAnswer& answer, const DriveErrorContext& context,
                                      double now) {
    const Reading reading = read(answer);
    const long status = answer.status;
    if (auto first = read_first(status, reading, context)) return *first;
    const bool rate = rate_limited(status, reading);
    // Worked out even when `rate` is already true, because the decision reports both: an answer
    // can be a rate limit and a daily one at once.
    const bool daily = daily_limited(reading);
    if (rate || daily)
        return WaitOutLimit{parse_retry_after_seconds(answer.retry_after, now), daily,
                            rate || transient_status(status)};
    if (judged_for_refusal(context.request))
        if (auto fatal = fatal_refusal(status, reading, context)) return *fatal;
    if (status == 401) return RenewToken{};
    if (transient_status(status)) return Retry{};
    // Only a chunk can still match here, since a status check left through read_first(). A chunk's
    // 404 with a rateLimitExceeded reason therefore waits for the limit instead of restarting the
    // session.
    if (session_gone(status, context.request)) return RestartSession{};
    return GiveUp{reason_of(status, reading.body, context.request)};
}

DriveErrorDecision decide_drive_error(const DriveAnswer& answer, const DriveErrorContext& context) {
    return decide_drive_error(answer, context, clock::now());
}

// Does not look at what decide_drive_error() would choose, so it also gives a text for limits and
// refused tokens that a caller has decided to stop retrying.
std::string refusal_reason(const DriveAnswer& answer, DriveRequest request) {
    return reason_of(answer.status, read_drive_error_body(answer.body), request);
}

std::optional<std::int64_t> parse_retry_after_seconds(std::optional<std::string_view> header,
                                                      double now) {
    if (!header) return std::nullopt;
    std::string_view value = *header;
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
        value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    // A sign or a decimal point fails this test and sends the value on to
    // http::parse_retry_after().
    if (std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // A number too long for 64 bits is still "a very long wait"; the wait rule caps it.
        if (value.size() > 18) return std::numeric_limits<std::int64_t>::max();
        // At most 18 digits get here, and the largest such number is below INT64_MAX, so
        // std::stoll cannot throw for range.
        return std::stoll(std::string(value));
    }
    const auto seconds = http::parse_retry_after(value, now);
    if (!seconds) return std::nullopt;
    return whole_seconds(*seconds);
}

std::optional<std::int64_t> parse_retry_after_seconds(std::optional<std::string_view> header) {
    return parse_retry_after_seconds(header, clock::now());
}

}  // namespace carrowen::core::drive
