// Every bridge operation called the way a broken or hostile page could call it: wrong
// kinds, missing arguments, huge text and odd Unicode in every argument. Each call must
// answer with a record or be rejected with the program's own message (the bridge's, or
// the store's for settings that are not a record); no library's error may escape, and
// nothing may hang (the test's time limit stands for the hang).

#include <gtest/gtest.h>

#include <optional>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge/bridge_error.h"
#include "app/bridge/operation_table.h"
#include "app/bridge/operations.h"
#include "app/bridge/transfer_services.h"
#include "core/auth/client_config.h"
#include "core/auth/credential.h"
#include "core/stores/store_errors.h"
#include "tests/app/app_test_support.h"
#include "tests/core/auth/auth_fixture.h"

namespace carrowen::app::test {
namespace {

using core::auth::test::AuthFixture;

// Starting a sign-in waits for a person in the browser; it is called with extra arguments
// only (another test shows those are rejected).
const std::set<std::string_view> INTERACTIVE = {"authenticate"};

std::vector<std::pair<std::string, Json>> hostile_values() {
    return {
        {"number", 42},
        {"negative", -1},
        {"huge number", 1e308},
        {"true", true},
        {"null", nullptr},
        {"list", Json::array({1, "a", nullptr})},
        {"record", Json{{"a", 1}, {"path", "../x"}}},
        {"empty text", ""},
        {"huge text", std::string(4u << 20, 'x')},
        {"odd unicode", std::string("\u202Eevil\0name\U0001F600e\u0301\uFFFF", 22)},
        {"path-like", "../../no-such-carrowen-folder/../x"},
        {"link-like", "https://drive.google.com/drive/folders/%2e%2e%2Fx?id=%00&resourcekey=\"'"},
    };
}

class HostileCalls : public AuthFixture {
protected:
    HostileCalls() {
        // Signed in, so no call turns into an interactive sign-in; Drive calls reach the
        // fake Drive.
        const std::vector<std::string> scopes = {core::auth::SCOPES[0], core::auth::SCOPES[1]};
        core::auth::set_creds(std::make_shared<core::auth::Credential>(
            core::auth::credential_from_authorized_user(saved_record(scopes, 3600), scopes)));
    }
    ~HostileCalls() override {
        upload_engine().cancel();
        download_engine().cancel();
        upload_engine().join();
        download_engine().join();
    }
    TransferServices services_;

    // The outcome of one call, or a failure text when something else escaped.
    static std::string outcome(std::string_view name, const Json& args) {
        try {
            call_operation(name, args);
            return {};
        } catch (const BridgeError&) {
            return {};  // a rejected call, with the bridge's own message
        } catch (const core::StoreArgumentError&) {
            return {};  // refused by the settings store, with its own message
        } catch (const std::exception& e) {
            return std::string(name) + ": " + typeid(e).name() + ": " + e.what();
        } catch (...) {
            return std::string(name) + ": a non-standard exception";
        }
    }

    StandInOpener opener_;  // nothing reaches the real browser or file manager
};

TEST_F(HostileCalls, EveryOperationAnswersOrRejectsWhateverItIsGiven) {
    std::vector<std::string> escaped;
    std::size_t calls = 0;
    for (const auto& op : operation_table().operations()) {
        if (op.max_args() == 0 || INTERACTIVE.contains(op.name)) continue;
        for (const auto& [label, value] : hostile_values()) {
            // The same value in every position, with the optional ones left out and given.
            for (const std::size_t n : {op.required_args(), op.max_args()}) {
                if (n == 0) continue;
                const Json args(std::vector<Json>(n, value));
                const std::string failure = outcome(op.name, args);
                if (!failure.empty()) escaped.push_back(label + " -> " + failure.substr(0, 300));
                ++calls;
            }
            // ... and only in the first one, the rest missing.
            const std::string failure = outcome(op.name, Json::array({value}));
            if (!failure.empty()) escaped.push_back(label + " alone -> " + failure.substr(0, 300));
            ++calls;
        }
        // The arguments not a list at all.
        const std::string failure = outcome(op.name, Json{{"0", "x"}});
        if (!failure.empty()) escaped.push_back("record for the list -> " + failure.substr(0, 300));
    }
    EXPECT_GT(calls, 100u);
    for (const auto& line : escaped) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace carrowen::app::test
