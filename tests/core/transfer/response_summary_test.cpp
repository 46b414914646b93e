/*
 * Checks the one-line text made from an HTTP response for the log: the status, three selected
 * headers in a fixed order, then the start of the body if it is valid UTF-8. The header lookup it
 * depends on is tested at the end.
 */
#include "core/transfer/response_summary.h"

#include <gtest/gtest.h>

#include <vector>

namespace carrowen::core {
namespace {

using http::HttpResponse;

TEST(ResponseSummary, NullResponse) { EXPECT_EQ(response_summary(nullptr), "no response"); }

TEST(ResponseSummary, Table) {
    struct Case {
        const char* name;
        HttpResponse response;
        // Limit in characters, not bytes.
        std::size_t body_chars;
        std::string expected;
    };
    // For the cut at 5, two accented letters, a t, a space and an emoji make 5 characters in 10
    // bytes. The body is validated before it is cut: "abc\xC3" with limit 2 would otherwise pass
    // as "ab". When the body is invalid or nothing remains of it, the "body:" label goes too, but
    // the headers stay.
    const std::vector<Case> cases = {
        {"status alone", {404, {}, ""}, 500, "HTTP 404"},
        {"unrelated headers left out", {500, {{"Content-Type", "text/plain"}}, ""}, 500, "HTTP 500"},
        {"retry after and body", {503, {{"Retry-After", "30"}}, "slow down"}, 500,
         "HTTP 503 Retry-After=30 body: slow down"},
        {"fixed order and spelling, any case on the wire",
         {308,
          {{"retry-after", "5"}, {"x-goog-request-id", "r1"}, {"X-GUPLOADER-UPLOADID", "u1"}},
          "x"},
         500,
         "HTTP 308 X-GUploader-UploadID=u1 X-Goog-Request-Id=r1 Retry-After=5 body: x"},
        {"first of repeated headers", {429, {{"Retry-After", "1"}, {"Retry-After", "2"}}, ""}, 500,
         "HTTP 429 Retry-After=1"},
        {"line feeds become spaces", {400, {}, "line one\nline two\n"}, 500,
         "HTTP 400 body: line one line two "},
        {"cut to the character count", {500, {}, "abcdefghij"}, 4, "HTTP 500 body: abcd"},
        {"cut counts characters, not bytes", {500, {}, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 ok"}, 5,
         "HTTP 500 body: \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
        {"never inside a character", {500, {}, "a\xE2\x82\xAC" "b"}, 2, "HTTP 500 body: a\xE2\x82\xAC"},
        {"zero characters", {500, {}, "abc"}, 0, "HTTP 500"},
        {"not text", {502, {{"Retry-After", "9"}}, "ok \xFF\xFE"}, 500, "HTTP 502 Retry-After=9"},
        {"invalid after the cut still not text", {502, {}, "abc\xC3"}, 2, "HTTP 502"},
        {"overlong form is not text", {502, {}, "\xC0\xAF"}, 500, "HTTP 502"},
        {"surrogate is not text", {502, {}, "\xED\xA0\x80"}, 500, "HTTP 502"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(response_summary(&c.response, c.body_chars), c.expected) << c.name;
    }
}

TEST(ResponseSummary, DefaultsToFiveHundredCharacters) {
    // Longer than the default limit by 100, so the cut must show.
    const HttpResponse response{500, {}, std::string(600, 'z')};
    EXPECT_EQ(response_summary(&response), "HTTP 500 body: " + std::string(500, 'z'));
}

TEST(HttpResponse, HeaderLookupIgnoresCase) {
    const HttpResponse response{200, {{"Content-Range", "bytes 0-9/10"}}, ""};
    EXPECT_EQ(response.header("content-range"), "bytes 0-9/10");
    EXPECT_EQ(response.header("CONTENT-RANGE"), "bytes 0-9/10");
    // Names must match in full: neither a leading nor a trailing part of Content-Range finds it,
    // and a missing header gives nullopt, not an empty string.
    EXPECT_EQ(response.header("Content-Rang"), std::nullopt);
    EXPECT_EQ(response.header("Range"), std::nullopt);
}

}  // namespace
}  // namespace carrowen::core
