/*
 * Checks percent-encoding and decoding, URL building and form bodies against literal expected
 * text. Well-formed encoded values are also decoded again, so both directions have to agree.
 * Parameter order and repeated names must survive.
 */
#include <gtest/gtest.h>

#include "core/http/http_client.h"

namespace carrowen::core::http {
namespace {

// Encoding works on bytes, not characters: an accented e, stored in UTF-8 as C3 A9, becomes
// %C3%A9. Space becomes %20 rather than +, so default decoding can leave a plus alone.
TEST(UrlEncodingTest, EncodesAllButUnreservedCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"abcXYZ019-._~", "abcXYZ019-._~"},
        {"a b", "a%20b"},
        {"'root' in parents and trashed = false", "%27root%27%20in%20parents%20and%20trashed%20%3D%20false"},
        {"files(id,name),nextPageToken", "files%28id%2Cname%29%2CnextPageToken"},
        {"http://127.0.0.1:5/cb?x=1&y", "http%3A%2F%2F127.0.0.1%3A5%2Fcb%3Fx%3D1%26y"},
        {"+/=", "%2B%2F%3D"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(url_encode(plain), encoded);
        EXPECT_EQ(url_decode(encoded), plain);
    }
}

// A lone . or .. in a path is a navigation step under URL rules, so its dots are escaped although
// dots are otherwise unreserved. For ../x, escaping the slash is enough to make it one ordinary
// segment.
TEST(UrlEncodingTest, APathSegmentOfDotsAloneIsFullyEncoded) {
    const std::pair<std::string, std::string> cases[] = {
        {".", "%2E"},  {"..", "%2E%2E"}, {"...", "%2E%2E%2E"}, {"", ""},
        {"a.", "a."},  {".a", ".a"},     {"../x", "..%2Fx"},   {"1Ab-_~", "1Ab-_~"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(encode_path_segment(plain), encoded) << plain;
        EXPECT_EQ(url_decode(encoded), plain);
    }
}

TEST(UrlEncodingTest, DecodingKeepsMalformedEscapesAndTreatsPlusByMode) {
    EXPECT_EQ(url_decode("100%"), "100%");
    EXPECT_EQ(url_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(url_decode("a+b"), "a+b");
    EXPECT_EQ(url_decode("a+b", true), "a b");
}

// The base decides the separator: ? when it has no query, & after alt=media, nothing after a bare
// ?. A fragment stays last, so the query goes in before #top.
TEST(UrlEncodingTest, BuildsUrlsInTheGivenOrder) {
    const Params params = {{"q", "name = 'x'"}, {"fields", "files(id)"}, {"q", "again"}};
    const std::pair<std::string, std::string> cases[] = {
        {"https://h/drive/v3/files", "https://h/drive/v3/files?q=name%20%3D%20%27x%27&fields=files%28id%29&q=again"},
        {"https://h/f?alt=media", "https://h/f?alt=media&q=name%20%3D%20%27x%27&fields=files%28id%29&q=again"},
        {"https://h/f?", "https://h/f?q=name%20%3D%20%27x%27&fields=files%28id%29&q=again"},
        {"https://h/f#top", "https://h/f?q=name%20%3D%20%27x%27&fields=files%28id%29&q=again#top"},
    };
    for (const auto& [base, expected] : cases) EXPECT_EQ(build_url(base, params), expected);
    EXPECT_EQ(build_url("https://h/f", {}), "https://h/f");
}

TEST(UrlEncodingTest, FormBodiesRoundTrip) {
    const Params fields = {{"code", "4/0Aab+c/d"}, {"redirect_uri", "http://127.0.0.1:8765/"}, {"empty", ""}};
    const std::string body = form_encode(fields);
    EXPECT_EQ(body, "code=4%2F0Aab%2Bc%2Fd&redirect_uri=http%3A%2F%2F127.0.0.1%3A8765%2F&empty=");
    EXPECT_EQ(parse_query(body), fields);
    // A leading ? and the empty piece between && are skipped, a name without = gets an empty
    // value, and + reads as a space.
    EXPECT_EQ(parse_query("?a=1&&b&c=x+y%21"), (Params{{"a", "1"}, {"b", ""}, {"c", "x y!"}}));
}

}  // namespace
}  // namespace carrowen::core::http
