// The fake OAuth server's checks must be as strict as Google's, or sign-in code that
// forgets PKCE, reuses a code or mixes up redirect addresses would pass against it.

#include "tests/fakes/fake_oauth.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/temp_home.h"

#include "core/http/http_client.h"

namespace carrowen::fakes {
namespace {

using core::http::build_url;
using core::http::form_encode;
using core::http::HttpResponse;
using core::http::HttpSession;
using core::http::parse_query;
using core::http::Request;

// PKCE asks for 43 to 128 characters out of letters, digits and "-._~", so a replacement has to
// keep to that.
const std::string VERIFIER = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk-aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
// No test opens this address; it is only compared as text and read back from the Location header.
// The port and the closing slash count, since the code exchange has to repeat it exactly.
const std::string REDIRECT = "http://127.0.0.1:50123/";

// A sign-in here takes two steps: consent() gets a code from the authorization address, then
// token(code_form(code)) exchanges it. REDIRECT and VERIFIER link the two, as consent() sends the
// challenge made from the verifier that code_form() sends by default.
class FakeOAuthTest : public ::testing::Test {
protected:
    void SetUp() override { oauth_.start(); }

    // A stand-in browser: opens the authorization URL and returns the redirect's query.
    Params consent(Params extra = {}) {
        Params query = {{"client_id", oauth_.client_id()},
                        {"redirect_uri", REDIRECT},
                        {"response_type", "code"},
                        {"scope", std::string(SCOPE_DRIVE_READONLY) + " " + SCOPE_DRIVE_FILE},
                        {"state", "st-123"},
                        {"code_challenge", pkce_s256(VERIFIER)},
                        {"code_challenge_method", "S256"},
                        {"access_type", "offline"}};
        // Each extra pair replaces the default of the same name, and the value "<omit>" removes
        // the parameter altogether. A name with no default, such as "prompt", is simply added.
        for (auto& [name, value] : extra) {
            std::erase_if(query, [&](const auto& p) { return p.first == name; });
            if (value != "<omit>") query.emplace_back(name, value);
        }
        Request request;
        request.url = build_url(oauth_.auth_uri(), query);
        // Kept in last_ because the returned parameters say nothing about a page or an error;
        // tests read its status and body afterwards. The session has to hand back the 302 itself
        // for the check below to work.
        last_ = session_.perform(request);
        // Empty parameters therefore mean that no redirect took place.
        if (last_.status != 302) return {};
        const std::string location = last_.header("Location").value_or("");
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(location.rfind(REDIRECT + "?", 0), 0u) << location;
        return parse_query(location.substr(location.find('?') + 1));
    }

    HttpResponse token(const Params& form) {
        Request request;
        request.method = "POST";
        request.url = oauth_.token_uri();
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = form_encode(form);
        return session_.perform(request);
    }

    // The order matters: RefusesBadCodeExchanges changes fields by index, from f[0] for the code
    // to f[5] for the verifier, and drops the verifier with pop_back(). A new field must not move
    // these.
    Params code_form(const std::string& code, const std::string& verifier = VERIFIER) {
        return {{"code", code},
                {"client_id", oauth_.client_id()},
                {"client_secret", oauth_.client_secret()},
                {"redirect_uri", REDIRECT},
                {"grant_type", "authorization_code"},
                {"code_verifier", verifier}};
    }

    // Gives the first match. "<absent>" keeps a missing parameter apart from one that is present
    // but empty.
    static std::string value(const Params& params, const std::string& name) {
        for (const auto& [k, v] : params) {
            if (k == name) return v;
        }
        return "<absent>";
    }

    static nlohmann::json json(const HttpResponse& response) { return nlohmann::json::parse(response.body); }

    FakeOAuth oauth_;
    HttpSession session_;
    HttpResponse last_;
};

TEST_F(FakeOAuthTest, ExchangesACodeOnceWithTheRightVerifier) {
    const Params redirect = consent();
    EXPECT_EQ(value(redirect, "state"), "st-123");
    const std::string code = value(redirect, "code");
    // Stops here, as an exchange without a code would only produce misleading failures further
    // down.
    ASSERT_NE(code, "<absent>");

    const HttpResponse first = token(code_form(code));
    ASSERT_EQ(first.status, 200) << first.body;
    const auto tokens = json(first);
    EXPECT_EQ(tokens["token_type"], "Bearer");
    EXPECT_TRUE(tokens.contains("refresh_token"));
    EXPECT_EQ(tokens["scope"], std::string(SCOPE_DRIVE_READONLY) + " " + SCOPE_DRIVE_FILE);
    EXPECT_TRUE(oauth_.is_valid_access_token(tokens["access_token"]));
    // The prefix looks right, but validity depends on the token having been issued.
    EXPECT_FALSE(oauth_.is_valid_access_token("ya29.made-up"));

    // The same form that just succeeded, so the only thing wrong with it is that the code has been
    // used.
    const HttpResponse again = token(code_form(code));
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(json(again)["error"], "invalid_grant");
}

TEST_F(FakeOAuthTest, RefusesBadCodeExchanges) {
    struct Case {
        const char* name;
        std::function<void(Params&)> spoil;
        int status;
        const char* error;
    };
    // Each case spoils one field of a form that is otherwise valid, so the expected error can be
    // put down to that field. A challenge sent as verifier fails because the server hashes it
    // again and gets a different value.
    const Case cases[] = {
        {"wrong verifier", [](Params& f) { f[5].second = VERIFIER + "x"; }, 400, "invalid_grant"},
        {"no verifier", [](Params& f) { f.pop_back(); }, 400, "invalid_grant"},
        {"challenge sent as verifier", [](Params& f) { f[5].second = pkce_s256(VERIFIER); }, 400, "invalid_grant"},
        {"other redirect", [](Params& f) { f[3].second = "http://127.0.0.1:50124/"; }, 400, "redirect_uri_mismatch"},
        {"unknown client", [](Params& f) { f[1].second = "someone-else"; }, 401, "invalid_client"},
        {"wrong secret", [](Params& f) { f[2].second = "GOCSPX-wrong"; }, 401, "invalid_client"},
        {"made-up code", [](Params& f) { f[0].second = "4/0Amadeup"; }, 400, "invalid_grant"},
    };
    for (const auto& c : cases) {
        // Every case gets a code of its own, so none depends on whether an earlier refusal used
        // one up.
        Params form = code_form(value(consent(), "code"));
        c.spoil(form);
        const HttpResponse response = token(form);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(json(response)["error"], c.error) << c.name;
        EXPECT_TRUE(json(response).contains("error_description")) << c.name;
    }
}

TEST_F(FakeOAuthTest, PlainChallengeIsTheDefaultMethod) {
    // With no method named, the challenge is compared with the verifier as it stands, so both are
    // the same string. It has 15 + 40 = 55 characters, within the 43 to 128 that PKCE allows.
    const std::string code = value(consent({{"code_challenge", "plain-verifier-" + std::string(40, 'v')},
                                            {"code_challenge_method", "<omit>"}}),
                                   "code");
    EXPECT_EQ(token(code_form(code, "plain-verifier-" + std::string(40, 'v'))).status, 200);
}

TEST_F(FakeOAuthTest, FollowsTheScriptedConsent) {
    // The script also applies to the next consent only; the state must come back on a refusal too,
    // so that the client can match it to its request.
    oauth_.set_next_consent({.outcome = Consent::Outcome::deny});
    Params redirect = consent();
    EXPECT_EQ(value(redirect, "error"), "access_denied");
    EXPECT_EQ(value(redirect, "state"), "st-123");
    EXPECT_EQ(value(redirect, "code"), "<absent>");

    // consent() still asks for both scopes. The narrower grant must show in the redirect and again
    // in the token answer.
    oauth_.set_next_consent({.granted = std::vector<std::string>{SCOPE_DRIVE_FILE}});
    redirect = consent();
    EXPECT_EQ(value(redirect, "scope"), SCOPE_DRIVE_FILE);
    EXPECT_EQ(json(token(code_form(value(redirect, "code"))))["scope"], SCOPE_DRIVE_FILE);

    // Lets a test play a redirect that does not belong to the client's own request.
    oauth_.set_next_consent({.state_override = "forged"});
    EXPECT_EQ(value(consent(), "state"), "forged");

    // The script is used once; the next consent grants everything again.
    EXPECT_NE(value(consent(), "code"), "<absent>");
}

TEST_F(FakeOAuthTest, RecordsTheAuthorizationRequest) {
    consent({{"prompt", "consent"}});
    const auto recorded = oauth_.authorization_requests();
    ASSERT_EQ(recorded.size(), 1u);
    // The challenge is recorded as sent, so sign-in code can be checked for what it asked and not
    // only for what it got.
    EXPECT_EQ(recorded[0].value("code_challenge"), pkce_s256(VERIFIER));
    EXPECT_EQ(recorded[0].value("code_challenge_method"), "S256");
    EXPECT_EQ(recorded[0].value("access_type"), "offline");
    EXPECT_EQ(recorded[0].value("prompt"), "consent");
}

TEST_F(FakeOAuthTest, ShowsAnErrorPageInsteadOfRedirectingBadRequests) {
    struct Case {
        Params spoil;
        int status;
    };
    // Only the unknown client gets 401; the other three get 400. Each case needs at least one
    // parameter, because the failure message names spoil[0].
    const Case cases[] = {{{{"client_id", "unknown"}}, 401},
                          {{{"response_type", "token"}}, 400},
                          {{{"redirect_uri", "https://attacker.example/"}}, 400},
                          {{{"scope", "<omit>"}}, 400}};
    for (const auto& c : cases) {
        // consent() returns nothing unless it saw a 302, and the missing Location below confirms
        // it. With a client or address that is not accepted, there is no valid place to send the
        // browser.
        EXPECT_TRUE(consent(c.spoil).empty());
        EXPECT_EQ(last_.status, c.status) << c.spoil[0].first;
        EXPECT_FALSE(last_.header("Location").has_value());
    }
}

TEST_F(FakeOAuthTest, RefreshesUntilTheRefreshTokenIsRevoked) {
    // Issued directly, which spares the test the whole consent round.
    const IssuedTokens issued = oauth_.issue_tokens({SCOPE_DRIVE_READONLY, SCOPE_DRIVE_FILE});
    const Params form = {{"client_id", oauth_.client_id()},
                         {"client_secret", oauth_.client_secret()},
                         {"grant_type", "refresh_token"},
                         {"refresh_token", issued.refresh_token}};
    const HttpResponse refreshed = token(form);
    ASSERT_EQ(refreshed.status, 200);
    // A refresh brings a new access token only, so the client has to go on using the refresh token
    // it already holds.
    EXPECT_FALSE(json(refreshed).contains("refresh_token"));
    EXPECT_NE(json(refreshed)["access_token"], issued.access_token);
    EXPECT_TRUE(oauth_.is_valid_access_token(json(refreshed)["access_token"]));

    // Expiry also reaches access tokens that came from a refresh. Refresh tokens are cut off
    // separately, by the revocation below.
    oauth_.expire_access_tokens();
    EXPECT_FALSE(oauth_.is_valid_access_token(json(refreshed)["access_token"]));

    oauth_.revoke_refresh_tokens();
    const HttpResponse refused = token(form);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(json(refused)["error_description"], "Token has been expired or revoked.");
    // One refresh succeeded and one was refused; both are counted.
    EXPECT_EQ(oauth_.refresh_count(), 2);
}

TEST_F(FakeOAuthTest, ScriptedTokenFaultsApplyOnceEach) {
    const IssuedTokens issued = oauth_.issue_tokens({SCOPE_DRIVE_FILE});
    const Params form = {{"client_id", oauth_.client_id()},
                         {"client_secret", oauth_.client_secret()},
                         {"grant_type", "refresh_token"},
                         {"refresh_token", issued.refresh_token}};
    // Faults queue up and each token request takes the next one: garbage, then 503, then a delay
    // of 50 ms. The fourth request finds the queue empty.
    oauth_.add_token_fault({.kind = TokenFault::Kind::garbage});
    oauth_.add_token_fault({.kind = TokenFault::Kind::status, .status = 503});
    oauth_.add_token_fault({.kind = TokenFault::Kind::delay, .delay_seconds = 0.05});

    const HttpResponse garbage = token(form);
    EXPECT_EQ(garbage.status, 200);
    // With false as the last argument, parse() marks bad input as discarded instead of throwing,
    // so the test can assert that the body is not JSON even though the status was 200.
    EXPECT_TRUE(nlohmann::json::parse(garbage.body, nullptr, false).is_discarded());
    EXPECT_EQ(token(form).status, 503);
    EXPECT_EQ(token(form).status, 200);  // slow, then normal
    EXPECT_EQ(token(form).status, 200);
    // All four requests count, including the two whose answer was spoiled.
    EXPECT_EQ(oauth_.refresh_count(), 4);
}

// The page a person answers in a real browser: the form decides, once.
class ConsentPageTest : public FakeOAuthTest {
protected:
    void SetUp() override {
        // The override replaces the base SetUp(), so without this call the server would not be
        // started.
        FakeOAuthTest::SetUp();
        oauth_.set_consent_page(true, "pat.example@gmail.com");
    }

    // Opens the authorization URL and returns the page's consent id.
    std::string open_page() {
        // The page comes with status 200 and no redirect, so consent() returns nothing and leaves
        // the page in last_.
        EXPECT_TRUE(consent().empty());
        EXPECT_EQ(last_.status, 200);
        std::smatch match;
        // The backslash before the last quote keeps the )" in the pattern from ending the raw
        // string early; the regex reads it as a plain quote. The match points into last_.body, so
        // the id has to be copied out before last_ changes.
        EXPECT_TRUE(std::regex_search(last_.body, match, std::regex(R"(name="consent" value="([^"]+)\")")));
        return match.size() > 1 ? match[1].str() : std::string();
    }

    // Sends what the page's form would send. Params is a list of pairs, so "scope" may appear
    // several times, once for each ticked box.
    HttpResponse answer(const Params& form) {
        Request request;
        request.method = "POST";
        request.url = oauth_.base_url() + "/o/oauth2/approve";
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = form_encode(form);
        return session_.perform(request);
    }

    static Params redirect_query(const HttpResponse& response) {
        const std::string location = response.header("Location").value_or("");
        EXPECT_EQ(location.rfind(REDIRECT + "?", 0), 0u) << location;
        return parse_query(location.substr(location.find('?') + 1));
    }
};

TEST_F(ConsentPageTest, ShowsTheAccountAndEveryRequestedScope) {
    // Called for the page it leaves in last_; the id is not needed.
    open_page();
    EXPECT_NE(last_.body.find("pat.example@gmail.com"), std::string::npos);
    // The word "checked" right after the value shows that a requested scope starts out ticked.
    EXPECT_NE(last_.body.find("value=\"" + std::string(SCOPE_DRIVE_READONLY) + "\" checked"), std::string::npos);
    EXPECT_NE(last_.body.find("value=\"" + std::string(SCOPE_DRIVE_FILE) + "\" checked"), std::string::npos);
}

TEST_F(ConsentPageTest, GrantsOnlyTheTickedScopesThatWereAskedFor) {
    const std::string id = open_page();
    // Of the two scopes sent, only SCOPE_DRIVE_FILE was also requested. The read-only scope was
    // requested but is not ticked, and the full drive scope was never requested, so both must be
    // missing from the grant.
    const HttpResponse response = answer({{"consent", id},
                                          {"scope", SCOPE_DRIVE_FILE},
                                          {"scope", "https://www.googleapis.com/auth/drive"},
                                          {"decision", "allow"}});
    ASSERT_EQ(response.status, 302);
    const Params redirect = redirect_query(response);
    EXPECT_EQ(value(redirect, "state"), "st-123");
    EXPECT_EQ(value(redirect, "scope"), SCOPE_DRIVE_FILE);
    // Follows the grant through the exchange, since the token's scope must match what was ticked
    // and not what was asked for.
    const HttpResponse tokens = token(code_form(value(redirect, "code")));
    ASSERT_EQ(tokens.status, 200);
    EXPECT_EQ(json(tokens)["scope"], SCOPE_DRIVE_FILE);
}

TEST_F(ConsentPageTest, CancelRedirectsWithAccessDeniedAndAnAnswerCountsOnce) {
    const std::string id = open_page();
    const HttpResponse cancelled = answer({{"consent", id}, {"decision", "deny"}});
    ASSERT_EQ(cancelled.status, 302);
    const Params redirect = redirect_query(cancelled);
    EXPECT_EQ(value(redirect, "error"), "access_denied");
    EXPECT_EQ(value(redirect, "state"), "st-123");
    EXPECT_EQ(value(redirect, "code"), "<absent>");

    // The id was used up by the refusal, so a later "allow" cannot turn it around. An id that no
    // page ever showed is refused the same way.
    EXPECT_EQ(answer({{"consent", id}, {"decision", "allow"}}).status, 400);
    EXPECT_EQ(answer({{"consent", "never-shown"}, {"decision", "allow"}}).status, 400);
}

TEST_F(ConsentPageTest, AScriptedConsentStillAnswersAtOnce) {
    // A scripted outcome takes precedence over the page, so this consent() gets its redirect
    // straight away.
    oauth_.set_next_consent({.outcome = Consent::Outcome::deny});
    EXPECT_EQ(value(consent(), "error"), "access_denied");
    open_page();  // the script is spent: the page is back
}

// Stands outside the fixture because it needs two servers, one after the other, sharing nothing
// but the file.
TEST(FakeOAuthStateFile, TokensOutliveTheServer) {
    carrowen::testing::TempDir dir;
    const auto file = dir.path() / "oauth.json";
    IssuedTokens issued;
    {
        // Never started: issuing tokens and saving them needs no listener. The inner block
        // destroys it before the second server reads the file.
        FakeOAuth first;
        first.set_state_file(file);
        issued = first.issue_tokens({SCOPE_DRIVE_FILE});
    }
    FakeOAuth second;
    // Shows that the second server does not know the token by itself, so the success below must
    // come from the file.
    EXPECT_FALSE(second.is_valid_access_token(issued.access_token));
    second.set_state_file(file);
    EXPECT_TRUE(second.is_valid_access_token(issued.access_token));
    second.start();
    HttpSession session;
    Request request;
    request.method = "POST";
    request.url = second.token_uri();
    request.body = form_encode({{"client_id", second.client_id()},
                                {"client_secret", second.client_secret()},
                                {"grant_type", "refresh_token"},
                                {"refresh_token", issued.refresh_token}});
    // The access token was checked above; this proves that the refresh token was kept as well.
    EXPECT_EQ(session.perform(request).status, 200);
}

}  // namespace
}  // namespace carrowen::fakes
