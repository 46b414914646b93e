/*
 * Follows the signed-in state through loading, refreshing, account lookup and sign-out, against
 * the fakes of AuthFixture. A test saves a record and loads it, or puts a credential straight into
 * memory with set_creds, then checks the credential, the token file and the log lines against each
 * other. The tests for races hold a refresh at the token endpoint or act from a Drive hook, so
 * that the competing step falls in the middle of a call. refresh_count() shows how many refreshes
 * really reached the endpoint.
 */
#include "core/auth/auth_state.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app_logger/scrubbing.h"
#include "base/clock.h"
#include "base/named_thread.h"
#include "core/auth/client_config.h"
#include "core/auth/token_file.h"
#include "core/auth/token_protection.h"
#include "core/data_folder.h"
#include "tests/core/auth/auth_fixture.h"

namespace carrowen::core::auth::test {
namespace {

// The full set of permissions; a record with only one of them is refused on loading.
const std::vector<std::string> BOTH = {SCOPES[0], SCOPES[1]};

class AuthState : public AuthFixture {
protected:
    // Writes the file only; the credential in memory stays as it is. The record is sealed with the
    // secret store set at that moment.
    void save(const nlohmann::ordered_json& record) { write_token_record(token_file(), record); }

    // A signed-in account whose access token has run out, saved and in memory.
    std::shared_ptr<Credential> expired_sign_in() {
        // Ten seconds past its expiry, so the next get_credentials has to refresh before it can
        // answer.
        const auto record = saved_record(BOTH, -10);
        save(record);
        auto credential = std::make_shared<Credential>(credential_from_authorized_user(record, BOTH));
        set_creds(credential);
        return credential;
    }

    // Runs `during` while a refresh asked for by get_credentials on another thread is held
    // at the token endpoint, then lets the refresh finish. Gives the worker's error.
    std::exception_ptr while_refresh_is_held(const std::function<void()>& during) {
        // Written by the worker and read only after the block below has joined it, so it needs no
        // lock.
        std::exception_ptr error;
        // Set before the worker starts, or its refresh could be over before `during` runs.
        oauth_.hold_refreshes();
        {
            auto worker = start_named_thread("worker", [&error](std::stop_token) {
                try {
                    get_credentials();
                } catch (...) {
                    // Carried to the test's thread, where the caller can rethrow it; left alone it
                    // would end in the uncaught-exception handler.
                    error = std::current_exception();
                }
            });
            // From here the refresh is known to be under way. An EXPECT lets the function go on
            // after a failure, so the release below is still reached.
            EXPECT_TRUE(oauth_.wait_for_held_refreshes(1, 30));
            during();
            // Must come before the end of the block, where the worker is joined: it cannot finish
            // while its refresh is held.
            oauth_.release_refreshes();
        }
        return error;
    }
};

struct LoadCase {
    const char* name;
    std::function<void(AuthState&, nlohmann::ordered_json&)> prepare;  // may change the record or files
    // Expected both from load_saved_credentials and from is_authenticated afterwards.
    bool loaded;
    const char* warning;  // start of the expected WARNING, or empty
};

TEST_F(AuthState, LoadSavedCredentialsTable) {
    const std::vector<LoadCase> cases = {
        {"valid record", [](auto&, auto&) {}, true, ""},
        {"scopes as one text", [](auto&, auto& r) { r["scopes"] = std::string(SCOPES[0]) + " " + SCOPES[1]; }, true, ""},
        {"no scopes", [](auto&, auto& r) { r.erase("scopes"); }, true, ""},
        {"only drive.file", [](auto&, auto& r) { r["scopes"] = {SCOPES[1]}; }, false,
         "Saved token has different permissions (has ['https://www.googleapis.com/auth/drive.file']); sign-in required"},
        {"other client", [](auto&, auto& r) { r["client_id"] = "other.apps.googleusercontent.com"; }, false,
         "Saved token belongs to a different Google client; sign-in required"},
        {"other client, no client record anywhere",
         [](AuthState& t, auto& r) {
             // The same foreign client as in the case before, but with no client file there is no
             // id to compare it with, so the record is accepted.
             r["client_id"] = "other.apps.googleusercontent.com";
             std::filesystem::remove(t.resources() / "oauth_client.json");
         },
         true, ""},
        {"missing refresh token", [](auto&, auto& r) { r.erase("refresh_token"); }, false,
         "Could not load saved credentials: CredentialRecordError: The saved record is missing fields: refresh_token"},
        {"expired, refreshed", [](auto&, auto& r) { r["expiry"] = "2000-01-01T00:00:00Z"; }, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts signed out and with an empty log, so the counts below belong to it
        // alone.
        set_creds(nullptr);
        log_.clear();
        // Written anew each time because one case removes it.
        carrowen::testing::write_file(resources() / "oauth_client.json", oauth_.client_config().dump());
        auto record = saved_record(BOTH, 3600);
        // Runs before save(), so its changes to the record reach the file.
        c.prepare(*this, record);
        save(record);
        EXPECT_EQ(load_saved_credentials(), c.loaded);
        EXPECT_EQ(is_authenticated(), c.loaded);
        // An empty text means that no warning may be logged at all.
        if (*c.warning) {
            const auto warnings = log_.messages(Level::Warning);
            ASSERT_EQ(warnings.size(), 1u);
            // The whole message has to match, not just its beginning.
            EXPECT_EQ(warnings[0], c.warning);
        } else {
            EXPECT_TRUE(log_.messages(Level::Warning).empty());
            EXPECT_EQ(log_.count_starting(Level::Info, "Signed in from saved token"), 1u);
            EXPECT_EQ(log_.count_starting(Level::Debug, "Loaded saved token: expired="), 1u);
        }
    }
}

TEST_F(AuthState, LoadLogsTheSavedExpiry) {
    auto record = saved_record(BOTH, 3600);
    // So far ahead that no refresh replaces it. The fraction shows that microseconds survive the
    // way through the file.
    record["expiry"] = "2999-06-01T12:34:56.789012Z";
    save(record);
    ASSERT_TRUE(load_saved_credentials());
    EXPECT_EQ(log_.messages(Level::Debug)[0],
              "Loaded saved token: expired=False has_refresh=True expiry=2999-06-01 12:34:56.789012Z");
}

TEST_F(AuthState, UnreadableFilesLoadNothing) {
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"corrupt", [] { carrowen::testing::write_file(token_file(), "{\"token\": "); }},
        {"sealed with another key",
         [this] {
             // The record is sealed while another store is active and the usual one is then put
             // back, so the key at loading is not the one used for sealing.
             set_secret_store(std::make_shared<FakeSecretStore>());
             save(saved_record(BOTH, 3600));
             set_secret_store(store_);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_creds(nullptr);
        c.write();
        EXPECT_FALSE(load_saved_credentials());
        // A file that cannot be read is left in place, not deleted.
        EXPECT_TRUE(std::filesystem::exists(token_file()));
    }
    // A missing file is an ordinary "not signed in": false, without an exception.
    std::filesystem::remove(token_file());
    EXPECT_FALSE(load_saved_credentials());
}

TEST_F(AuthState, RefusedRefreshKeepsTheFile) {
    auto record = saved_record(BOTH, -10);
    save(record);
    // The expired token forces a refresh during loading, which the endpoint now answers with
    // invalid_grant.
    oauth_.revoke_refresh_tokens();
    EXPECT_FALSE(load_saved_credentials());
    // Loading fails, yet only sign_out may remove the file.
    EXPECT_TRUE(std::filesystem::exists(token_file()));
    EXPECT_EQ(log_.count_starting(Level::Warning, "Could not load saved credentials: RefreshError: invalid_grant"), 1u);
}

TEST_F(AuthState, LegacyPlainFileIsRewrittenSealed) {
    auto record = saved_record(BOTH, -10);  // expired: the refresh saves it again
    // Bypasses save(), which would seal the record.
    carrowen::testing::write_file(token_file(), record.dump());
    ASSERT_TRUE(load_saved_credentials());
    // The refresh during loading wrote the file again, this time as a sealed envelope.
    EXPECT_TRUE(is_protected_envelope(carrowen::testing::read_file(token_file())));
    EXPECT_EQ(log_.count_starting(Level::Info, "Refreshed access token in "), 1u);
}

TEST_F(AuthState, OneRefreshHoweverManyThreadsFindTheTokenExpired) {
    auto record = saved_record(BOTH, 3600);
    save(record);
    ASSERT_TRUE(load_saved_credentials());
    const int refreshes_before = oauth_.refresh_count();
    // Let the token run out for everyone at once.
    clock::set_manual_time(clock::now() + 3600);
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < 6; ++i)
            workers.push_back(start_named_thread("worker-" + std::to_string(i), [](std::stop_token) {
                // Both calls need a valid token, so six threads ask twelve times and still share
                // one refresh.
                get_service();
                get_auth_session();
            }));
    }
    // The block above has joined the workers, so none of them sees time jump back.
    clock::clear_manual_time();
    EXPECT_EQ(oauth_.refresh_count() - refreshes_before, 1);
    EXPECT_EQ(log_.count_starting(Level::Info, "Refreshed access token in "), 1u);
    // One refresh for all, but one client for each thread.
    EXPECT_EQ(log_.count_starting(Level::Debug, "Created Drive API client for thread worker-"), 6u);
}

TEST_F(AuthState, ThreadClientIsRebuiltAfterTheCredentialChanges) {
    save(saved_record(BOTH, 3600));
    ASSERT_TRUE(load_saved_credentials());
    drive::DriveClient* first = &get_service();
    AuthSession* session = &get_auth_session();
    // Within one thread, and with the same credential, the same objects are handed out again.
    EXPECT_EQ(&get_service(), first);
    EXPECT_EQ(&get_auth_session(), session);
    EXPECT_EQ(log_.count_starting(Level::Debug, "Created Drive API client for thread"), 1u);

    sign_out();
    // The client built earlier is still there, but without a credential it must not be handed out.
    EXPECT_THROW(get_service(), NotAuthenticated);
    set_creds(std::make_shared<Credential>(credential_from_authorized_user(saved_record(BOTH, 3600), BOTH)));
    get_service();
    // Counted by log lines, since a rebuilt client may have the same address as the old one and a
    // pointer would not tell them apart.
    EXPECT_EQ(log_.count_starting(Level::Debug, "Created Drive API client for thread"), 2u);
    // The authorised session carries the current token.
    http::Request about;
    about.url = drive_.base_url() + "/drive/v3/about?fields=user";
    EXPECT_EQ(get_auth_session().perform(about).status, 200);
}

TEST_F(AuthState, AccountEmailAndQuota) {
    struct Case {
        const char* name;
        std::optional<std::string> email;
        std::optional<std::string> limit;
        const char* expected_email;
        const char* quota;
    };
    const std::vector<Case> cases = {
        {"with limit", std::string("ann.example@example.com"), std::string("16106127360"), "ann.example@example.com",
         "1.21 KB used of 15.00 GB"},
        {"no limit", std::string("ann.example@example.com"), std::nullopt, "ann.example@example.com",
         "1.21 KB used (no limit)"},
        {"no address", std::nullopt, std::string("0"), "Connected", "1.21 KB used (no limit)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive_.set_user("Ann Example", c.email);
        // 1234 / 1024 = 1.205, shown as 1.21 KB, and 16106127360 is 15 * 1024^3, shown as 15.00
        // GB. A limit of "0" reads the same as none.
        drive_.set_storage_quota(c.limit, "1234");
        // A new credential also drops the cached address, so each case makes its own lookup.
        set_creds(std::make_shared<Credential>(credential_from_authorized_user(saved_record(BOTH, 3600), BOTH)));
        log_.clear();
        EXPECT_EQ(get_account_email(), c.expected_email);
        EXPECT_EQ(get_account_email(), c.expected_email);  // cached: one lookup
        const auto infos = log_.messages(Level::Info);
        // One line for two calls: the second was answered from the cache.
        ASSERT_EQ(infos.size(), 1u);
        EXPECT_EQ(infos[0], std::string("Account: ") + c.expected_email + " | Drive storage: " + c.quota);
        // The address and the name never reach the log file.
        EXPECT_EQ(app_logger::scrub(infos[0]).find(c.expected_email), std::string::npos);
        // The logged line does not contain the name, so a separate text checks that the lookup
        // made it known to the scrubber.
        EXPECT_EQ(app_logger::scrub("user Ann Example").find("Ann Example"), std::string::npos);
    }
}

TEST_F(AuthState, SignOutRemovesFileAndCredential) {
    save(saved_record(BOTH, 3600));
    ASSERT_TRUE(load_saved_credentials());
    // Looks the address up, so that sign_out can name the account in its log line.
    get_account_email();
    const auto generation = auth_generation();
    sign_out();
    EXPECT_FALSE(is_authenticated());
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    // The generation grows with a sign-out, so a holder of the old number can tell that the state
    // has changed.
    EXPECT_GT(auth_generation(), generation);
    EXPECT_EQ(log_.count_starting(Level::Info, "Signing out ann.example@example.com"), 1u);
    EXPECT_THROW(get_credentials(), NotAuthenticated);
    // Signing out twice does no harm: nothing is thrown though the file and credential are gone,
    // and the line is logged again.
    sign_out();
    EXPECT_EQ(log_.count_starting(Level::Info, "Signing out"), 2u);
}

// A refresh that ends after the account was signed out must neither write token.json
// again nor sign the account back in.
TEST_F(AuthState, SignOutDuringARefreshStaysSignedOut) {
    expired_sign_in();
    // The worker is waiting at the token endpoint when the account is signed out; its new token
    // arrives afterwards.
    const auto error = while_refresh_is_held([] { sign_out(); });
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_FALSE(is_authenticated());
    // Loading again confirms that nothing usable came back on disk.
    EXPECT_FALSE(load_saved_credentials());
    ASSERT_TRUE(error);
    // The worker must not be given the refreshed token either: its get_credentials ends as if it
    // had been called after the sign-out.
    EXPECT_THROW(std::rethrow_exception(error), NotAuthenticated);
    // The late answer is thrown away, so it is not reported as a refresh.
    EXPECT_EQ(log_.count_starting(Level::Info, "Refreshed access token in "), 0u);
}

// Account A's refresh that ends after B signed in leaves B's sign-in alone, on disk and
// in memory.
TEST_F(AuthState, OldAccountsRefreshDoesNotOverwriteTheNewSignIn) {
    const auto old_account = expired_sign_in();
    // Has newly issued tokens of its own, so the checks below can tell the two accounts apart.
    const auto new_record = saved_record(BOTH, 3600);
    const auto new_account = std::make_shared<Credential>(credential_from_authorized_user(new_record, BOTH));
    // An empty text from adopt_sign_in means that the sign-in was taken over without a problem.
    const auto error = while_refresh_is_held([&] { EXPECT_EQ(adopt_sign_in(new_account), ""); });
    // Unlike after a sign-out, somebody is signed in when the old refresh ends, so the waiting
    // get_credentials returns normally.
    EXPECT_FALSE(error);
    // Compares pointers: it has to be the very object that was adopted, not one made from the
    // refresh.
    EXPECT_EQ(get_credentials(), new_account);
    EXPECT_EQ(new_account->access_token(), new_record["token"].get<std::string>());
    const auto on_disk = read_token_record(token_file());
    // Both tokens are checked on disk, since a late write by the old refresh would have replaced
    // them.
    EXPECT_EQ(on_disk["refresh_token"], new_record["refresh_token"]);
    EXPECT_EQ(on_disk["token"], new_record["token"]);
}

// An address looked up for a credential that was replaced during the lookup is not
// kept for the new one.
TEST_F(AuthState, EmailOfAReplacedAccountIsNotCached) {
    set_creds(std::make_shared<Credential>(credential_from_authorized_user(saved_record(BOTH, 3600), BOTH)));
    const auto new_account = std::make_shared<Credential>(credential_from_authorized_user(saved_record(BOTH, 3600), BOTH));
    std::atomic<bool> replaced{false};
    drive_.set_fault_hook([&](const fakes::RecordedRequest&) -> std::optional<fakes::DriveFault> {
        // exchange lets only the first request swap the credential; a later lookup would otherwise
        // replace it again.
        if (!replaced.exchange(true)) {
            set_creds(new_account);  // a sign-in while Drive answers the lookup
        }
        return std::nullopt;
    });
    // The call under way still returns the address Drive gave it; it just must not be kept.
    EXPECT_EQ(get_account_email(), "ann.example@example.com");
    // The fake's user changes, so the next call can give Bea's address only by asking Drive again.
    drive_.set_user("Bea Example", std::string("bea.example@example.com"));
    EXPECT_EQ(get_account_email(), "bea.example@example.com");
    // The hook refers to locals of this test, so it is removed before they go.
    drive_.set_fault_hook({});
}

// Google refuses a token before its expiry (revoked, rotated): every thread that got
// the 401 at the same time shares one refresh and sends its call again.
TEST_F(AuthState, RejectedTokenIsRefreshedOnceForAllThreads) {
    save(saved_record(BOTH, 3600));
    ASSERT_TRUE(load_saved_credentials());
    const int refreshes_before = oauth_.refresh_count();
    // The fakes now refuse the token although its saved expiry is an hour ahead, so the expiry
    // alone would not lead to a refresh.
    oauth_.expire_access_tokens();
    // Without the hold a quick thread could refresh before the others had sent their first call,
    // and they would never see a 401.
    oauth_.hold_refreshes();
    constexpr int THREADS = 8;
    std::atomic<int> rejected{0};
    // The refresh goes on once every thread has had its 401.
    drive_.set_fault_hook([&](const fakes::RecordedRequest&) -> std::optional<fakes::DriveFault> {
        // No thread can send again while the refresh is held, so the eighth request is the last
        // first attempt. The repeats count on from 9, and the equality holds only once.
        if (++rejected == THREADS) oauth_.release_refreshes();
        return std::nullopt;
    });
    std::atomic<int> answered{0};
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < THREADS; ++i)
            workers.push_back(start_named_thread("worker-" + std::to_string(i), [&answered](std::stop_token) {
                // The 401 and the repeated call stay hidden from the caller, who just gets an
                // answer.
                EXPECT_NO_THROW(get_service().about_get("user"));
                ++answered;
            }));
    }
    // Removed once the workers are joined, as it refers to `rejected` on this stack.
    drive_.set_fault_hook({});
    EXPECT_EQ(answered.load(), THREADS);
    EXPECT_EQ(oauth_.refresh_count() - refreshes_before, 1);
    EXPECT_EQ(log_.count_starting(Level::Info, "Refreshed access token in "), 1u);

    // A token that changed since it was refused is not refreshed again.
    EXPECT_TRUE(refresh_after_rejection("an-older-token"));
    // The refused token is not the current one, so the caller is told to try again and the count
    // stays at 1.
    EXPECT_EQ(oauth_.refresh_count() - refreshes_before, 1);
}

// The authorised session sends a request again after a 401 only when its body can be sent again.
TEST_F(AuthState, SessionResendsAfterARefusedTokenWhenTheBodyAllows) {
    save(saved_record(BOTH, 3600));
    ASSERT_TRUE(load_saved_credentials());
    http::Request about;
    about.url = drive_.base_url() + "/drive/v3/about?fields=user";

    oauth_.expire_access_tokens();
    // A request without a body can be repeated: the first 401 leads to a refresh and the second
    // attempt succeeds.
    EXPECT_EQ(get_auth_session().perform(about).status, 200);
    EXPECT_EQ(oauth_.refresh_count(), 1);

    oauth_.expire_access_tokens();
    http::Request streamed;
    streamed.url = drive_.base_url() + "/drive/v3/files";
    streamed.method = "POST";
    // Matches the two bytes of "{}" that the source below delivers.
    streamed.body_length = 2;
    // Gives its bytes once and then 0 for good, as `sent` lives in the lambda. A second attempt
    // would have no body to send.
    streamed.body_source = [sent = false](char* buffer, size_t room) mutable -> size_t {
        if (sent || room < 2) return 0;
        sent = true;
        buffer[0] = '{';
        buffer[1] = '}';
        return 2;
    };
    // The refusal is handed to the caller instead of being repeated with an empty body.
    EXPECT_EQ(get_auth_session().perform(streamed).status, 401);
    // Still the one refresh from the first half: none is made for a request that cannot be sent
    // again.
    EXPECT_EQ(oauth_.refresh_count(), 1);
}

TEST(CredentialText, ExpiryForms) {
    // The log form has a space between date and time and the file form a T; both end in Z. Text
    // without a zone is read as UTC, and text that is no date gives no value, so a caller has to
    // check before using it.
    EXPECT_EQ(expiry_log_text(std::nullopt), "None");
    EXPECT_EQ(expiry_log_text(*parse_expiry("2025-06-01T12:34:56Z")), "2025-06-01 12:34:56Z");
    EXPECT_EQ(expiry_file_text(*parse_expiry("2025-06-01T12:34:56.789012Z")), "2025-06-01T12:34:56.789012Z");
    EXPECT_EQ(parse_expiry("2025-06-01 12:34:56"), parse_expiry("2025-06-01T12:34:56Z"));
    EXPECT_FALSE(parse_expiry("yesterday").has_value());
    // One text is split at blanks, and the empty pieces from leading, doubled or trailing ones are
    // dropped.
    EXPECT_EQ(scopes_from_json(" a  b "), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace carrowen::core::auth::test
