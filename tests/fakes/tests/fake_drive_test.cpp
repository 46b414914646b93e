/*
 * Checks the fake Drive server over real HTTP requests, and its field selection directly as a
 * function. The fixture starts a fake OAuth server and a Drive server that holds a pointer to it,
 * so a token issued or expired on the first decides what the second answers. Tests that are not
 * about sign-in register a token by hand with accept_token(). Scripted faults are answered ahead
 * of the token check, which is why those tests send no token.
 */
#include "tests/fakes/fake_drive.h"

#include <gtest/gtest.h>

#include "core/http/http_client.h"
#include "tests/fakes/fake_oauth.h"

namespace carrowen::fakes {
namespace {

using core::http::HttpResponse;
using core::http::HttpSession;
using core::http::Request;
using Json = nlohmann::ordered_json;

// Results are compared as text, which works because ordered_json keeps keys in insertion order.
// The cases cover both ways to reach a nested field, "user(emailAddress)" and
// "storageQuota/usage". A selection on an array applies to its elements, so the file without a
// size keeps just its id, and an unknown name is dropped without an error.
TEST(SelectFieldsTest, KeepsWhatTheSelectionNames) {
    const Json about = Json::parse(
        R"({"kind":"drive#about","user":{"displayName":"A","emailAddress":"a@x","me":true},
            "storageQuota":{"limit":"10","usage":"2"},"files":[{"id":"1","name":"n","size":"3"},{"id":"2"}]})");
    const std::pair<std::string, std::string> cases[] = {
        {"user, storageQuota", R"({"user":{"displayName":"A","emailAddress":"a@x","me":true},"storageQuota":{"limit":"10","usage":"2"}})"},
        {"user(emailAddress),storageQuota/usage", R"({"user":{"emailAddress":"a@x"},"storageQuota":{"usage":"2"}})"},
        {"files(id,size)", R"({"files":[{"id":"1","size":"3"},{"id":"2"}]})"},
        {"kind,nothing", R"({"kind":"drive#about"})"},
        {"*", about.dump()},
    };
    for (const auto& [fields, expected] : cases) EXPECT_EQ(select_fields(about, fields).dump(), expected) << fields;
}

class FakeDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        oauth_.start();
        drive_.start();
    }

    // An empty token sends no Authorization header at all, which is how the tests ask without
    // signing in. The query must already be percent-encoded.
    HttpResponse get(const std::string& path_and_query, const std::string& token) {
        Request request;
        request.url = drive_.base_url() + path_and_query;
        if (!token.empty()) request.headers = {{"Authorization", "Bearer " + token}};
        return session_.perform(request);
    }

    FakeOAuth oauth_;
    // Takes the address of oauth_, so it must stay declared after it: members are destroyed in
    // reverse order, and the pointer then never outlives its target.
    FakeDrive drive_{&oauth_};
    HttpSession session_;
};

TEST_F(FakeDriveTest, AcceptsOnlyTokensTheOAuthServerIssued) {
    const std::string token = oauth_.issue_tokens({SCOPE_DRIVE_FILE}).access_token;
    EXPECT_EQ(get("/drive/v3/about?fields=user", token).status, 200);

    const HttpResponse missing = get("/drive/v3/about?fields=user", "");
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(Json::parse(missing.body)["error"]["errors"][0]["reason"], "required");
    EXPECT_EQ(Json::parse(missing.body)["error"]["errors"][0]["location"], "Authorization");
    EXPECT_EQ(missing.header("WWW-Authenticate").value_or(""), R"(Bearer realm="https://accounts.google.com/")");

    // The token string is the one that got 200 above. Its refusal now gives the reason
    // "authError", where a request with no token gives "required".
    oauth_.expire_access_tokens();
    const HttpResponse stale = get("/drive/v3/about?fields=user", token);
    EXPECT_EQ(stale.status, 401);
    EXPECT_EQ(Json::parse(stale.body)["error"]["errors"][0]["reason"], "authError");
    EXPECT_EQ(Json::parse(stale.body)["error"]["status"], "UNAUTHENTICATED");
    EXPECT_TRUE(stale.header("www-authenticate").has_value());

    // Lets in a string that oauth_ never issued.
    drive_.accept_token("ya29.test-only");
    EXPECT_EQ(get("/drive/v3/about?fields=user", "ya29.test-only").status, 200);
}

TEST_F(FakeDriveTest, AboutAnswersTheSelectedFieldsAsDriveDoes) {
    drive_.accept_token("t");
    drive_.set_user("Bo Tester", std::nullopt);
    drive_.set_storage_quota(std::nullopt, "5000");
    // The query decodes to "user, storageQuota", with the space after the comma that the selection
    // has to tolerate.
    const Json about = Json::parse(get("/drive/v3/about?fields=user%2C%20storageQuota", "t").body);
    EXPECT_EQ(about["user"]["displayName"], "Bo Tester");
    // A value set to nullopt must be missing from the answer, not present as null.
    EXPECT_FALSE(about["user"].contains("emailAddress"));
    EXPECT_FALSE(about["storageQuota"].contains("limit"));
    EXPECT_EQ(about["storageQuota"]["usage"], "5000");
    EXPECT_FALSE(about.contains("kind"));

    // The token is good here, so the 400 is about the missing fields parameter alone.
    const HttpResponse no_fields = get("/drive/v3/about", "t");
    EXPECT_EQ(no_fields.status, 400);
    EXPECT_EQ(Json::parse(no_fields.body)["error"]["errors"][0]["reason"], "required");
}

TEST_F(FakeDriveTest, InjectedFaultsComeBeforeTheTokenCheckAndRunOut) {
    drive_.fail_next({.status = 429, .reason = "rateLimitExceeded", .message = "Rate Limit Exceeded",
                      .domain = "usageLimits", .retry_after = 7},
                     2);
    // Without a token these would get 401, so the 429 shows that the fault is answered first. The
    // third request below finds the two faults used up and reaches the token check.
    for (int i = 0; i < 2; ++i) {
        const HttpResponse limited = get("/drive/v3/about?fields=user", "");
        EXPECT_EQ(limited.status, 429);
        EXPECT_EQ(limited.header("Retry-After").value_or(""), "7");
        EXPECT_EQ(Json::parse(limited.body)["error"]["errors"][0]["domain"], "usageLimits");
    }
    EXPECT_EQ(get("/drive/v3/about?fields=user", "").status, 401);

    drive_.fail_next({.status = 502, .html = true});
    const HttpResponse html = get("/drive/v3/about?fields=user", "");
    EXPECT_EQ(html.status, 502);
    EXPECT_NE(html.header("Content-Type").value_or("").find("text/html"), std::string::npos);
    // 2 limited + 1 refused + 1 HTML answer = 4: requests answered by a fault are recorded too.
    EXPECT_EQ(drive_.requests().size(), 4u);
}

}  // namespace
}  // namespace carrowen::fakes
