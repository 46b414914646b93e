#include "app/bridge/page_events.h"

#include <gtest/gtest.h>

#include "tests/app/app_test_support.h"

namespace carrowen::app::test {
namespace {

class PageEventsTest : public ::testing::Test {
protected:
    PageEventsTest() : window_(std::make_shared<RecordingWindow>()) { set_window(window_); }
    ~PageEventsTest() override { set_window(nullptr); }

    std::shared_ptr<RecordingWindow> window_;
    LogCapture log_;
};

TEST_F(PageEventsTest, ScriptCallsTheEventOnlyWhenThePageDefinesIt) {
    js_call("onTransferComplete", "upload", true, "Done");
    js_call("onDriveUploadResumed");
    js_call("onTransferProgress", "download", Json{{"percent", 12.5}, {"files", Json::array({1})}});
    EXPECT_EQ(window_->scripts,
              (std::vector<std::string>{
                  R"(window.onTransferComplete && window.onTransferComplete("upload", true, "Done"))",
                  R"(window.onDriveUploadResumed && window.onDriveUploadResumed())",
                  R"(window.onTransferProgress && window.onTransferProgress("download", {"percent":12.5,"files":[1]}))"}));
}

TEST_F(PageEventsTest, TextOutsideAsciiIsEscaped) {
    // ë, 日 and an emoji (a surrogate pair), plus the line separator JavaScript once
    // treated as a line break, and a quote.
    js_call("onTransferLog", "zo\xC3\xAB \xE6\x97\xA5 \xF0\x9F\x98\x80 \xE2\x80\xA8 \"q\"");
    ASSERT_EQ(window_->scripts.size(), 1u);
    EXPECT_EQ(window_->scripts[0],
              R"(window.onTransferLog && window.onTransferLog("zo\u00eb \u65e5 \ud83d\ude00 \u2028 \"q\""))");
}

TEST_F(PageEventsTest, BadUtf8DoesNotStopTheEvent) {
    js_call("onTransferLog", std::string("bad \xFF byte"));
    ASSERT_EQ(window_->scripts.size(), 1u);
    EXPECT_NE(window_->scripts[0].find("bad \\ufffd byte"), std::string::npos) << window_->scripts[0];
}

TEST_F(PageEventsTest, FailedEvaluationIsADebugLineOnly) {
    window_->script_fails = true;
    EXPECT_NO_THROW(js_call("onUpdateFailed", "x"));
    const auto lines = log_.messages("", Level::Debug);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("onUpdateFailed"), std::string::npos);
    EXPECT_NE(lines[0].find("page is gone"), std::string::npos);
}

TEST_F(PageEventsTest, WithoutAWindowTheEventIsLostQuietly) {
    set_window(nullptr);
    js_call("onFilesDropped", Json::array());
    EXPECT_TRUE(window_->scripts.empty());
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(PageEventsTest, ConfirmAsksThePageWithTheMessageAsJson) {
    window_->truthy_answer = true;
    EXPECT_TRUE(js_confirm("Overwrite \"a\u00e9\"?"));
    EXPECT_EQ(window_->scripts, std::vector<std::string>{R"(window.confirm("Overwrite \"a\u00e9\"?"))"});
    window_->truthy_answer = false;
    EXPECT_FALSE(js_confirm("Again?"));
}

TEST_F(PageEventsTest, ConfirmThatCannotBeAskedIsNo) {
    window_->truthy_answer = true;
    window_->script_fails = true;
    EXPECT_FALSE(js_confirm("Overwrite?"));
    EXPECT_EQ(log_.messages("", Level::Warning),
              std::vector<std::string>{"Could not show confirmation dialog: page is gone"});
    set_window(nullptr);
    EXPECT_FALSE(js_confirm("Overwrite?"));
}

}  // namespace
}  // namespace carrowen::app::test
