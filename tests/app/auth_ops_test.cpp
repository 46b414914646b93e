// The account operations as the page calls them, against the fake Google.
#include <gtest/gtest.h>

#include <thread>

#include "app/bridge/auth_ops.h"
#include "app/bridge/operations.h"
#include "app/bridge/page_events.h"
#include "app/shell/close_logic.h"
#include "core/auth/client_config.h"
#include "core/auth/token_file.h"
#include "tests/app/app_test_support.h"
#include "tests/core/auth/auth_fixture.h"

namespace carrowen::app::test {
namespace {

using core::auth::test::AuthFixture;

// Adds a recording window and two fake engines to the sign-in fixture. A test sets an engine's
// active flag to simulate a transfer and reads the window's scripts to see which events reached
// the page.
class AuthOps : public AuthFixture {
protected:
    AuthOps() {
        set_window(window_);
        set_transfer_engines({download_, upload_});
    }
    // The engines and the window are registered outside this object, so they are withdrawn here;
    // otherwise the next test would start with this one's fakes.
    ~AuthOps() override {
        set_transfer_engines({});
        set_window(nullptr);
    }
    static Json call(std::string_view name) { return call_operation(name, Json::array()); }
    // Writes the record to disk only. Nothing is loaded into memory until an operation or the test
    // asks for it.
    void save_valid_sign_in() {
        core::auth::write_token_record(core::auth::token_file(),
                                       saved_record({core::auth::SCOPES[0], core::auth::SCOPES[1]}, 3600));
    }

    std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
    std::shared_ptr<std::vector<std::string>> journal_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeEngine> download_ = std::make_shared<FakeEngine>("download", journal_);
    std::shared_ptr<FakeEngine> upload_ = std::make_shared<FakeEngine>("upload", journal_);
};

TEST_F(AuthOps, StatusFollowsTheSavedSignIn) {
    EXPECT_EQ(call("get_auth_status"), (Json{{"connected", false}}));
    save_valid_sign_in();
    EXPECT_EQ(call("get_auth_status"), (Json{{"connected", true}, {"email", "ann.example@example.com"}}));
}

// The sign-in is on disk but the account lookup fails. The page gets a plain "not connected"
// without an error, and the cause appears only as one warning in the root log. The rfind with
// position 0 tests for a prefix, leaving the rest of the message open.
TEST_F(AuthOps, StatusLookupFailureCountsAsDisconnected) {
    save_valid_sign_in();
    fakes::DriveFault fault;
    drive_.fail_next(fault, 10);
    EXPECT_EQ(call("get_auth_status"), (Json{{"connected", false}}));
    ASSERT_EQ(log_.messages(Level::Warning, "").size(), 1u);
    EXPECT_EQ(log_.messages(Level::Warning, "")[0].rfind("Auth check error: ", 0), 0u);
}

// The empty visited address shows that the saved record was enough. The page hears of the result
// twice, through the return value and through one status event.
TEST_F(AuthOps, AuthenticateWithSavedSignInOpensNoBrowser) {
    save_valid_sign_in();
    use_silent_browser();
    EXPECT_EQ(call("authenticate"), (Json{{"success", true}, {"email", "ann.example@example.com"}}));
    EXPECT_TRUE(visit().url.empty());
    ASSERT_EQ(window_->scripts.size(), 1u);
    EXPECT_NE(window_->scripts[0].find("onAuthStatusChanged({\"connected\":true,\"email\":\"ann.example@example.com\"})"),
              std::string::npos)
        << window_->scripts[0];
}

TEST_F(AuthOps, AuthenticateReportsAnUnfinishedSignIn) {
    oauth_.set_next_consent({.outcome = fakes::Consent::Outcome::deny});
    use_browser();
    EXPECT_EQ(call("authenticate"), (Json{{"success", false}, {"error", "Sign-in was cancelled."}}));
    EXPECT_EQ(log_.count_starting(Level::Warning, "Sign-in did not complete: Sign-in was cancelled."), 1u);
    // The wait for the browser is shown and ended; no sign-in is reported.
    ASSERT_EQ(window_->scripts.size(), 2u);
    EXPECT_NE(window_->scripts[0].find("onSignInWaiting(\"http"), std::string::npos) << window_->scripts[0];
    EXPECT_NE(window_->scripts[1].find("onSignInWaiting(null)"), std::string::npos) << window_->scripts[1];
}

// No browser came: the page shows the address to copy, and its Cancel ends the wait.
TEST_F(AuthOps, AWaitingSignInShowsItsAddressAndIsCancelledFromThePage) {
    use_silent_browser();
    EXPECT_EQ(call("cancel_sign_in"), false);  // nothing waits
    std::thread person([] {
        while (call_operation("cancel_sign_in", Json::array()) != true)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const Json result = call("authenticate");
    person.join();
    EXPECT_EQ(result, (Json{{"success", false}, {"error", "Sign-in was cancelled."}}));
    ASSERT_EQ(window_->scripts.size(), 2u);
    const std::string address = visit().url;
    ASSERT_FALSE(address.empty());
    EXPECT_NE(window_->scripts[0].find("onSignInWaiting(" + Json(address).dump() + ")"), std::string::npos)
        << window_->scripts[0];
    EXPECT_NE(window_->scripts[1].find("onSignInWaiting(null)"), std::string::npos);
    EXPECT_FALSE(core::auth::is_authenticated());
}

// Being unable to store the sign-in does not undo it: the call succeeds, the credentials stay in
// memory for this run, and only the warning tells the user that they will not last.
TEST_F(AuthOps, AuthenticateWarnsWhenTheSignInCannotBeKept) {
    store_->unavailable = true;
    use_browser();
    const Json result = call("authenticate");
    EXPECT_EQ(result.value("success", false), true);
    EXPECT_EQ(result.value("email", ""), "ann.example@example.com");
    EXPECT_NE(result.value("warning", "").find("sign in again next time"), std::string::npos) << result.dump();
    EXPECT_TRUE(core::auth::is_authenticated());
}

// Nothing is saved beforehand, so the first call has to go through the browser.
TEST_F(AuthOps, EnsureAuthSignsInThroughTheBrowser) {
    use_browser();
    EXPECT_TRUE(ensure_auth());
    EXPECT_FALSE(visit().url.empty());
    EXPECT_TRUE(ensure_auth());  // held now: no second browser
}

TEST_F(AuthOps, SignOutIsRefusedWhileATransferRuns) {
    save_valid_sign_in();
    // Loaded up front so that the later check for still being signed in proves the refusal left
    // the credentials alone.
    ASSERT_TRUE(core::auth::load_saved_credentials());
    upload_->active = true;  // a paused upload is still active
    EXPECT_EQ(call("sign_out"),
              (Json{{"success", false}, {"error", "Stop the running transfers before signing out"}}));
    EXPECT_TRUE(core::auth::is_authenticated());
    upload_->active = false;
    EXPECT_EQ(call("sign_out"), (Json{{"success", true}}));
    EXPECT_FALSE(core::auth::is_authenticated());
    EXPECT_FALSE(std::filesystem::exists(core::auth::token_file()));
    // One script after two calls: the refused sign-out raised no event, the successful one did.
    ASSERT_EQ(window_->scripts.size(), 1u);
    EXPECT_NE(window_->scripts[0].find("onAuthStatusChanged({\"connected\":false})"), std::string::npos);
}

// A damaged token file must neither throw at start-up nor count as signed in. The second half
// shows that the failed attempt does not stop a later load from working.
TEST_F(AuthOps, StartUpLoadSwallowsFailures) {
    carrowen::testing::write_file(core::auth::token_file(), "{broken");
    load_saved_credentials_at_startup();
    EXPECT_FALSE(core::auth::is_authenticated());
    save_valid_sign_in();
    load_saved_credentials_at_startup();
    EXPECT_TRUE(core::auth::is_authenticated());
}

}  // namespace
}  // namespace carrowen::app::test
