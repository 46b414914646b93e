// Closing the window during transfers, files dropped onto it, and its first colour.
#include <gtest/gtest.h>

#include "app/bridge/operations.h"
#include "app/bridge/page_events.h"
#include "app/shell/close_logic.h"
#include "app/shell/file_drop.h"
#include "app/shell/window_background.h"
#include "core/stores/settings_store.h"
#include "tests/app/app_test_support.h"

namespace carrowen::app::test {
namespace {

// Registers two engines that share one journal, so the order of their cancel calls can be checked
// across both.
class CloseTest : public ShellTest {
protected:
    CloseTest()
        : journal_(std::make_shared<std::vector<std::string>>()),
          download_(std::make_shared<FakeEngine>("download", journal_)),
          upload_(std::make_shared<FakeEngine>("upload", journal_)),
          window_(std::make_shared<RecordingWindow>()) {
        // The confirmation outlives a single test. Left true by an earlier one, it would suppress
        // the question that these tests expect.
        close_state().confirmed = false;
        set_transfer_engines({download_, upload_});
        set_window(window_);
    }
    ~CloseTest() override {
        set_transfer_engines({});
        // A test's stop function may capture its local variables by reference, so it must not stay
        // registered once the test is over.
        set_dashboard_stop({});
        set_window(nullptr);
        close_state().confirmed = false;
    }

    std::shared_ptr<std::vector<std::string>> journal_;
    std::shared_ptr<FakeEngine> download_;
    std::shared_ptr<FakeEngine> upload_;
    std::shared_ptr<RecordingWindow> window_;
};

// True from on_closing means that the window may close.
TEST_F(CloseTest, NoTransferClosesWithoutAQuestion) {
    EXPECT_TRUE(on_closing(*window_));
    EXPECT_TRUE(window_->questions.empty());
    EXPECT_TRUE(journal_->empty());
}

// Having no engines at all must behave like having idle ones.
TEST_F(CloseTest, NoEnginesRegisteredMeansNothingIsActive) {
    set_transfer_engines({});
    EXPECT_TRUE(on_closing(*window_));
    EXPECT_TRUE(window_->questions.empty());
}

// Declining leaves no trace: nothing is cancelled and the confirmation stays unset, so the next
// attempt to close can ask again.
TEST_F(CloseTest, DecliningKeepsTheWindowAndTheTransfers) {
    upload_->active = true;
    window_->yes_no_answer = false;
    EXPECT_FALSE(on_closing(*window_));
    ASSERT_EQ(window_->questions.size(), 1u);
    EXPECT_EQ(window_->questions[0].first, "Transfers in progress");
    EXPECT_EQ(window_->questions[0].second,
              "Uploads or downloads are still running. Close Carrowen anyway? Partly downloaded "
              "files resume next time.");
    EXPECT_TRUE(journal_->empty());
    EXPECT_FALSE(close_state().confirmed);
}

// Only the download is active, yet agreeing cancels both engines, the download first.
TEST_F(CloseTest, AgreeingCancelsDownloadThenUploadAndIsNotAskedAgain) {
    download_->active = true;
    window_->yes_no_answer = true;
    EXPECT_TRUE(on_closing(*window_));
    EXPECT_EQ(*journal_, (std::vector<std::string>{"cancel download", "cancel upload"}));
    EXPECT_TRUE(close_state().confirmed);

    upload_->active = true;  // a later close in the same run
    EXPECT_TRUE(on_closing(*window_));
    // Still one question in total: the stored confirmation lets the second close through although
    // an upload is active.
    EXPECT_EQ(window_->questions.size(), 1u);
}

// Unlike agreeing to the question, this operation cancels only the engine that is active, so the
// idle download is missing from the journal. It also stops the dashboard client and destroys the
// window once.
TEST_F(CloseTest, CloseWindowOperationCancelsActiveEnginesAndDestroysWithoutAQuestion) {
    upload_->active = true;
    std::vector<std::string> order;
    set_dashboard_stop([&] { order.push_back("dashboard stop"); });
    EXPECT_EQ(call_operation("close_window", Json::array()), nullptr);
    EXPECT_EQ(*journal_, std::vector<std::string>{"cancel upload"});
    EXPECT_EQ(order, std::vector<std::string>{"dashboard stop"});
    EXPECT_EQ(window_->destroyed, 1);
    EXPECT_TRUE(window_->questions.empty());
    // The closing event raised by the destruction lets it through.
    download_->active = true;
    EXPECT_TRUE(on_closing(*window_));
    EXPECT_TRUE(window_->questions.empty());
}

// The two messages in this order show that the client is stopped before the window is destroyed,
// and that a throwing stop does not prevent the destruction. The page still gets a null answer
// instead of an error.
TEST_F(CloseTest, CloseWindowLogsFailuresOfStopAndDestroy) {
    set_dashboard_stop([] { throw std::runtime_error("server gone"); });
    window_->destroy_fails = true;
    EXPECT_EQ(call_operation("close_window", Json::array()), nullptr);
    EXPECT_EQ(log_.messages("", Level::Error),
              (std::vector<std::string>{"Error stopping server client: server gone",
                                        "Error destroying window: cannot destroy"}));
}

// With no window there is nothing to destroy, but the transfers must still be cancelled and the
// close confirmed.
TEST_F(CloseTest, CloseWindowWithoutAWindowStillConfirmsAndCancels) {
    set_window(nullptr);
    download_->active = true;
    call_operation("close_window", Json::array());
    EXPECT_TRUE(close_state().confirmed);
    EXPECT_EQ(*journal_, std::vector<std::string>{"cancel download"});
}

// Needs a window only, because a drop touches no engine.
class DropTest : public ShellTest {
protected:
    DropTest() : window_(std::make_shared<RecordingWindow>()) { set_window(window_); }
    ~DropTest() override { set_window(nullptr); }
    std::shared_ptr<RecordingWindow> window_;
};

TEST_F(DropTest, ExistingItemsAreRaisedWithTheirType) {
    const auto folder = home_.path() / "album";
    fs::create_directories(folder);
    const auto file = home_.path() / "photo.jpg";
    carrowen::testing::write_file(file, "x");

    // Of the four entries the missing file and the empty path fall away, which gives the "2 of 4"
    // in the log. The remaining two keep the order in which they were dropped.
    on_files_dropped({file.string(), (home_.path() / "gone.txt").string(), "", folder.string()});

    EXPECT_EQ(log_.messages("ui", Level::Info),
              std::vector<std::string>{"Dropped on the window: 2 of 4 item(s) usable"});
    const Json items = Json::array({{{"path", file.string()}, {"type", "file"}},
                                    {{"path", folder.string()}, {"type", "folder"}}});
    // The script tests for the handler before calling it, so a page that has not defined it
    // ignores the event instead of failing.
    EXPECT_EQ(window_->scripts, std::vector<std::string>{"window.onFilesDropped && window.onFilesDropped(" +
                                                         items.dump() + ")"});
}

// A web address dropped from a browser is not an existing path, so it is counted but not passed
// on. With no items left the page is not called at all.
TEST_F(DropTest, NothingUsableRaisesNoEvent) {
    on_files_dropped({"https://example.com/image.png", (home_.path() / "none").string()});
    EXPECT_EQ(log_.messages("ui", Level::Info),
              std::vector<std::string>{"Dropped on the window: 0 of 2 item(s) usable"});
    EXPECT_TRUE(window_->scripts.empty());
}

// A theme setting, the system's preference, and the colour expected from the two.
struct BackgroundCase {
    const char* theme;
    bool prefers_dark;
    const char* colour;
};

class Background : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(Background, FollowsTheThemeAndTheSystem) {
    EXPECT_EQ(window_background(GetParam().theme, GetParam().prefers_dark), GetParam().colour);
}

// An explicit dark or light theme wins over the system's preference. Any other value here,
// including the unknown "purple" and the empty theme, follows the system: dark preferred gives
// #0c1320, otherwise #fbfbfa.
INSTANTIATE_TEST_SUITE_P(Themes, Background,
                         ::testing::Values(BackgroundCase{"dark", false, "#0c1320"},
                                           BackgroundCase{"dark", true, "#0c1320"},
                                           BackgroundCase{"light", true, "#fbfbfa"},
                                           BackgroundCase{"light", false, "#fbfbfa"},
                                           BackgroundCase{"system", true, "#0c1320"},
                                           BackgroundCase{"system", false, "#fbfbfa"},
                                           BackgroundCase{"purple", true, "#0c1320"},
                                           BackgroundCase{"", false, "#fbfbfa"}));

TEST_F(ShellTest, CurrentBackgroundReadsTheSavedTheme) {
    // The fresh home holds no saved settings, so the theme falls back to the system's. The
    // expected colour is computed, since it depends on the machine running the test.
    EXPECT_EQ(window_background(), window_background("system", system_prefers_dark()));
    core::save_settings(Json{{"general", {{"theme", "dark"}}}});
    EXPECT_EQ(window_background(), "#0c1320");
    // Saving a second theme shows that each call reads the setting again and does not keep the
    // first colour.
    core::save_settings(Json{{"general", {{"theme", "light"}}}});
    EXPECT_EQ(window_background(), "#fbfbfa");
}

}  // namespace
}  // namespace carrowen::app::test
