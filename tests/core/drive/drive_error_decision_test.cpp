// How Drive's error answers are decided: limits, refusals, tokens, passing troubles, gone
// sessions and refused files, for every kind of request, and bodies of any shape.

#include "core/drive/drive_error_decision.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "core/drive/drive_error_body.h"

namespace carrowen::core::drive {

// Readable failures: which decision came, with its fields.
void PrintTo(const Retry&, std::ostream* out) { *out << "Retry"; }
// GoogleTest finds these printers by argument-dependent lookup, so they stand in the namespace of
// the decision types and not in the unnamed one below. A dash means no waiting time was given:
// {3600, true, false} prints as "WaitOutLimit{3600, daily}".
void PrintTo(const WaitOutLimit& wait, std::ostream* out) {
    *out << "WaitOutLimit{" << (wait.retry_after_sec ? std::to_string(*wait.retry_after_sec) : "-")
         << (wait.daily ? ", daily" : "") << (wait.passing ? ", passing" : "") << "}";
}
void PrintTo(const RestartSession&, std::ostream* out) { *out << "RestartSession"; }
void PrintTo(const RenewToken&, std::ostream* out) { *out << "RenewToken"; }
void PrintTo(const Fatal& fatal, std::ostream* out) { *out << "Fatal{" << fatal.title << ": " << fatal.message << "}"; }
void PrintTo(const GiveUp& give_up, std::ostream* out) { *out << "GiveUp{" << give_up.reason << "}"; }

namespace {

using R = DriveRequest;
using Json = nlohmann::ordered_json;  // keys in the order Drive sends them

// The fixed "now" of the tables. Dates in Retry-After headers are chosen relative to it: 08:50:37
// on the same day is 60 seconds ahead.
constexpr double NOW = 784111777.0;  // Sun, 06 Nov 1994 08:49:37 GMT

// Drive's legacy error shape: errors[] first, the message repeated at the top.
std::string legacy(int code, const std::string& reason, const std::string& message) {
    // An empty reason is dropped when the body is read, so legacy(403, "", text) builds an answer
    // in which only the message can decide.
    return Json{{"error",
                 {{"errors", Json::array({{{"domain", "global"}, {"reason", reason}, {"message", message}}})},
                  {"code", code},
                  {"message", message}}}}
        .dump();
}

// The current shape: code and message first, errors[] after, a status.
std::string current(int code, const std::string& message, const std::string& reason, const std::string& status) {
    // The message is written twice before the reason. A message of 400 characters therefore pushes
    // the reason more than 800 characters into the body, which one row uses to show that JSON
    // reasons are found beyond the 500 characters read of an HTML page.
    return Json{{"error",
                 {{"code", code},
                  {"message", message},
                  {"errors", Json::array({{{"message", message}, {"domain", "global"}, {"reason", reason}}})},
                  {"status", status}}}}
        .dump();
}

// Holds none of the limit or permission wording. That matters for a chunk, where a limit named in
// the body is read before the 401 itself.
const std::string INVALID_CREDENTIALS =
    R"({"error":{"code":401,"message":"Request had invalid authentication credentials. Expected OAuth 2 access )"
    R"(token, login cookie or other valid authentication credential. See https://developers.google.com/identity/)"
    R"(sign-in/web/devconsole-project.","errors":[{"message":"Invalid Credentials","domain":"global",)"
    R"("reason":"authError","location":"Authorization","locationType":"header"}],"status":"UNAUTHENTICATED"}})";
const std::string HTML_408 =
    "<html><head><title>Error 408 (Request Timeout)!!1</title></head><body><p><b>408.</b> <ins>That's an "
    "error.</ins></p></body></html>";
const std::string HTML_502 =
    "<!DOCTYPE html><html lang=en><title>Error 502 (Server Error)!!1</title><p><b>502.</b> <ins>That's an "
    "error.</ins><p>The server encountered a temporary error and could not complete your request.";
// The page contains the word "permission". A folder call reads that text and reports a missing
// permission, while a chunk or a session ignores it and ends as "HTTP 403".
const std::string HTML_403 =
    "<!DOCTYPE html><html lang=en><title>Error 403 (Forbidden)!!1</title><p><b>403.</b> <ins>That's an "
    "error.</ins><p>Your client does not have permission to get URL <code>/drive/v3/files</code> from this server.";
// Drive's per-user limit; the project number is where a "750" may hide.
const std::string USER_RATE_LIMIT_LONG = legacy(
    403, "userRateLimitExceeded",
    "User Rate Limit Exceeded. Rate of requests for user exceed configured project quota. You may consider "
    "re-evaluating expected per-user traffic to the API and adjust project quota limits accordingly. You may "
    "monitor aggregate quota usage and adjust limits in the API Console: "
    "https://console.developers.google.com/apis/api/drive.googleapis.com/quotas?project=417506");
// This reason is not what makes it a limit: the words "Rate limit" at the start of the message do,
// in any letter case.
const std::string SHARING_RATE_LIMIT = legacy(
    403, "sharingRateLimitExceeded",
    "Rate limit exceeded. User message: \"These item(s) could not be shared because a rate limit was exceeded: "
    "a.txt\"");
// The file id contains "750", the digits that mark the daily limit in a message. A status check
// must restart the session before looking at the text; a chunk reads the same answer as the daily
// limit.
const std::string NOT_FOUND_750 = legacy(404, "notFound", "File not found: 1A750b.");
// The app number begins with 750. A folder call takes the permission reason first and reports a
// refusal, but a chunk looks for limits first and waits for the daily one.
const std::string APP_NOT_AUTHORIZED_750 = legacy(
    403, "appNotAuthorizedToFile",
    "The authenticated user has not granted the app 750422223106 write access to the file 1ekc");
// There is no message beside the code, only one inside errors[]. A chunk does not use the inner
// one, so it ends as "HTTP 403"; a folder call falls back to the start of the body and finds
// "permissions" there.
const std::string FORBIDDEN_WITHOUT_MESSAGE =
    R"({"error":{"code":403,"errors":[{"reason":"forbidden","message":"Insufficient permissions for the )"
    R"(specified parent."}]}})";

// Decisions are compared with their full texts, so a change of wording in the program needs the
// same change here.
const Fatal STORAGE_FULL{"Google Drive storage full",
                         "The Drive account or shared drive has no space left. Free up space or choose another "
                         "destination, then start the upload again. Files already uploaded are kept."};
// Wins over a storage reason in the same answer: quotaExceeded listed before
// numChildrenInNonRootLimitExceeded still gives this text.
const Fatal ITEM_LIMIT{"Shared drive item limit reached",
                       "This shared drive or folder holds the maximum number of items Google allows. Choose "
                       "another destination, then start the upload again."};

// Takes the finished insertion, with its leading space and brackets, or nothing. The where text
// "parent 1AbC" must come out as " (parent 1AbC)", and an empty one must leave no empty brackets
// behind.
Fatal no_permission(const std::string& where_part) {
    return {"No permission to this folder",
            "This Google account can't add files to the destination folder" + where_part +
                ". Ask its owner for Contributor (shared drives) or Editor access, or choose another folder."};
}

// Expected for a 404 when a session is opened or a folder is handled. A 404 to a chunk means a
// lost session instead and restarts it.
Fatal folder_gone(const std::string& where_part) {
    return {"Destination folder not found",
            "The Drive folder" + where_part +
                " no longer exists or this account can't see it. Choose the destination again."};
}

// The fields are the seconds to wait, daily and passing. No seconds means that Drive named no
// usable time, not that the wait is zero.
const WaitOutLimit RATE{std::nullopt, false, true};
const WaitOutLimit DAILY{std::nullopt, true, false};
// Both flags are set when the wording says daily but the status or reason points to a short limit,
// as with a 429 saying "Daily Limit Exceeded" or userRateLimitExceeded with a project number of
// 417506, which contains "750".
const WaitOutLimit DAILY_PASSING{std::nullopt, true, true};

WaitOutLimit rate_after(std::int64_t seconds) { return {seconds, false, true}; }
// The outcome when no more specific rule fits: the reason is nothing but the status number.
GiveUp http(long status) { return {"HTTP " + std::to_string(status)}; }

struct Case {
    std::string what;
    long status;
    std::string body;
    // Empty braces in a row mean the header is absent, which differs from a header that is present
    // but unreadable, such as "soon".
    std::optional<std::string> retry_after;
    DriveRequest request;
    // Appears in the refusal texts inside brackets. Chunks leave it empty because they name no
    // folder.
    std::string where;
    DriveErrorDecision expected;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The header is passed as a view into the row's own string, which outlives the call.
        const DriveAnswer answer{c.status, c.body,
                                 c.retry_after ? std::optional<std::string_view>(*c.retry_after) : std::nullopt};
        // EXPECT_EQ rather than ASSERT_EQ, so one wrong row does not hide those after it; the
        // row's name tells which one failed. Passing NOW keeps date headers independent of the
        // real time.
        EXPECT_EQ(decide_drive_error(answer, {c.request, c.where}, NOW), c.expected) << c.what;
    }
}

// A 429 is a limit whatever its body, and an unusable Retry-After ("soon", "-5") costs only the
// seconds, not the decision. For other statuses the reason must match exactly, while message words
// match in any case. A number past 64 bits becomes the largest int64 value. In a body that is not
// JSON only the start is searched: after 500 filler characters "rate limit" goes unseen and the
// answer ends as "HTTP 403".
TEST(DriveErrorDecision, LimitsAreWaitedOutWithTheirRetryAfter) {
    check({
        {"429 without a body", 429, "", {}, R::Chunk, "", RATE},
        {"429 with Retry-After", 429, "", "30", R::Chunk, "", rate_after(30)},
        {"429 with an HTTP date", 429, "", "Sun, 06 Nov 1994 08:50:37 GMT", R::Session, "parent 1AbC",
         rate_after(60)},
        {"429 with a Retry-After past 64 bits", 429, "", "99999999999999999999999", R::Chunk, "",
         rate_after(std::numeric_limits<std::int64_t>::max())},
        {"429 with a nonsense Retry-After", 429, "", "soon", R::Chunk, "", RATE},
        {"429 with a negative Retry-After", 429, "", "-5", R::Chunk, "", RATE},
        {"429 in Drive's shape", 429,
         current(429, "Resource has been exhausted (e.g. check quota).", "rateLimitExceeded", "RESOURCE_EXHAUSTED"),
         {}, R::Chunk, "", RATE},
        {"429 as an HTML page", 429, "<html><title>Too Many Requests</title></html>", {}, R::Range, "", RATE},
        {"429 is a limit for an export too", 429, "", {}, R::Export, "", RATE},
        {"429 to a status check", 429, "", {}, R::StatusCheck, "", RATE},
        {"403 userRateLimitExceeded", 403, legacy(403, "userRateLimitExceeded", "User rate limit exceeded."), {},
         R::Chunk, "", RATE},
        {"403 rateLimitExceeded", 403, legacy(403, "rateLimitExceeded", "Rate Limit Exceeded"), {}, R::Range, "",
         RATE},
        {"403 sharingRateLimitExceeded, by its message", 403, SHARING_RATE_LIMIT, {}, R::Range, "", RATE},
        {"reasons are matched exactly", 403, legacy(403, "RATELIMITEXCEEDED", "x"), {}, R::Range, "", http(403)},
        {"a message saying rate limit", 400, legacy(400, "", "User Rate Limit Exceeded"), {}, R::Session,
         "parent 1AbC", RATE},
        {"an HTML page saying rate limit", 503, "<html>rate limit reached</html>", {}, R::Chunk, "", RATE},
        {"an HTML page naming the reason", 403, "<html>rateLimitExceeded</html>", {}, R::Range, "", RATE},
        {"a rate limit named past the 500 characters read of an HTML page", 403,
         std::string(500, 'x') + "rate limit", {}, R::Chunk, "", http(403)},
        {"dailyLimitExceeded", 403, legacy(403, "dailyLimitExceeded", "Daily Limit Exceeded"), {}, R::Chunk, "",
         DAILY},
        {"uploadLimitExceeded", 403, legacy(403, "uploadLimitExceeded", "x"), {}, R::Session, "parent 1AbC",
         DAILY},
        {"dailyLimitExceededUnreg", 403, legacy(403, "dailyLimitExceededUnreg", "x"), {}, R::Range, "", DAILY},
        {"a message naming the 750 GB", 403, legacy(403, "", "about 750 GB a day"), {}, R::Chunk, "", DAILY},
        {"a message saying daily, in any case", 403, legacy(403, "", "User has exceeded the DAILY upload limit"), {},
         R::Chunk, "", DAILY},
        {"daily with an HTTP-date Retry-After", 403, legacy(403, "dailyLimitExceeded", "x"),
         "Sun, 06 Nov 1994 09:49:37 GMT", R::Chunk, "", WaitOutLimit{3600, true, false}},
        // The message rule reads "750" anywhere, a project number included.
        {"a rate limit whose message holds 750", 403, USER_RATE_LIMIT_LONG, {}, R::Range, "", DAILY_PASSING},
        {"429 saying daily", 429, legacy(429, "", "Daily Limit Exceeded"), {}, R::Range, "", DAILY_PASSING},
        {"503 saying daily", 503, legacy(503, "backendError", "daily maintenance"), {}, R::Range, "",
         DAILY_PASSING},
        // A limit is read before a refusal for sessions and chunks.
        {"a limit beside a storage reason", 403,
         R"({"error":{"errors":[{"reason":"rateLimitExceeded"},{"reason":"storageQuotaExceeded"}]}})", {},
         R::Chunk, "", RATE},
    });
}

// Fixes the order for uploads: item limit before storage, storage before permission. A permission
// reason counts with any status, so a 400 with cannotAddParent is a refusal, but permission words
// in a message count on a 403 only. These refusals are about the upload's destination:
// storageQuotaExceeded to a range or a status check is just "HTTP 403". Reordering the rules
// changes what users are told when an answer fits several of them.
TEST(DriveErrorDecision, RefusalsStopAnUploadWithTheirTexts) {
    check({
        {"storageQuotaExceeded", 403,
         legacy(403, "storageQuotaExceeded", "The user's Drive storage quota has been exceeded."), {}, R::Chunk, "",
         STORAGE_FULL},
        {"quotaExceeded (older)", 403, legacy(403, "quotaExceeded", "The user has exceeded their Drive storage quota"),
         {}, R::Session, "parent 1AbC", STORAGE_FULL},
        {"shortcutTargetInvalid", 400, legacy(400, "shortcutTargetInvalid", "x"), {}, R::Chunk, "", STORAGE_FULL},
        {"a message naming the storage quota", 403, legacy(403, "", "The user's Drive Storage Quota is used up"), {},
         R::Chunk, "", STORAGE_FULL},
        {"a service account", 403,
         current(403,
                 "Service Accounts do not have storage quota. Leverage shared drives "
                 "(https://developers.google.com/workspace/drive/api/guides/about-shareddrives), or use OAuth "
                 "delegation (http://support.google.com/a/answer/7281227) instead.",
                 "storageQuotaExceeded", "PERMISSION_DENIED"),
         {}, R::Session, "parent 1AbC", STORAGE_FULL},
        {"teamDriveFileLimitExceeded", 403,
         legacy(403, "teamDriveFileLimitExceeded", "The file limit for this shared drive has been exceeded."), {},
         R::Chunk, "", ITEM_LIMIT},
        {"numChildrenInNonRootLimitExceeded beside quotaExceeded", 403,
         R"({"error":{"errors":[{"reason":"quotaExceeded"},{"reason":"numChildrenInNonRootLimitExceeded"}]}})", {},
         R::Session, "parent 1AbC", ITEM_LIMIT},
        {"storage is read before permission", 403,
         R"({"error":{"errors":[{"reason":"insufficientPermissions"},{"reason":"storageQuotaExceeded"}]}})", {},
         R::Chunk, "", STORAGE_FULL},
        {"no permission, a chunk names no folder", 403,
         legacy(403, "insufficientFilePermissions", "The user does not have sufficient permissions for this file."),
         {}, R::Chunk, "", no_permission("")},
        {"no permission, opening a session", 403, legacy(403, "insufficientParentPermissions", "x"), {}, R::Session,
         "parent 1AbC", no_permission(" (parent 1AbC)")},
        {"a permission reason with any status", 400, legacy(400, "cannotAddParent", "x"), {}, R::Chunk, "",
         no_permission("")},
        {"a 403 message about permissions", 403,
         legacy(403, "forbidden", "Insufficient Permissions for the specified parent."), {}, R::Session,
         "parent 1AbC", no_permission(" (parent 1AbC)")},
        {"a 403 message about permissions, without a reason, to a chunk", 403,
         legacy(403, "", "The user does not have sufficient Permissions for file"), {}, R::Chunk, "",
         no_permission("")},
        {"the permission message counts on a 403 only", 400,
         legacy(400, "badRequest", "The user does not have sufficient permissions for file"), {}, R::Chunk, "",
         http(400)},
        {"the parent is gone", 404, legacy(404, "notFound", "File not found: 1AbC."), {}, R::Session, "parent 1AbC",
         folder_gone(" (parent 1AbC)")},
        {"a folder lookup finds nothing", 404, legacy(404, "notFound", "File not found: 1AbC."), {}, R::Folder,
         "looking for 'Bob's files'", folder_gone(" (looking for 'Bob's files')")},
        {"no permission to create a folder", 403, legacy(403, "insufficientPermissions", "x"), {}, R::Folder,
         "creating folder 'A'", no_permission(" (creating folder 'A')")},
        // A folder call reads the Drive error's own text: the start of a body that is not JSON.
        {"a folder call refused by an HTML page", 403, HTML_403, {}, R::Folder, "creating folder 'A'",
         no_permission(" (creating folder 'A')")},
        {"the same page to a chunk", 403, HTML_403, {}, R::Chunk, "", http(403)},
        {"the same page when opening a session", 403, HTML_403, {}, R::Session, "parent 1AbC", http(403)},
        {"a folder call without a message reads the body's start", 403, FORBIDDEN_WITHOUT_MESSAGE, {}, R::Folder,
         "looking for 'A'", no_permission(" (looking for 'A')")},
        {"the same body to a chunk", 403, FORBIDDEN_WITHOUT_MESSAGE, {}, R::Chunk, "", http(403)},
        // A folder call's refusal comes before the limit words: an app number holding "750".
        {"a folder call's refusal holding 750", 403, APP_NOT_AUTHORIZED_750, {}, R::Folder, "looking for 'A'",
         no_permission(" (looking for 'A')")},
        {"the same refusal to a chunk reads as the daily limit", 403, APP_NOT_AUTHORIZED_750, {}, R::Chunk, "",
         DAILY},
        {"a folder call's passing trouble", 503, "", {}, R::Folder, "creating folder 'A'", Retry{}},
        // Downloads and status checks are not refusals of a destination.
        {"storage reason to a range", 403, legacy(403, "storageQuotaExceeded", "x"), {}, R::Range, "", http(403)},
        {"permission reason to a range", 403, legacy(403, "insufficientFilePermissions", "permission"), {}, R::Range,
         "", http(403)},
        {"permission reason to a source", 403, legacy(403, "insufficientFilePermissions", "x"), {}, R::Source, "",
         GiveUp{"Access denied by Google Drive (check sharing permissions)"}},
        {"storage reason to a status check", 403, legacy(403, "storageQuotaExceeded", "x"), {}, R::StatusCheck, "",
         http(403)},
    });
}

TEST(DriveErrorDecision, EveryPermissionReasonIsARefusal) {
    // A reason missing from the program's list would fall through to "HTTP 403", so the upload
    // would stop without telling the user whom to ask for access.
    for (const char* reason : {"domainPolicy", "cannotAddParent", "appNotAuthorizedToFile", "insufficientPermissions",
                               "insufficientFilePermissions", "teamDriveMembershipRequired",
                               "insufficientParentPermissions", "teamDrivesFolderMoveInNotSupported"}) {
        // The message is only "x", so the permission words cannot match and the reason alone has
        // to decide.
        const std::string body = legacy(403, reason, "x");
        // Wrapped in the decision type so that both sides of the comparison have the same type.
        EXPECT_EQ(decide_drive_error({403, body, {}}, {R::Session, "parent 1AbC"}, NOW),
                  DriveErrorDecision(no_permission(" (parent 1AbC)")))
            << reason;
    }
}

// What 404, 410 and 401 mean depends on the request. A 410 restarts the session for a chunk or a
// status check, but is a plain "HTTP 410" when a session is being opened. For a range or an export
// a 401 renews the token before the body is considered; for a chunk or a session a limit or
// refusal named in the body wins. Among the server errors, 500, 502, 503 and 504 are retried and
// 501 is not. A 503 that brings Retry-After: 120 is still a plain Retry, without the seconds.
TEST(DriveErrorDecision, TokensPassingTroublesAndSessions) {
    check({
        {"401 invalid credentials", 401, INVALID_CREDENTIALS, {}, R::Chunk, "", RenewToken{}},
        {"401 login required", 401, legacy(401, "required", "Login Required."), {}, R::Range, "", RenewToken{}},
        {"401 to an export", 401, "", {}, R::Export, "", RenewToken{}},
        {"500 backendError", 500, legacy(500, "backendError", "Backend Error"), {}, R::Chunk, "", Retry{}},
        {"408 HTML page", 408, HTML_408, {}, R::Range, "", Retry{}},
        {"502 HTML page", 502, HTML_502, {}, R::Session, "parent 1AbC", Retry{}},
        {"503 with Retry-After is still a plain retry", 503, "", "120", R::Chunk, "", Retry{}},
        {"504 without a body", 504, "", {}, R::Export, "", Retry{}},
        {"a passing trouble comes before a file's refusal", 503, legacy(503, "downloadQuotaExceeded", "x"), {},
         R::Range, "", Retry{}},
        {"a large export answered 500", 500, legacy(500, "exportSizeLimitExceeded", "x"), {}, R::Export, "",
         Retry{}},
        {"501 is no passing trouble", 501, "", {}, R::Chunk, "", http(501)},
        {"a session expired: status check 404", 404, "Not Found", {}, R::StatusCheck, "", RestartSession{}},
        {"a session gone: status check 410", 410, "", {}, R::StatusCheck, "", RestartSession{}},
        {"a session expired under a chunk", 404, legacy(404, "notFound", "x"), {}, R::Chunk, "", RestartSession{}},
        {"a session gone under a chunk", 410, "", {}, R::Chunk, "", RestartSession{}},
        {"410 when opening a session", 410, "", {}, R::Session, "parent 1AbC", http(410)},
        // Read first: a status check's gone session and a download's refused token, whatever the body says.
        {"a status check's 404 holding 750", 404, NOT_FOUND_750, {}, R::StatusCheck, "", RestartSession{}},
        {"the same 404 to a chunk reads as the daily limit", 404, NOT_FOUND_750, {}, R::Chunk, "", DAILY},
        {"a range's 401 naming a limit", 401, legacy(401, "rateLimitExceeded", "Rate Limit Exceeded"), {}, R::Range,
         "", RenewToken{}},
        {"an export's 401 naming a limit", 401, legacy(401, "dailyLimitExceeded", "x"), {}, R::Export, "",
         RenewToken{}},
        {"a chunk's 401 naming a limit", 401, legacy(401, "rateLimitExceeded", "Rate Limit Exceeded"), {}, R::Chunk,
         "", RATE},
        {"a session's 401 naming a refusal", 401, legacy(401, "insufficientPermissions", "x"), {}, R::Session,
         "parent 1AbC", no_permission(" (parent 1AbC)")},
    });
}

// Each kind of download request knows only its own reasons: exportSizeLimitExceeded means nothing
// to a range, and downloadQuotaExceeded nothing to an export. A source gets readable texts for 403
// and 404 and "Google Drive error 400" for the rest. The upload rows show that a 400 about
// Content-Range, such as offset 786432 against 524288 stored bytes, neither restarts the session
// nor retries.
TEST(DriveErrorDecision, RefusedFilesAreGivenUpWithTheirReason) {
    // Chosen over the text below when an answer names both reasons, even if cannotDownloadFile is
    // listed first.
    const std::string paused = "Google has paused downloads of this file for 24 hours (too many downloads)";
    const std::string disabled = "The owner has turned off downloading for this file";
    check({
        {"an offset beyond the stored bytes", 400,
         legacy(400, "badRequest",
                "Invalid request.  According to the Content-Range header, the upload offset is 786432 byte(s), "
                "which exceeds already uploaded size of 524288 byte(s)."),
         {}, R::Chunk, "", http(400)},
        {"a Content-Range Drive cannot read", 400, legacy(400, "badRequest", "Failed to parse Content-Range header."),
         {}, R::Chunk, "", http(400)},
        {"downloadQuotaExceeded", 403,
         legacy(403, "downloadQuotaExceeded", "The download quota for this file has been exceeded."), {}, R::Range,
         "", GiveUp{paused}},
        {"downloadQuotaExceeded past a long message", 403,
         current(403, std::string(400, 'm'), "downloadQuotaExceeded", "PERMISSION_DENIED"), {}, R::Range, "",
         GiveUp{paused}},
        {"the v2 download quota is a plain refusal", 403,
         legacy(403, "quotaExceeded", "The download quota for this file has been exceeded"), {}, R::Range, "",
         http(403)},
        {"fileNotDownloadable", 403,
         legacy(403, "fileNotDownloadable",
                "Only files with binary content can be downloaded. Use Export with Docs Editors files."),
         {}, R::Range, "", GiveUp{disabled}},
        {"cannotDownloadFile", 403, legacy(403, "cannotDownloadFile", "x"), {}, R::Range, "", GiveUp{disabled}},
        {"the quota is named before downloading turned off", 403,
         R"({"error":{"errors":[{"reason":"cannotDownloadFile"},{"reason":"downloadQuotaExceeded"}]}})", {},
         R::Range, "", GiveUp{paused}},
        {"cannotDownloadAbusiveFile", 403,
         legacy(403, "cannotDownloadAbusiveFile",
                "This file has been identified as malware or spam and cannot be downloaded."),
         {}, R::Range, "", http(403)},
        {"a daily limit of a download's project", 403, legacy(403, "dailyLimitExceeded", "Daily Limit Exceeded"), {},
         R::Range, "", DAILY},
        {"exportSizeLimitExceeded", 403,
         legacy(403, "exportSizeLimitExceeded", "This file is too large to be exported."), {}, R::Export, "",
         GiveUp{"too large for Google to export (10 MB limit)"}},
        {"an export reads only its own reason", 403, legacy(403, "downloadQuotaExceeded", "x"), {}, R::Export, "",
         http(403)},
        {"a range reads only its own reasons", 403, legacy(403, "exportSizeLimitExceeded", "x"), {}, R::Range, "",
         http(403)},
        {"a conversion Drive does not offer", 400,
         legacy(400, "badRequest", "The requested conversion is not supported."), {}, R::Export, "", http(400)},
        {"a file gone", 404, legacy(404, "notFound", "File not found: 1AbC."), {}, R::Range, "", http(404)},
        {"a source gone", 404, legacy(404, "notFound", "File not found: 1AbC."), {}, R::Source, "",
         GiveUp{"Not found, or this Google account doesn't have access"}},
        {"a source refused otherwise", 400, "", {}, R::Source, "", GiveUp{"Google Drive error 400"}},
    });
}

// A body has to be valid JSON as a whole: trailing text or one invalid UTF-8 byte loses even a
// clear storageQuotaExceeded, and the answer falls back to "HTTP 403". Entries of the wrong type
// are skipped without an error. JSON that is not an object is searched as plain text for
// rate-limit words only, so ["rate limit"] is a limit while "daily" is not. The NUL row gives its
// length of 11, since a plain C string would end at the NUL.
TEST(DriveErrorDecision, HostileBodiesAreReadSafely) {
    // 60,000 characters with 30,000 levels of nesting; a parser that calls itself once per level
    // could run out of stack here.
    const std::string deep = std::string(30'000, '[') + std::string(30'000, ']');
    // The junk comes before the error, so the reader must get past all its levels and still find
    // the storage reason behind them, a little over 60,000 characters in.
    const std::string deep_beside_error =
        R"({"junk":)" + deep + R"(,"error":{"errors":[{"reason":"storageQuotaExceeded"}]}})";
    // The counterpart of the body above: here the reason comes after 70,000 characters and is no
    // longer read. Together they hold the length read between these two sizes, so moving that
    // bound beyond either one fails a row.
    const std::string padded_reason =
        R"({"error":{"message":")" + std::string(70'000, 'x') + R"(","errors":[{"reason":"storageQuotaExceeded"}]}})";
    check({
        {"not JSON", 403, "Service Unavailable", {}, R::Chunk, "", http(403)},
        {"empty", 403, "", {}, R::Range, "", http(403)},
        {"JSON with trailing text", 403, legacy(403, "storageQuotaExceeded", "x") + " trailing", {}, R::Chunk, "",
         http(403)},
        {"invalid UTF-8 in a string", 403,
         "{\"error\":{\"errors\":[{\"reason\":\"storageQuotaExceeded\"}],\"message\":\"\xff\"}}", {}, R::Chunk, "",
         http(403)},
        {"a NUL inside", 403, std::string("{\"error\":\0}", 11), {}, R::Chunk, "", http(403)},
        {"deeply nested", 403, deep, {}, R::Chunk, "", http(403)},
        {"deeper than the part read", 403, std::string(1'000'000, '['), {}, R::Range, "", http(403)},
        {"the error beside deep junk is still read", 403, deep_beside_error, {}, R::Chunk, "", STORAGE_FULL},
        {"a reason past the part read", 403, padded_reason, {}, R::Chunk, "", http(403)},
        {"limit words past the part of a huge body read", 403, std::string(10'000'000, 'x') + "rate limit", {},
         R::Chunk, "", http(403)},
        {"errors not an array", 403, R"({"error":{"errors":{"reason":"storageQuotaExceeded"},"message":"x"}})", {},
         R::Chunk, "", http(403)},
        {"reasons not strings", 403,
         R"({"error":{"errors":[{"reason":["storageQuotaExceeded"]},{"reason":7},{"reason":null},)"
         R"("storageQuotaExceeded",{"reason":""}]}})",
         {}, R::Chunk, "", http(403)},
        {"error not an object", 403, R"({"error":"storageQuotaExceeded"})", {}, R::Chunk, "", http(403)},
        {"message not a string", 403, R"({"error":{"message":["storage quota"]}})", {}, R::Chunk, "", http(403)},
        {"a JSON array is read as text", 403, R"(["rate limit"])", {}, R::Chunk, "", RATE},
        {"a JSON string is read as text", 403, R"("daily")", {}, R::Chunk, "", http(403)},
    });
}

// The tables pass the time explicitly; this covers the calls that leave it out and must then ask
// the clock.
TEST(DriveErrorDecision, TakesTheTimeFromTheClockWhenNotGiven) {
    clock::set_manual_time(NOW);
    // 08:59:37 is ten minutes after the manual time, hence 600 seconds.
    EXPECT_EQ(decide_drive_error({429, "", "Sun, 06 Nov 1994 08:59:37 GMT"}, {R::Chunk, ""}),
              DriveErrorDecision(rate_after(600)));
    EXPECT_EQ(parse_retry_after_seconds("Sun, 06 Nov 1994 08:50:37 GMT"), 60);
    // The manual time applies to the whole process, so it is removed for the tests that follow.
    // The checks above use EXPECT so that this line is reached even when one fails.
    clock::clear_manual_time();
}

// The text is for an answer that will not be tried again, so retries and limits play no part. The
// 500 with exportSizeLimitExceeded is a Retry for decide_drive_error, yet here it yields the size
// text.
TEST(RefusalReason, NamesTheRefusalEvenOfARetriedAnswer) {
    // An export that ran out of attempts on a 500 names the size limit when Drive does.
    EXPECT_EQ(refusal_reason({500, legacy(500, "exportSizeLimitExceeded", "x"), {}}, R::Export),
              "too large for Google to export (10 MB limit)");
    EXPECT_EQ(refusal_reason({503, "", {}}, R::Range), "HTTP 503");
    EXPECT_EQ(refusal_reason({500, "", {}}, R::Source), "Google Drive error 500");
    // The rate limit is ignored: for a source, a 403 without a more telling reason is described as
    // denied access.
    EXPECT_EQ(refusal_reason({403, legacy(403, "rateLimitExceeded", "x"), {}}, R::Source),
              "Access denied by Google Drive (check sharing permissions)");
    // The same answer makes decide_drive_error wait for the daily limit; this function only
    // reports the status.
    EXPECT_EQ(refusal_reason({403, legacy(403, "dailyLimitExceeded", "x"), {}}, R::Range), "HTTP 403");
}

// Spaces, tabs and line ends around the value are dropped, and then only plain digits count as a
// number, which rules out "+5" and "1.5". Eighteen nines fit and stay exact; nineteen exceed
// 9223372036854775807 and become that maximum. The three date styles of HTTP are accepted, with
// "94" read as 1994. A past date gives 0, not a negative wait. A date whose weekday does not match
// is refused: 6 November 1994 was a Sunday.
TEST(RetryAfter, NumbersDatesAndNonsense) {
    struct RetryAfterCase {
        std::optional<std::string> header;
        // No value means the header could not be used; 0 is a real answer meaning no wait.
        std::optional<std::int64_t> seconds;
    };
    const std::vector<RetryAfterCase> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"0", 0},
        {" 30 ", 30},
        {"\t30\r\n", 30},
        {"999999999999999999", 999'999'999'999'999'999},
        {"9999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"Sun, 06 Nov 1994 08:50:37 GMT", 60},
        {"Sunday, 06-Nov-94 08:51:37 GMT", 120},
        {"Sun Nov  6 08:49:47 1994", 10},
        {"Sat, 05 Nov 1994 08:49:37 GMT", 0},  // past
        {"Fri, 31 Dec 9999 23:59:59 GMT", 252'618'189'022},
        {"Mon, 06 Nov 1994 08:50:37 GMT", std::nullopt},  // wrong weekday
        {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
        {"soon", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
        EXPECT_EQ(parse_retry_after_seconds(header, NOW), c.seconds) << c.header.value_or("<none>");
    }
    // However odd the caller's clock, a date gives seconds that fit.
    EXPECT_EQ(parse_retry_after_seconds("Fri, 31 Dec 9999 23:59:59 GMT", -1e300),
              std::numeric_limits<std::int64_t>::max());
}

TEST(ReadDriveErrorBody, TakesReasonsInOrderAndTheMessage) {
    const auto body = read_drive_error_body(
        R"({"error":{"code":403,"message":"Full","errors":[{"reason":"storageQuotaExceeded"},{"reason":""},)"
        R"({"reason":"domainPolicy"},{"reason":"storageQuotaExceeded"}]}})");
    EXPECT_TRUE(body.json_object);
    // The empty reason is left out; the rest keep their order, and the repeated one is kept twice.
    EXPECT_EQ(body.reasons, (std::vector<std::string>{"storageQuotaExceeded", "domainPolicy", "storageQuotaExceeded"}));
    EXPECT_EQ(body.message, "Full");
    EXPECT_TRUE(body.has_reason("domainPolicy"));
    // Names match as a whole, so the beginning of "domainPolicy" is not enough.
    EXPECT_FALSE(body.has_reason("domain"));

    // Objects, but not in Drive's error shape.
    for (const std::string object : {R"({"kind":"drive#file"})", "{}", R"({"error":"flat"})",
                                     R"({"error":{"errors":"no list","message":7}})"}) {
        const auto none = read_drive_error_body(object);
        EXPECT_TRUE(none.json_object) << object;
        EXPECT_TRUE(none.reasons.empty()) << object;
        EXPECT_EQ(none.message, "") << object;
    }
    // Arrays, strings, numbers and null are valid JSON but still report false. This is what sends
    // them to the plain-text search in the decision, just like an HTML page.
    for (const std::string odd : {"", "<html>", "[1,2]", "\"text\"", "7", "null"}) {
        const auto none = read_drive_error_body(odd);
        EXPECT_FALSE(none.json_object) << odd;
        EXPECT_TRUE(none.reasons.empty()) << odd;
        EXPECT_EQ(none.message, "") << odd;
    }
}

}  // namespace
}  // namespace carrowen::core::drive
