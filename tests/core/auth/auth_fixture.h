#pragma once
// A signed-out program with a fake Google behind it: fake OAuth endpoints and a fake
// Drive on 127.0.0.1, oauth_client.json and build_settings.json in a resource folder,
// an in-memory secret store, a log capture and a stand-in browser.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_logger/logger.h"
#include "core/auth/auth_state.h"
#include "core/auth/sign_in_flow.h"
#include "tests/core/auth/fake_secret_store.h"
#include "tests/fakes/fake_drive.h"
#include "tests/fakes/fake_oauth.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

namespace carrowen::core::auth::test {

using app_logger::Level;

class LogLines {
public:
    // Messages of the area logger "Carrowen.<area>" at `level`.
    std::vector<std::string> messages(Level level, const std::string& area = "auth") const;
    size_t count_starting(Level level, const std::string& start) const;
    // Every message of every logger, unscrubbed and scrubbed.
    std::vector<std::string> all_raw() const;
    void clear();

private:
    carrowen::testing::ScopedCapture capture_;
};

// What the stand-in browser saw at the end of the sign-in.
struct BrowserVisit {
    std::string url;  // the authorization URL it was sent to
    std::vector<long> statuses;
    std::string final_body;
};

class AuthFixture : public ::testing::Test {
protected:
    AuthFixture();
    ~AuthFixture() override;

    // The browser follows the consent screen back to the program; `stray_first` asks for
    // /favicon.ico on the loopback server first.
    void use_browser(bool stray_first = false);
    // A browser that never comes back.
    void use_silent_browser();
    BrowserVisit visit();
    // The loopback port the sign-in redirected to (from the authorization URL).
    int redirect_port() const;

    // A saved sign-in as a previous run left it.
    nlohmann::ordered_json saved_record(const std::vector<std::string>& scopes, double expires_in_seconds);

public:
    std::filesystem::path resources() const { return resources_.path(); }

protected:

    carrowen::testing::ScopedHome home_;
    carrowen::testing::TempDir resources_;
    std::shared_ptr<FakeSecretStore> store_ = std::make_shared<FakeSecretStore>();
    fakes::FakeOAuth oauth_;
    fakes::FakeDrive drive_{&oauth_};
    LogLines log_;

private:
    mutable std::mutex browser_lock_;
    BrowserVisit visit_;
    std::vector<std::jthread> browsers_;
};

}  // namespace carrowen::core::auth::test
