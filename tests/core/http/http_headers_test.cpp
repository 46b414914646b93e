// Header values the transfer code acts on, read strictly: a value it cannot read gives
// no answer rather than a wrong offset or wait.

#include "core/http/http_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace carrowen::core::http {
namespace {

// The expected offset is the last stored byte plus one, since both ends of the range are
// inclusive: "bytes=0-12345" covers 12346 bytes, so the next one to send is 12346. An absent
// header and an unreadable one are different answers: the first gives 0, the second no value, so a
// misread cannot pass for "nothing stored".
TEST(HttpHeadersTest, NextUploadOffsetFromTheRangeOfA308) {
    struct Case {
        std::optional<std::string> header;
        std::optional<std::uint64_t> offset;
    };
    // 18446744073709551615 fits in 64 bits, but adding one would wrap to 0, which would read as
    // nothing stored; the value after it does not fit at all. The signed rows catch a number
    // parser that accepts a leading plus or minus.
    const Case cases[] = {
        {std::nullopt, 0},  // nothing stored yet
        {"bytes=0-12345", 12346},
        {"bytes=0-0", 1},
        {" bytes=0-262143 ", 262144},
        {"bytes=0-5497558138879", 5497558138880},
        {"bytes=0-", std::nullopt},
        {"bytes=1-100", std::nullopt},  // always counted from the start
        {"bytes=0-12a", std::nullopt},
        {"bytes=0--5", std::nullopt},
        {"bytes=0-+5", std::nullopt},
        {"bytes 0-99", std::nullopt},
        {"0-99", std::nullopt},
        {"", std::nullopt},
        {"bytes=0-18446744073709551615", std::nullopt},
        {"bytes=0-99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        // The type is spelled out because a bare view and nullopt share no common type. The view
        // points into the row's own string, which outlives the call.
        const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
        EXPECT_EQ(next_upload_offset(header), c.offset) << c.header.value_or("(absent)");
    }
}

TEST(HttpHeadersTest, ContentRangeForms) {
    struct Case {
        std::string text;
        bool valid;
        // Refused rows stop after valid and leave these empty; in accepted rows an empty value
        // stands for the * in the text.
        std::optional<std::uint64_t> first{}, last{}, total{};
    };
    // The last byte is inclusive and so must stay below the total: 0-0/1 is a whole one-byte body,
    // while 0-1000/1000 ends one byte too far. Either side may be *, but not both.
    const Case cases[] = {
        {"bytes 0-99/1000", true, 0, 99, 1000},
        {"bytes 900-999/1000", true, 900, 999, 1000},
        {"bytes */1000", true, std::nullopt, std::nullopt, 1000},
        {"bytes 0-99/*", true, 0, 99, std::nullopt},
        {"bytes 0-0/1", true, 0, 0, 1},
        {"bytes */*", false},
        {"bytes 0-1000/1000", false},  // last byte beyond the total
        {"bytes 100-99/1000", false},
        {"bytes 0-99", false},
        {"bytes=0-99/1000", false},
        {"items 0-99/1000", false},
        {"bytes -99/1000", false},
        {"bytes 0-99/", false},
        {"bytes 0-99/-1", false},
        {"bytes 0-99/1000x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_content_range(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        // Past the assertion, an empty result belongs only to a row that expects refusal, so
        // skipping cannot hide a valid range that failed to parse.
        if (!parsed) continue;
        EXPECT_EQ(parsed->first, c.first) << c.text;
        EXPECT_EQ(parsed->last, c.last) << c.text;
        EXPECT_EQ(parsed->total, c.total) << c.text;
    }
}

// The current time is passed in, so date rows give the same wait whenever the test runs: 08:50:07
// against 08:49:37 gives 30 seconds. Dates at or before that moment give 0, not a negative wait.
TEST(HttpHeadersTest, RetryAfterAsDeltaOrDate) {
    // 1994-11-06 08:49:37 UTC
    constexpr double NOW = 784111777.0;
    struct Case {
        std::string value;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"120", 120.0},
        {"0", 0.0},
        {" 30 ", 30.0},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 0.0},
        {"Sun, 06 Nov 1994 08:50:07 GMT", 30.0},
        {"Mon, 07 Nov 1994 08:49:37 GMT", 86400.0},
        {"Sat, 05 Nov 1994 08:49:37 GMT", 0.0},  // already past
        {"Thu, 29 Feb 1996 00:00:00 GMT", 825552000.0 - NOW},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0.0},
        {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600.0 - NOW},
        {"Fri, 01 Mar 2024 00:00:00 GMT", 1709251200.0 - NOW},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"+5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},   // the weekday disagrees
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sunday, 06-Nov-94 08:51:37 GMT", 120.0},  // the obsolete forms are read too
        {"Sun Nov  6 08:49:47 1994", 10.0},
        {"Thu Nov 24 08:49:37 1994", 18.0 * 86400},
        {"Monday, 06-Nov-94 08:49:37 GMT", std::nullopt},  // the weekday disagrees
        {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},     // abbreviated weekday in the old form
        {"Sun Nov 31 08:49:37 1994", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:47", std::nullopt},        // no zone
        {"Sun, 06 Nov 1994 09:49:47 +0100", std::nullopt},  // only GMT is HTTP's
        {"Thu, 29 Feb 1900 00:00:00 GMT", std::nullopt},
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_retry_after(c.value, NOW), c.seconds) << c.value;
    }
}

}  // namespace
}  // namespace carrowen::core::http
