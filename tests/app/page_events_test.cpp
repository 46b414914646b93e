#include "app/bridge/page_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "base/clock.h"
#include "base/thread_group.h"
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

// A page that never answers (reloading, crashed renderer, a dialog holding its thread):
// it keeps the answers so a test can give one late.
class SilentWindow : public RecordingWindow {
public:
    void run_script(const std::string& script, ScriptAnswer answer, std::stop_token abandon) override {
        std::lock_guard guard(lock);
        scripts.push_back(script);
        pending.push_back({std::move(answer), abandon});
    }
    // Answers the oldest script still waiting, as the page would once it comes back.
    bool answer_oldest(bool truthy) {
        Pending oldest;
        {
            std::lock_guard guard(lock);
            if (pending.empty()) return false;
            oldest = std::move(pending.front());
            pending.erase(pending.begin());
        }
        oldest.answer(ScriptOutcome{true, truthy, ""});
        return true;
    }
    std::size_t script_count() {
        std::lock_guard guard(lock);
        return scripts.size();
    }
    bool on_window_thread() const override { return window_thread; }
    bool window_thread = false;

    bool oldest_abandoned() {
        std::lock_guard guard(lock);
        return !pending.empty() && pending.front().abandon.stop_requested();
    }

private:
    struct Pending {
        ScriptAnswer answer;
        std::stop_token abandon;
    };
    std::mutex lock;
    std::vector<Pending> pending;
};

double real_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class SilentPageTest : public ::testing::Test {
protected:
    SilentPageTest() : window_(std::make_shared<SilentWindow>()) { set_window(window_); }
    ~SilentPageTest() override {
        while (window_->answer_oldest(false)) {
        }
        set_window(nullptr);
    }

    std::shared_ptr<SilentWindow> window_;
    LogCapture log_;
};

TEST_F(SilentPageTest, EventIsDroppedAfterTheBoundAndLaterOnesDoNotWaitUntilThePageAnswers) {
    const auto start = std::chrono::steady_clock::now();
    js_call("onTransferProgress", "upload", Json{{"percent", 1}});
    // A hang would never get here; the generous bound only tells a hang from the 2 s wait.
    EXPECT_LT(real_seconds_since(start), 10.0);
    EXPECT_TRUE(window_->oldest_abandoned());  // not started if it has not reached the page
    EXPECT_EQ(log_.messages("", Level::Warning),
              std::vector<std::string>{
                  "Page event onTransferProgress dropped: the page did not answer within 2.0 s"});

    // While the page is stuck further events are handed over without a wait or a warning.
    js_call("onTransferLog", "upload", "line");
    EXPECT_EQ(window_->script_count(), 2u);
    EXPECT_EQ(log_.messages("", Level::Warning).size(), 1u);

    // Once the page answers again, events wait for it as before.
    ASSERT_TRUE(window_->answer_oldest(false));
    ASSERT_TRUE(window_->answer_oldest(false));
    ThreadGroup page;
    page.start("page", [&](std::stop_token stop) {
        while (!stop.stop_requested() && window_->script_count() < 3) clock::sleep_for(0.01, stop);
        window_->answer_oldest(false);
    });
    js_call("onTransferComplete", "upload", true, "Done");
    page.join();
    EXPECT_EQ(log_.messages("", Level::Warning).size(), 1u);
}

// The window's own thread delivers the answers, so waiting there could only stall it.
TEST_F(SilentPageTest, OnTheWindowsThreadNothingWaits) {
    window_->window_thread = true;
    js_call("onFilesDropped", Json::array());
    EXPECT_EQ(window_->script_count(), 1u);
    EXPECT_FALSE(js_confirm("Overwrite?"));
    EXPECT_EQ(window_->script_count(), 1u);  // the question was never put
    EXPECT_EQ(log_.messages("", Level::Warning),
              std::vector<std::string>{
                  "Could not show confirmation dialog: the window's own thread cannot wait for it"});
}

TEST_F(SilentPageTest, ConfirmWaitsForThePersonBeyondTheEventBound) {
    std::atomic<int> answer{-1};
    ThreadGroup job;
    job.start("download-D-1", [&](std::stop_token stop) { answer = js_confirm("Overwrite?", stop) ? 1 : 0; });
    clock::sleep_for(PAGE_EVENT_WAIT_SECONDS + 0.5);
    EXPECT_EQ(answer.load(), -1);  // still asking
    ASSERT_TRUE(window_->answer_oldest(true));
    job.join();
    EXPECT_EQ(answer.load(), 1);
}

TEST_F(SilentPageTest, StopEndsAConfirmThatNobodyAnswers) {
    std::atomic<int> answer{-1};
    {
        ThreadGroup job;
        job.start("download-D-1", [&](std::stop_token stop) { answer = js_confirm("Overwrite?", stop) ? 1 : 0; });
        while (window_->script_count() == 0) clock::sleep_for(0.01);
    }  // the group stops and joins: the question must not hold it
    EXPECT_EQ(answer.load(), 0);
    EXPECT_TRUE(log_.messages("", Level::Warning).empty());
}

}  // namespace
}  // namespace carrowen::app::test
