#include "core/auth/sign_in_flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <thread>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "core/auth/client_config.h"
#include "core/auth/token_file.h"
#include "core/http/http_client.h"
#include "tests/core/auth/auth_fixture.h"

namespace carrowen::core::auth::test {
namespace {

using fakes::Consent;

// Any completed exchange counts as open, whatever its status, and a TransportError counts as
// closed. Other exceptions pass through and fail the test.
bool port_is_open(int port) {
    http::HttpSession session;
    http::Request probe;
    probe.url = "http://127.0.0.1:" + std::to_string(port) + "/?code=late";
    probe.connect_timeout = std::chrono::milliseconds(2000);
    try {
        session.perform(probe);
        return true;
    } catch (const http::TransportError&) {
        return false;
    }
}

struct SignInCase {
    const char* name;
    // A default-built Consent grants what was asked for, so a row names only what it changes.
    Consent consent;
    bool stray_first;
    const char* error;       // empty: success
    const char* page_title;  // of the page the browser ends on
    const char* reason;      // of the "did not finish" warning
};

class SignIn : public AuthFixture {};

// The user sees one general text for several causes, while the log tells them apart. With the
// wrong state, the browser does come back, but carrying "not-the-state": the error is "Sign-in
// didn't finish. Please try again." and the warning goes on with "StateMismatchError: ".
TEST_F(SignIn, OutcomesTable) {
    const std::vector<std::string> file_only = {fakes::SCOPE_DRIVE_FILE};
    const std::vector<SignInCase> cases = {
        {"granted", {}, false, "", "Signed in - Carrowen", ""},
        {"stray request first", {}, true, "", "Signed in - Carrowen", ""},
        {"cancelled", {.outcome = Consent::Outcome::deny}, false, "Sign-in was cancelled.",
         "Sign-in cancelled - Carrowen", "access_denied"},
        {"one permission unticked", {.granted = file_only}, false,
         "Carrowen needs both Google Drive permissions. Please sign in again and leave both ticked.",
         "One more step - Carrowen", "missing_scope"},
        {"other error", {.outcome = Consent::Outcome::error, .error = "server_error"}, false,
         "Sign-in didn't finish. Please try again.", "Sign-in problem - Carrowen", "server_error"},
        {"wrong state", {.state_override = std::string("not-the-state")}, false,
         "Sign-in didn't finish. Please try again.", "Sign-in problem - Carrowen", "StateMismatchError: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one process and one home. Without this reset and the file removal below,
        // the sign-in of a granted row would still be there when a later row checks that nobody is
        // signed in.
        set_creds(nullptr);
        std::filesystem::remove(token_file());
        oauth_.set_next_consent(c.consent);
        use_browser(c.stray_first);
        std::string error;
        std::string email;
        try {
            email = run_sign_in_flow().email;
        } catch (const SignInError& e) {
            // Stays empty when the flow returns normally, which is what a success row expects.
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        // The answer page reached the browser before the flow ended.
        const auto seen = visit();
        // The tags are part of the search, so "Signed in - Carrowen" cannot be satisfied by a
        // longer title such as "Signed in for now - Carrowen".
        EXPECT_NE(seen.final_body.find(std::string("<title>") + c.page_title + "</title>"), std::string::npos);
        EXPECT_EQ(seen.statuses.back(), 200);
        if (c.stray_first) {
            // The stray /favicon.ico gets a 404 and must not use up the sign-in: the listener goes
            // on to serve the real redirect, whose 200 is the last status.
            EXPECT_EQ(seen.statuses.front(), 404);
        }
        EXPECT_FALSE(port_is_open(redirect_port()));
        // Tests the first character: an empty expected error marks a success row.
        if (*c.error) {
            EXPECT_FALSE(is_authenticated());
            EXPECT_FALSE(std::filesystem::exists(token_file()));
            EXPECT_EQ(log_.count_starting(Level::Warning, std::string("Browser sign-in did not finish: ") + c.reason), 1u);
        } else {
            EXPECT_EQ(email, "ann.example@example.com");
            EXPECT_TRUE(is_authenticated());
            EXPECT_FALSE(read_token_record(token_file()).empty());
        }
        // The warning must be counted exactly once per row, so lines from earlier rows may not
        // pile up.
        log_.clear();
    }
}

// Here the consent succeeds and the browser returns with a code, but exchanging that code for
// tokens fails. The browser is still waiting at that moment, so it must get the error page rather
// than a success page.
TEST_F(SignIn, TokenEndpointFailuresEndOnTheErrorPage) {
    const std::vector<std::pair<const char*, fakes::TokenFault>> faults = {
        {"garbage answer", {.kind = fakes::TokenFault::Kind::garbage}},
        {"server error", {.kind = fakes::TokenFault::Kind::status, .status = 500}},
        {"refused code",
         {.kind = fakes::TokenFault::Kind::status,
          .status = 400,
          .body = R"({"error": "invalid_grant", "error_description": "Bad Request"})"}},
    };
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        set_creds(nullptr);
        oauth_.add_token_fault(fault);
        use_browser();
        try {
            run_sign_in_flow();
            // ADD_FAILURE lets the checks below and the remaining faults run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "the sign-in did not fail";
        } catch (const SignInError& e) {
            EXPECT_STREQ(e.what(), "Sign-in didn't finish. Please try again.");
        }
        EXPECT_NE(visit().final_body.find("<title>Sign-in problem - Carrowen</title>"),
                  std::string::npos);
        EXPECT_FALSE(is_authenticated());
        EXPECT_FALSE(std::filesystem::exists(token_file()));
        EXPECT_FALSE(port_is_open(redirect_port()));
    }
}

// Without a working secret store the sign-in holds for this run only, and the browser,
// the result and the log all say so; a sign-in saved before must not come back later.
TEST_F(SignIn, UnsavableSignInIsKeptForThisRunAndSaysSo) {
    // Both scopes and an hour of validity make this a usable earlier sign-in. If it stayed on
    // disk, the next start could bring it back in place of the one just made, so the flow has to
    // delete it.
    carrowen::testing::write_file(token_file(), saved_record({SCOPES[0], SCOPES[1]}, 3600).dump());
    store_->unavailable = true;
    use_browser();
    const SignInResult result = run_sign_in_flow();
    EXPECT_EQ(result.email, "ann.example@example.com");
    EXPECT_NE(result.not_remembered.find("sign in again next time"), std::string::npos) << result.not_remembered;
    EXPECT_NE(result.not_remembered.find("no keychain service is available"), std::string::npos);
    EXPECT_TRUE(is_authenticated());
    EXPECT_FALSE(std::filesystem::exists(token_file()));

    const std::string page = visit().final_body;
    EXPECT_NE(page.find("<title>Signed in for now - Carrowen</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("no keychain service is available"), std::string::npos);
    EXPECT_EQ(page.find("You're signed in"), std::string::npos);
    EXPECT_EQ(log_.count_starting(Level::Warning, "Sign-in will not be remembered: no keychain service is available"),
              1u);
    // The sign-in counts as completed although it was not saved, so the warning above and this
    // line both appear.
    EXPECT_EQ(log_.count_starting(Level::Info, "Browser sign-in completed"), 1u);
}

TEST_F(SignIn, AuthorizationRequestAsksForOfflineAccessWithPkce) {
    use_browser();
    run_sign_in_flow();
    const auto requests = oauth_.authorization_requests();
    // Must stop the test on failure, since the first element is read next.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.value("response_type"), "code");
    EXPECT_EQ(r.value("client_id"), oauth_.client_id());
    EXPECT_EQ(r.value("redirect_uri"), "http://localhost:" + std::to_string(redirect_port()) + "/");
    // OAuth separates scopes with a single space, and the order follows SCOPES.
    EXPECT_EQ(r.value("scope"), std::string(SCOPES[0]) + " " + SCOPES[1]);
    EXPECT_EQ(r.value("code_challenge_method"), "S256");
    EXPECT_EQ(r.value("access_type"), "offline");
    // Google may leave out the refresh token for an account that agreed before, and asking for
    // consent again makes it send one. Offline access alone would not ensure that.
    EXPECT_EQ(r.value("prompt"), "consent");
    EXPECT_GE(r.value("state").size(), 20u);
    EXPECT_EQ(log_.count_starting(Level::Info, "Browser sign-in completed (scopes ['"), 1u);
}

TEST_F(SignIn, NoClientRecordOpensNoBrowser) {
    std::filesystem::remove(resources() / "oauth_client.json");
    use_silent_browser();
    EXPECT_THROW(
        {
            try {
                run_sign_in_flow();
            } catch (const SignInError& e) {
                EXPECT_STREQ(e.what(), "This copy of Carrowen is missing its Google sign-in settings.");
                // Rethrown so that EXPECT_THROW sees the type after the text has been checked
                // here.
                throw;
            }
        },
        SignInError);
    EXPECT_TRUE(visit().url.empty());
    EXPECT_EQ(log_.count_starting(Level::Error, "No Google client settings found (oauth_client.json missing)"), 1u);
}

TEST_F(SignIn, TimesOutAndReleasesThePort) {
    clock::set_time_scale(2000.0);  // 600 s of clock time pass in 0.3 s
    use_silent_browser();
    try {
        run_sign_in_flow();
        FAIL() << "the sign-in did not time out";
    } catch (const SignInError& e) {
        EXPECT_STREQ(e.what(), "Sign-in took too long. Please try again.");
    }
    // Back to normal speed before the port is probed and before other tests use the clock.
    clock::set_time_scale(1.0);
    EXPECT_EQ(log_.count_starting(Level::Warning, "Browser sign-in timed out"), 1u);
    EXPECT_FALSE(port_is_open(redirect_port()));
}

// Closing the program while the browser is still open must not keep the closing
// program waiting for the sign-in's ten minutes.
TEST_F(SignIn, AStopWhileWaitingForTheBrowserEndsTheSignIn) {
    std::stop_source closing;
    std::string opened;
    set_browser_opener([&](const std::string& url) {
        opened = url;
        // The stop arrives while the browser is being opened, before any redirect could come, so
        // only the token can end the wait.
        closing.request_stop();
    });
    try {
        run_sign_in_flow(closing.get_token());
        FAIL() << "the sign-in did not stop";
    } catch (const SignInError& e) {
        EXPECT_STREQ(e.what(), "Sign-in was stopped because Carrowen is closing.");
    }
    EXPECT_FALSE(is_authenticated());
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    int port = 0;
    for (const auto& [name, value] : http::parse_query(opened.substr(opened.find('?') + 1)))
        if (name == "redirect_uri") port = std::stoi(value.substr(value.rfind(':') + 1));
    // Nothing can be reached on port 0, so the probe below would pass without proving anything.
    ASSERT_NE(port, 0);
    EXPECT_FALSE(port_is_open(port));
}

int redirect_port_of(const std::string& url) {
    for (const auto& [name, value] : http::parse_query(url.substr(url.find('?') + 1)))
        if (name == "redirect_uri") return std::stoi(value.substr(value.rfind(':') + 1));
    // Zero means the URL has no redirect_uri; callers must check for it before probing.
    return 0;
}

// The person gives up waiting for a browser that never came: the page's Cancel ends the
// sign-in within a second, releases its port, and the address was there to copy.
TEST_F(SignIn, TheWaitingSignInIsToldItsAddressAndCanBeCancelled) {
    EXPECT_FALSE(cancel_sign_in());  // nothing waits
    std::string opened;
    set_browser_opener([&](const std::string& url) { opened = url; });
    std::string shown;
    std::thread cancelling;
    try {
        run_sign_in_flow({}, [&](const std::string& url) {
            shown = url;
            // The callback runs inside the flow, possibly before the sign-in can be cancelled. The
            // thread therefore repeats the call until cancel_sign_in reports that it ended one.
            cancelling = std::thread([] {
                while (!cancel_sign_in()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
        });
        ADD_FAILURE() << "the sign-in was not cancelled";
    } catch (const SignInError& e) {
        EXPECT_STREQ(e.what(), "Sign-in was cancelled.");
    }
    // Joined before the checks, because destroying a std::thread that is still joinable terminates
    // the process.
    cancelling.join();
    EXPECT_EQ(shown, opened);
    EXPECT_TRUE(shown.starts_with(oauth_.base_url())) << shown;
    EXPECT_EQ(log_.count_starting(Level::Info, "Browser sign-in cancelled in Carrowen"), 1u);
    EXPECT_FALSE(is_authenticated());
    const int port = redirect_port_of(opened);
    ASSERT_NE(port, 0);
    EXPECT_FALSE(port_is_open(port));

    // A cancel ends only the sign-ins waiting when it came: the next one goes through.
    use_browser();
    EXPECT_EQ(run_sign_in_flow().email, "ann.example@example.com");
}

TEST_F(SignIn, LogHoldsNoSecretsAndNoAddress) {
    use_browser();
    run_sign_in_flow();
    const auto data = get_credentials()->data();
    for (const auto& message : log_.all_raw()) {
        // Tokens and the client secret may not appear even in the raw messages. The e-mail address
        // is held to a weaker rule: it only has to be gone after scrubbing.
        for (const auto& secret : {data.token, data.refresh_token, data.client_secret})
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
        EXPECT_EQ(app_logger::scrub(message).find("ann.example@example.com"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace carrowen::core::auth::test
