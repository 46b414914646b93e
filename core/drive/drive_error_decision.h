#pragma once
// What to do about one Drive error answer, for uploads and downloads alike: try again, wait
// out a limit, open a new upload session, renew the token, stop the job, or give the file
// up. A pure function of the answer and of what was being done; the caller acts on it.
// Error answers: https://developers.google.com/drive/api/guides/handle-errors
//
// The rules, in order:
//   1. what each request has always read first:
//      - a folder call: a refusal that no folder can take (storage full, item limit, no
//        permission, folder gone), read from Drive's message or else from the Drive error's
//        own text ("HTTP 403: <start of the body>"), so that an id or an app number
//        holding "750" cannot pass for the daily limit;
//      - a status check: 404 or 410, the session gone, whatever the body says;
//      - a download request: 401, the token refused, whatever else the body says;
//   2. a limit: of the request rate (status 429, a RATE_LIMIT_REASONS reason, Drive's
//      message saying "rate limit", or the first 500 characters of a body that is not a
//      JSON object saying "rate limit" or "rateLimitExceeded"), or of the daily volume (a
//      DAILY_LIMIT_REASONS reason, Drive's message saying "daily" or "750");
//   3. opening a session or sending a chunk: the refusals of rule 1 (a chunk names no
//      folder, so its 404 is not "folder gone");
//   4. 401: the token was refused;
//   5. 408, 500, 502, 503, 504 (JSON or an HTML error page): a passing trouble;
//   6. 404 or 410 to a chunk: Google no longer knows the session;
//   7. anything else: Drive refuses this file, with refusal_reason().
// 429 is a limit (rule 2) for every request, never a plain retry: both directions try it
// again as before, and an upload still waits it out.
//
// How the engines act on each decision.
//
// Upload (its ports have renewed a refused token once before an answer gets here):
//   - opening a session, sending a chunk: WaitOutLimit makes the file wait
//     (FileRetryCounters::next_limit_wait; no attempt used up) and start again; Fatal stops
//     the job with its title and message. A chunk retries a Retry within the session (asks
//     Google what it holds, CHUNK_BACKOFF) and fails the attempt on RestartSession,
//     RenewToken and GiveUp: the session is dropped and the file tried again
//     (UPLOAD_ATTEMPT_BACKOFF). Opening a session fails the attempt on every other decision.
//   - status check: RestartSession opens a new session; anything else asks again later.
//   - folder call: Fatal stops the job; anything else raises the Drive error as it came.
//
// Download:
//   - range, export: Retry, and WaitOutLimit with `passing`, send the request again
//     (RANGE_BACKOFF, EXPORT_BACKOFF; Retry-After is not waited out). WaitOutLimit without
//     `passing` (a daily limit) gives the file up with refusal_reason(): a download does
//     not wait a day for one file. RenewToken renews the token once and sends again
//     without counting a failure; a second one gives the file up with refusal_reason().
//     A range that runs out of retries gives up with "HTTP <status>", an export with
//     refusal_reason(). A range shows a refusal as "<name>: <reason>"; an export as
//     "<name> is <reason>" for EXPORT_TOO_LARGE_TEXT, "Could not export <name> (<reason>)"
//     otherwise.
//   - source (reading what the download was asked to fetch): whatever the decision, the
//     download ends with refusal_reason(); its client has already renewed the token once.
// Fatal and RestartSession never come for a download request.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/drive/drive_client.h"

namespace carrowen::core::drive {

using Reasons = std::set<std::string, std::less<>>;

inline const Reasons STORAGE_FULL_REASONS = {"quotaExceeded", "storageQuotaExceeded",
                                             "shortcutTargetInvalid", "teamDriveFileLimitExceeded",
                                             "numChildrenInNonRootLimitExceeded"};
// Of STORAGE_FULL_REASONS, those that count items, not bytes.
inline const Reasons ITEM_LIMIT_REASONS = {"teamDriveFileLimitExceeded",
                                           "numChildrenInNonRootLimitExceeded"};
inline const Reasons PERMISSION_REASONS = {"domainPolicy",
                                           "cannotAddParent",
                                           "appNotAuthorizedToFile",
                                           "insufficientPermissions",
                                           "insufficientFilePermissions",
                                           "teamDriveMembershipRequired",
                                           "insufficientParentPermissions",
                                           "teamDrivesFolderMoveInNotSupported"};
inline const Reasons DAILY_LIMIT_REASONS = {"dailyLimitExceeded", "uploadLimitExceeded",
                                            "dailyLimitExceededUnreg"};
inline const Reasons RATE_LIMIT_REASONS = {"userRateLimitExceeded", "rateLimitExceeded"};
inline const Reasons DOWNLOAD_DISABLED_REASONS = {"cannotDownloadFile", "fileNotDownloadable"};
inline constexpr std::string_view DOWNLOAD_QUOTA_REASON = "downloadQuotaExceeded";
inline constexpr std::string_view EXPORT_TOO_LARGE_REASON = "exportSizeLimitExceeded";

inline constexpr std::string_view DOWNLOAD_PAUSED_TEXT =
    "Google has paused downloads of this file for 24 hours (too many downloads)";
inline constexpr std::string_view DOWNLOAD_DISABLED_TEXT =
    "The owner has turned off downloading for this file";
inline constexpr std::string_view EXPORT_TOO_LARGE_TEXT =
    "too large for Google to export (10 MB limit)";

enum class DriveRequest {
    Session,      // opening a resumable upload session in a folder
    Chunk,        // sending bytes into a session
    StatusCheck,  // asking a session how much it holds
    Folder,       // the upload's folder lookups and creations
    Range,        // a range of a file's content
    Export,       // a Workspace document exported whole
    Source,       // the download's reads of what it was asked to fetch
};

struct DriveErrorContext {
    DriveRequest request = DriveRequest::Chunk;
    // The folder as fatal messages name it: "parent <id>", "looking for '<name>'". Empty
    // for a chunk.
    std::string_view where;
};

struct DriveAnswer {
    long status = 0;
    std::string_view body;  // read up to ERROR_BODY_READ_BYTES
    std::optional<std::string_view> retry_after;
};

// A passing trouble: the same request may work in a moment.
struct Retry {
    bool operator==(const Retry&) const = default;
};

// Drive limits the requests (rate) or the day's volume (daily).
struct WaitOutLimit {
    std::optional<std::int64_t> retry_after_sec;  // parse_retry_after_seconds(), unbounded
    bool daily = false;
    // A short wait may already clear it: the answer is also a 429, a rate limit or a passing
    // trouble (rule 5). Always true when not daily.
    bool passing = true;
    bool operator==(const WaitOutLimit&) const = default;
};

// The upload session is gone; the file starts again in a new one.
struct RestartSession {
    bool operator==(const RestartSession&) const = default;
};

// The token was refused.
struct RenewToken {
    bool operator==(const RenewToken&) const = default;
};

// No file can go to this destination; the upload job stops.
struct Fatal {
    std::string title;
    std::string message;
    bool operator==(const Fatal&) const = default;
};

// Drive refuses this one file and no retry changes that.
struct GiveUp {
    std::string reason;  // refusal_reason()
    bool operator==(const GiveUp&) const = default;
};

using DriveErrorDecision =
    std::variant<Retry, WaitOutLimit, RestartSession, RenewToken, Fatal, GiveUp>;

// A download or a metadata request tries again after a passing trouble and after a limit
// that a short wait may clear; a daily limit or anything else is not worth another try.
bool worth_trying_again(const DriveErrorDecision& decision);

// A status that says Drive itself is in trouble (5xx). After one, the job asks Drive again
// with a small request; when that is refused too, the job waits for Drive as it waits for
// a network that is gone, and no file's attempts are spent on the outage.
inline bool is_server_trouble(long status) { return status >= 500 && status <= 599; }

// `now` (seconds since the Unix epoch) only dates a Retry-After given as an HTTP date.
DriveErrorDecision decide_drive_error(const DriveAnswer& answer, const DriveErrorContext& context,
                                      double now);
// The same at clock::now().
DriveErrorDecision decide_drive_error(const DriveAnswer& answer, const DriveErrorContext& context);

// The answer Drive's client decoded into `error` (it must outlive the result), and the
// decision on it at clock::now().
DriveAnswer answer_of(const DriveHttpError& error);
DriveErrorDecision decide_drive_error(const DriveHttpError& error, const DriveErrorContext& context);

// The sentence naming Drive's refusal of one file: for a range DOWNLOAD_PAUSED_TEXT or
// DOWNLOAD_DISABLED_TEXT, for an export EXPORT_TOO_LARGE_TEXT, by the body's reasons; for a
// source "Not found, or this Google account doesn't have access" (404), "Access denied by
// Google Drive (check sharing permissions)" (403); else "HTTP <status>" ("Google Drive
// error <status>" for a source).
std::string refusal_reason(const DriveAnswer& answer, DriveRequest request);

// Seconds to wait from a Retry-After value: a decimal number (however long: past 18 digits
// it is INT64_MAX, which the wait rule caps), or an HTTP date counted from `now`, never
// below 0. Null when there is no usable value (none, empty, negative, not a date).
std::optional<std::int64_t> parse_retry_after_seconds(std::optional<std::string_view> header,
                                                      double now);
// The same at clock::now().
std::optional<std::int64_t> parse_retry_after_seconds(std::optional<std::string_view> header);

}  // namespace carrowen::core::drive
