/*
 * Describes scripted failures, picks the one a request gets and writes the error answers. The
 * DriveFault factories each fill in one kind of failure; FaultScript stores them as rules with
 * counters, and decide() both advances those counters and returns the chosen fault, so it must run
 * once per request. is_error() then separates faults that send_fault() can answer from those that
 * shape how the request is served.
 */
#include "tests/fakes/drive_faults.h"

#include "tests/fakes/drive_error.h"

namespace carrowen::fakes {
namespace {

// The words in the title of Google's front-end error pages.
const char* html_title(int status) {
    // Any other status, 500 and 503 included, is titled "Server Error".
    switch (status) {
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 429: return "Too Many Requests";
        default: return "Server Error";
    }
}

}  // namespace

// True only while every way of serving badly is unset. The status cannot tell, since it defaults
// to 503 even in a fault that only slows or cuts the answer. A cut after 0 bytes still counts as
// set, because the optional holds a value.
bool DriveFault::is_error() const {
    return !cut_request_after && !cut_response_after && slow_delay <= 0 && !store_at_most && !ignore_range &&
           !corrupt_stored_copy && !corrupt_body;
}

// Carries over only the settings that affect sending the answer; the upload, range and corruption
// settings are not part of it.
ResponseShaping DriveFault::shaping() const {
    ResponseShaping out;
    out.cut_after = cut_response_after;
    out.delay_seconds = slow_delay;
    out.piece_bytes = slow_piece;
    return out;
}

DriveFault DriveFault::error(int status, std::string reason, std::string message, std::string domain) {
    DriveFault fault;
    fault.status = status;
    fault.reason = std::move(reason);
    fault.message = std::move(message);
    fault.domain = std::move(domain);
    return fault;
}

DriveFault DriveFault::from(const DriveApiError& api_error) {
    // The error's location is not carried over, so the scripted answer names no parameter.
    DriveFault fault = error(api_error.status, api_error.reason, api_error.what(), api_error.domain);
    fault.retry_after = api_error.retry_after;
    return fault;
}

DriveFault DriveFault::html_page(int status) {
    DriveFault fault;
    fault.status = status;
    // The reason and message keep their defaults, which the HTML answer does not use.
    fault.html = true;
    return fault;
}

DriveFault DriveFault::rate_limited(std::optional<int> retry_after) {
    DriveFault fault = error(429, "rateLimitExceeded", "Rate Limit Exceeded", "usageLimits");
    fault.retry_after = retry_after;
    return fault;
}

DriveFault DriveFault::user_rate_limited() {
    return error(403, "userRateLimitExceeded", "User rate limit exceeded.", "usageLimits");
}

DriveFault DriveFault::backend_error(std::optional<int> retry_after) {
    DriveFault fault = error(503, "backendError", "Backend Error");
    fault.retry_after = retry_after;
    return fault;
}

DriveFault DriveFault::invalid_credentials() { return error(401, "authError", INVALID_CREDENTIALS_MESSAGE); }

DriveFault DriveFault::download_quota_exceeded() {
    return error(403, "downloadQuotaExceeded", "The download quota for this file has been exceeded.");
}

DriveFault DriveFault::cannot_download() { return from(cannot_download_file()); }

// The qualified name is needed: inside this member the plain name finds the member itself, which
// would call itself without end.
DriveFault DriveFault::storage_quota_exceeded() { return from(carrowen::fakes::storage_quota_exceeded()); }

DriveFault DriveFault::broken_request(std::uint64_t after_bytes) {
    DriveFault fault;
    // Setting this one field makes is_error() false, so the default 503 beside it is not an answer
    // to send.
    fault.cut_request_after = after_bytes;
    return fault;
}

DriveFault DriveFault::broken_response(std::uint64_t after_bytes) {
    DriveFault fault;
    fault.cut_response_after = after_bytes;
    return fault;
}

DriveFault DriveFault::slow_body(double delay_seconds, std::size_t piece_bytes) {
    DriveFault fault;
    fault.slow_delay = delay_seconds;
    fault.slow_piece = piece_bytes;
    return fault;
}

DriveFault DriveFault::short_store(std::uint64_t kept_bytes) {
    DriveFault fault;
    fault.store_at_most = kept_bytes;
    return fault;
}

DriveFault DriveFault::range_ignored() {
    DriveFault fault;
    fault.ignore_range = true;
    return fault;
}

DriveFault DriveFault::checksum_mismatch() {
    DriveFault fault;
    fault.corrupt_stored_copy = true;
    return fault;
}

DriveFault DriveFault::corrupt_body_sent() {
    DriveFault fault;
    fault.corrupt_body = true;
    return fault;
}

void FaultScript::add_nth(const RequestMatch& match, int nth, DriveFault fault) {
    // The rule skips nth - 1 matches and fires once: nth = 3 gives skip 2 and remaining 1. The
    // patterns are compiled here, so a malformed one throws std::regex_error when the script is
    // written, not when a request arrives.
    rules_.push_back({match.method, std::regex(match.path),
                      match.query.empty() ? std::nullopt : std::optional(std::regex(match.query)), nth - 1, 1,
                      std::move(fault)});
}

void FaultScript::add_every(const RequestMatch& match, DriveFault fault, int times) {
    // Nothing is skipped. A negative times never counts down, while 0 makes a rule that never
    // fires and is dropped at the next decide().
    rules_.push_back({match.method, std::regex(match.path),
                      match.query.empty() ? std::nullopt : std::optional(std::regex(match.query)), 0, times,
                      std::move(fault)});
}

void FaultScript::clear() { rules_.clear(); }

std::optional<DriveFault> FaultScript::decide(const RecordedRequest& request) {
    // Joins the recorded parameters as name=value with "&", giving for instance
    // "alt=media&fields=id", so one pattern can span several parameters.
    std::string raw_query;
    for (const auto& [name, value] : request.query) {
        raw_query += (raw_query.empty() ? "" : "&") + name + "=" + value;
    }
    std::optional<DriveFault> chosen;
    for (auto& rule : rules_) {
        if (rule.remaining == 0) continue;
        if (!rule.method.empty() && rule.method != request.method) continue;
        // The path pattern must cover the whole path, so "/files" does not match "/files/abc"; the
        // query pattern below may match any part.
        if (!std::regex_match(request.path, rule.path)) continue;
        if (rule.query && !std::regex_search(raw_query, *rule.query)) continue;
        // Every matching rule counts the request, whether or not an earlier one fires.
        if (rule.skip > 0) {
            // With two rules for the same requests, nth 1 and nth 2, the first request fires one
            // and lowers the other's skip from 1 to 0; the second request then fires that other
            // rule.
            --rule.skip;
            continue;
        }
        // The earliest added rule that is ready wins. A later one that is also ready keeps its
        // remaining count and can fire on a following request.
        if (chosen) continue;
        if (rule.remaining > 0) --rule.remaining;
        // Copied, because the rule itself may be erased below.
        chosen = rule.fault;
    }
    // Spent rules go only after the loop, since erasing inside it would invalidate the iteration.
    // Unlimited rules stay, as their count is negative.
    std::erase_if(rules_, [](const Rule& rule) { return rule.remaining == 0; });
    return chosen;
}

// Meant for faults where is_error() holds: it reads only the status, texts, html flag and retry
// delay, and ignores the cut, slow and corruption settings.
void send_fault(httplib::Response& res, const DriveFault& fault) {
    if (fault.retry_after) res.set_header("Retry-After", std::to_string(*fault.retry_after));
    res.status = fault.status;
    // Tested before the 401 case, so an HTML page with status 401 carries no challenge.
    if (fault.html) {
        res.set_content("<!DOCTYPE html><html lang=en><meta charset=utf-8><title>Error " +
                            std::to_string(fault.status) + " (" + html_title(fault.status) + ")!!1</title><p><b>" +
                            std::to_string(fault.status) + ".</b> <ins>That's an error.</ins></html>",
                        "text/html; charset=UTF-8");
        return;
    }
    if (fault.status == 401) {
        // Clients tell an expired token by the challenge, as with Drive's own refusals.
        res.set_header("WWW-Authenticate", bearer_challenge(fault.reason));
        res.set_content(unauthorized_body(fault.reason, fault.message).dump(1), "application/json; charset=UTF-8");
        return;
    }
    res.set_content(drive_error_body(fault.status, fault.reason, fault.message, fault.domain).dump(1),
                    "application/json; charset=UTF-8");
}

}  // namespace carrowen::fakes
