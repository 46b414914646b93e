// How Drive's error answers are sorted: limits, fatal refusals and the rest.

#include "upload_engine/drive_error_classification.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/clock.h"

namespace carrowen::upload {
namespace {

using core::http::HttpResponse;

// Builds the JSON body of a Drive error. The code inside stays 403 whatever the test is about,
// since the status under test is passed separately. Starting from Json::array() makes an empty
// reason list come out as [] and not as null.
Json drive_error(std::vector<std::string> reasons, std::string message) {
    Json errors = Json::array();
    for (auto& reason : reasons) errors.push_back({{"domain", "global"}, {"reason", reason}});
    return {{"error", {{"code", 403}, {"message", message}, {"errors", errors}}}};
}

// A missing retry_after adds no header at all, while an empty string adds a header without a
// value. The Retry-After test needs both cases.
HttpResponse answer(long status, std::string body, std::optional<std::string> retry_after = {}) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    if (retry_after) response.headers.push_back({"retry-after", *retry_after});
    return response;
}

// The empty reason between the two real ones is dropped, so three entries give two reasons and
// their order is kept.
TEST(ErrorDetails, TakesReasonsAndMessageOnlyFromDrivesShape) {
    const auto details = error_details(403, drive_error({"storageQuotaExceeded", "", "domainPolicy"}, "Full"));
    EXPECT_EQ(details.reasons, (Reasons{"storageQuotaExceeded", "domainPolicy"}));
    EXPECT_EQ(details.message, "Full");

    // Valid JSON of the wrong shape: no object at the top, an error that is plain text, a list
    // that is text, a message that is a number, and nothing at all. Each has to end in empty
    // details and not in an exception, because the caller is already handling a failure.
    for (const Json& odd : {Json::array({1, 2}), Json("text"), Json{{"error", "flat"}},
                            Json{{"error", {{"errors", "no list"}, {"message", 7}}}}, Json::object()}) {
        const auto none = error_details(400, odd);
        EXPECT_TRUE(none.reasons.empty()) << odd.dump();
        EXPECT_EQ(none.message, "") << odd.dump();
    }
}

// One row of the table below: the status, reasons, message and context go into fatal_for, and the
// title is what should come out.
struct FatalCase {
    long status;
    Reasons reasons;
    std::string message;
    std::string context;
    std::string title;  // empty: not fatal
};

// Reasons and message text follow different rules. The reason cannotAddParent is fatal with a 400
// too, but the sufficient permissions text counts with the 403 and not with the 400. A 404 is
// fatal when a context says which folder was wanted; without one, the same answer is left to the
// caller. A rate limit and a 500 are not fatal, even when the 500 comes with a context.
TEST(FatalFor, SortsRefusalsInOrder) {
    const std::vector<FatalCase> cases = {
        {403, {"storageQuotaExceeded"}, "", "", "Google Drive storage full"},
        {403, {}, "The user's Drive Storage Quota has been exceeded.", "", "Google Drive storage full"},
        {403, {"teamDriveFileLimitExceeded"}, "", "", "Shared drive item limit reached"},
        {403, {"quotaExceeded", "numChildrenInNonRootLimitExceeded"}, "", "", "Shared drive item limit reached"},
        // Storage is tested before permission.
        {403, {"insufficientPermissions", "storageQuotaExceeded"}, "", "", "Google Drive storage full"},
        {403, {"insufficientParentPermissions"}, "", "", "No permission to this folder"},
        {400, {"cannotAddParent"}, "", "", "No permission to this folder"},
        {403, {}, "The user does not have sufficient Permissions for file", "", "No permission to this folder"},
        {400, {}, "The user does not have sufficient permissions for file", "", ""},
        {404, {}, "File not found", "looking for 'Photos'", "Destination folder not found"},
        {404, {}, "File not found", "", ""},
        {403, {"userRateLimitExceeded"}, "Rate limit", "", ""},
        {500, {}, "Backend error", "parent abc", ""},
    };
    for (const auto& c : cases) {
        const auto fatal = fatal_for(c.status, c.reasons, c.message, c.context);
        if (c.title.empty()) {
            EXPECT_FALSE(fatal) << c.status << " " << c.message;
        } else {
            // The ASSERT guards the dereference on the next line. It also ends the whole test, so
            // rows after a failing one are not run.
            ASSERT_TRUE(fatal) << c.status << " " << c.message;
            EXPECT_EQ(fatal->title, c.title) << c.message;
        }
    }
}

// The user reads these texts, so they are compared word for word. The title and the message are
// kept apart in the error, and what() joins them with a colon.
TEST(FatalFor, MessagesCarryTheContextWhereOneIsGiven) {
    const auto missing = fatal_for(404, {}, "", "looking for 'Bob's files'");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message,
              "The Drive folder (looking for 'Bob's files') no longer exists or this account can't see it. "
              "Choose the destination again.");
    EXPECT_EQ(std::string(missing->what()), "Destination folder not found: " + missing->message);

    const auto without = fatal_for(403, {"insufficientPermissions"}, "");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->message,
              "This Google account can't add files to the destination folder. Ask its owner for Contributor "
              "(shared drives) or Editor access, or choose another folder.");
    const auto with = fatal_for(403, {"insufficientPermissions"}, "", "parent 1AbC");
    ASSERT_TRUE(with);
    // The context lands in brackets right after "destination folder". Left out, as in the call
    // before, it leaves no empty brackets or double space behind.
    EXPECT_NE(with->message.find("destination folder (parent 1AbC). Ask"), std::string::npos);
}

// Either source is enough alone: a known reason with no message, or a telling message with no
// reasons. The upper-case DAILY shows that letter case doesn't matter. An ordinary
// userRateLimitExceeded must stay out, because a daily limit gets a much longer minimum wait.
TEST(DailyLimit, ByReasonOrByMessage) {
    EXPECT_TRUE(is_daily_limit({"dailyLimitExceeded"}, ""));
    EXPECT_TRUE(is_daily_limit({"uploadLimitExceeded"}, ""));
    EXPECT_TRUE(is_daily_limit({}, "User has exceeded the DAILY upload limit"));
    EXPECT_TRUE(is_daily_limit({}, "about 750 GB"));
    EXPECT_FALSE(is_daily_limit({"userRateLimitExceeded"}, "Rate Limit Exceeded"));
}

// The reasons and message come from the JSON body when there is one. The context matters for the
// first error, since a 404 without it would not be fatal.
TEST(ClassifyHttpError, UsesTheBodyAndFallsBackToTheErrorText) {
    const core::drive::DriveHttpError lookup(404, drive_error({"notFound"}, "File not found: x.").dump(),
                                             "File not found: x.", "notFound", std::nullopt);
    const auto fatal = classify_http_error(lookup, "looking for 'Docs'");
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->title, "Destination folder not found");

    // No JSON body: the error's own text decides ("HTTP 403: ... permission ...").
    const core::drive::DriveHttpError plain(403, "You lack permission here", "", "", std::nullopt);
    const auto refused = classify_http_error(plain);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->title, "No permission to this folder");

    // A 503 with an empty body offers nothing to match, and the context alone doesn't make it
    // fatal.
    const core::drive::DriveHttpError server(503, "", "", "", std::nullopt);
    EXPECT_FALSE(classify_http_error(server, "creating folder 'A'"));
}

// A 429 counts with an empty body, but a 403 needs a matching reason or message, because Drive
// also uses 403 for refusals that waiting won't cure, such as a full storage. The HTML body shows
// that text which isn't JSON is searched as well.
TEST(RateLimitAnswer, StatusReasonOrMessage) {
    EXPECT_TRUE(is_drive_rate_limit_response(answer(429, "")));
    EXPECT_TRUE(is_drive_rate_limit_response(answer(403, drive_error({"userRateLimitExceeded"}, "x").dump())));
    EXPECT_TRUE(is_drive_rate_limit_response(answer(403, drive_error({}, "User Rate Limit Exceeded").dump())));
    EXPECT_TRUE(is_drive_rate_limit_response(answer(503, "<html>rate limit reached</html>")));
    EXPECT_FALSE(is_drive_rate_limit_response(answer(403, drive_error({"storageQuotaExceeded"}, "full").dump())));
    // Only the first 500 characters of a non-JSON body are read.
    EXPECT_FALSE(is_drive_rate_limit_response(answer(503, std::string(500, 'x') + "rate limit")));
    // Empty reasons are dropped here too, and a body that isn't JSON gives an empty list and not
    // an error.
    EXPECT_EQ(parse_drive_error_reasons(answer(403, drive_error({"a", "", "b"}, "").dump())),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(parse_drive_error_reasons(answer(403, "not json")).empty());
}

// A date is turned into seconds from the current time, so the clock is pinned: 08:50:37 is 60
// seconds after 08:49:37. All three date forms of HTTP are accepted, including the one with a
// two-digit year. A past date gives 0, which differs from nullopt for a value that can't be read.
TEST(RetryAfter, NumbersDatesAndNonsense) {
    clock::set_manual_time(784111777.0);  // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "")), std::nullopt);
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "", "")), std::nullopt);
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "", " 30 ")), 30);
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "", "Sun, 06 Nov 1994 08:50:37 GMT")), 60);
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "", "Sunday, 06-Nov-94 08:51:37 GMT")), 120);
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "", "Sun Nov  6 08:49:47 1994")), 10);
    // The number doesn't fit into 64 bits and is held at the largest value, so it can't wrap round
    // to a short or negative wait.
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "", "99999999999999999999999")),
              std::numeric_limits<std::int64_t>::max());  // capped by the wait rule
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "", "Sat, 05 Nov 1994 08:49:37 GMT")), 0);  // past
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "", "soon")), std::nullopt);
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "", "-5")), std::nullopt);
    // Day 32 is refused and not carried over into December.
    EXPECT_EQ(parse_retry_after_seconds(answer(429, "", "Sun, 32 Nov 1994 08:49:37 GMT")), std::nullopt);
    // The manual clock is shared by the whole process, so it is released for the tests that
    // follow.
    clock::clear_manual_time();
}

}  // namespace
}  // namespace carrowen::upload
