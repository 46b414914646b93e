// The dashboard as the program wires it: the block handler, get_block_status, and no
// client at all without a dashboard app id.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "app/bridge/operations.h"
#include "app/bridge/page_events.h"
#include "app/shell/close_logic.h"
#include "app/shell/dashboard.h"
#include "app_config/app_config.h"
#include "base/clock.h"
#include "tests/app/app_test_support.h"
#include "tests/fakes/fake_dashboard.h"

namespace carrowen::app::test {
namespace {

// Puts two fake engines and a recording window in the program's place for them and lets block
// changes run through. A change goes to on_block_status_changed, which cancels the engines, runs a
// script in the page and logs a warning, while get_block_status answers through the bridge. The
// client, engines and window are held outside the fixture, so the destructor has to take them out
// again before the next test.
class DashboardWiringTest : public ShellTest {
protected:
    DashboardWiringTest()
        : journal_(std::make_shared<std::vector<std::string>>()),
          download_(std::make_shared<FakeEngine>("download", journal_)),
          upload_(std::make_shared<FakeEngine>("upload", journal_)),
          window_(std::make_shared<RecordingWindow>()) {
        set_transfer_engines({download_, upload_});
        set_window(window_);
    }
    ~DashboardWiringTest() override {
        // The client goes before the engines and the window, which its block handler reaches.
        reset_dashboard_client_for_tests();
        set_transfer_engines({});
        set_window(nullptr);
    }

    // One list for both engines, so it keeps the order of calls across them. Declared first
    // because the engines are built from it.
    std::shared_ptr<std::vector<std::string>> journal_;
    std::shared_ptr<FakeEngine> download_;
    std::shared_ptr<FakeEngine> upload_;
    std::shared_ptr<RecordingWindow> window_;
};

TEST_F(DashboardWiringTest, BlockCancelsBothEnginesAndTellsThePageUnblockOnlyTells) {
    download_->active = true;
    upload_->active = true;
    on_block_status_changed(true);
    EXPECT_EQ(*journal_, (std::vector<std::string>{"cancel download", "cancel upload"}));
    on_block_status_changed(false);
    EXPECT_EQ(journal_->size(), 2u) << "an unblock cancels nothing";
    // The `&&` form makes the script do nothing on a page that has not defined the callback.
    EXPECT_EQ(window_->scripts,
              (std::vector<std::string>{"window.onBlockStatusChanged && window.onBlockStatusChanged(true)",
                                        "window.onBlockStatusChanged && window.onBlockStatusChanged(false)"}));
    EXPECT_EQ(log_.messages("update", Level::Warning),
              (std::vector<std::string>{"Device block status changed: BLOCKED",
                                        "Device block status changed: UNBLOCKED"}));
}

TEST_F(DashboardWiringTest, ABlockFromTheDashboardReachesTheEnginesThePageAndTheBridge) {
    // Set before the client starts and cleared after its loops are joined, so no loop sees the
    // clock switch while it runs.
    clock::set_manual_time(1'800'000'000.0);
    fakes::FakeDashboard dashboard;
    dashboard.start();
    const auto client = make_dashboard_client(
        server_client::Endpoints{dashboard.server_url(), dashboard.app_id(), dashboard.ip_echo_url()});
    ASSERT_TRUE(client);
    EXPECT_EQ(call_operation("get_block_status", Json::array()), Json(false));
    upload_->active = true;
    start_dashboard_client();
    // Waits for one unblocked check, so that the block arrives as a change in a running client and
    // not as its first answer.
    ASSERT_TRUE(dashboard.wait_for("/api/logs/check/", 1, 30));

    dashboard.set_blocked(true);
    // The check after the one that saw the block comes only once the handler has run.
    const auto checks = dashboard.received("/api/logs/check/").size();
    // With one check counted, this waits for the third: the second is sure to see the block, and
    // the third shows that its handler has returned.
    ASSERT_TRUE(dashboard.wait_for("/api/logs/check/", checks + 2, 30));
    stop_dashboard_client();  // the registered stop: joins the loops
    clock::clear_manual_time();

    EXPECT_EQ(call_operation("get_block_status", Json::array()), Json(true));
    // Only the upload was active, yet both engines are cancelled: the handler does not choose by
    // activity.
    EXPECT_EQ(*journal_, (std::vector<std::string>{"cancel download", "cancel upload"}));
    // Starts are refused by the program too, not only by the page, and before any sign-in
    // is asked for.
    const std::string here = std::filesystem::current_path().string();
    // Both calls name the current folder, which exists, so a missing path cannot be the reason for
    // the refusal.
    for (const auto& [operation, args] :
         {std::pair{"start_upload", Json::array({here, "folder-id"})},
          std::pair{"start_download", Json::array({"1AbCdEfGhIjKlMnOpQrStUvWxYz", here})}}) {
        const Json answer = call_operation(operation, args);
        ASSERT_TRUE(answer.contains("error")) << operation << ": " << answer.dump();
        EXPECT_NE(answer["error"].get<std::string>().find("This device is blocked"), std::string::npos) << operation;
    }
    // Exactly one script: the unblocked checks before the change sent the page nothing.
    EXPECT_EQ(window_->scripts,
              std::vector<std::string>{"window.onBlockStatusChanged && window.onBlockStatusChanged(true)"});
}

TEST_F(DashboardWiringTest, WithoutADashboardAppIdNothingIsMade) {
    ASSERT_TRUE(app_config::DASHBOARD_APP_ID().empty()) << "test builds have no dashboard app id";
    EXPECT_EQ(make_dashboard_client(), nullptr);
    EXPECT_EQ(dashboard_client(), nullptr);
    start_dashboard_client();  // nothing to start
    EXPECT_EQ(call_operation("get_block_status", Json::array()), Json(false));
    // One line in all for the make, the start and the status query: the missing id is not reported
    // again at each step.
    EXPECT_EQ(log_.messages("", Level::Warning),
              std::vector<std::string>{
                  "DASHBOARD_APP_ID is not set - dashboard status, logs and updates are disabled"});
}

}  // namespace
}  // namespace carrowen::app::test
