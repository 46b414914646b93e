// The job controls every transfer engine owes the page, one table run against the upload
// and the download engine: starting and its refusals, pause, resume and cancel, progress
// throttling, the one completion of every job, a fatal error that ends every wait of the
// job at once, and the next job started from inside the last one's completion. Time is
// manual and moves only when a case moves it; every wait on the engine is bounded in real
// time.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/thread_group.h"
#include "tests/job_control/engine_under_test.h"

namespace carrowen::job_control {
namespace {

constexpr double T = 1'700'000'000.0;
// Real seconds a case waits at most for something the engine does at once.
constexpr double REAL_WAIT = 30;
constexpr double HOUR = 3600;
// Real seconds a job may take to end after its fatal error; it needs milliseconds.
constexpr double FATAL_END_WAIT = 10;

const Json STARTED = {{"success", true}};

struct EngineKind {
    const char* name;
    std::unique_ptr<EngineUnderTest> (*make)(JobBody);
};
// Names the engine in the test's name and its messages.
void PrintTo(const EngineKind& kind, std::ostream* out) { *out << kind.name; }

// Opened once; a job body waits on it until then or until its job is stopped.
class Gate {
public:
    void open() {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool wait(std::stop_token stop = {}, double real_seconds = REAL_WAIT) {
        std::unique_lock guard(lock_);
        return clock::wait_real(changed_, guard, real_seconds, stop, [&] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable_any changed_;
    bool open_ = false;
};

class JobControl : public ::testing::TestWithParam<EngineKind> {
protected:
    JobControl() { clock::set_manual_time(T); }
    ~JobControl() override {
        end_job();
        engine_.reset();
        clock::clear_manual_time();
    }

    EngineUnderTest& make(JobBody body) {
        engine_ = GetParam().make(std::move(body));
        return *engine_;
    }
    // Ends whatever job still runs and waits for its threads.
    void end_job() {
        if (!engine_) return;
        engine_->on_event({});
        gate_.open();
        engine_->cancel();
        engine_->join();
    }
    // Declared after a case's own variables that its job uses, so the job ends before they
    // go, also when an assertion returns early.
    struct EndsJob {
        JobControl& test;
        ~EndsJob() { test.end_job(); }
    };

    // Counts itself, tells that it runs, then waits for the gate or the stop.
    JobBody waiting_body() {
        return [this](Job& job) {
            ++bodies_;
            cancelled_at_start_ = job.cancelled();
            body_started_.open();
            gate_.wait(job.stop_token(), 2 * REAL_WAIT);
            job.finish(!job.cancelled(), job.cancelled() ? "Cancelled" : "Done");
        };
    }
    Json busy() const { return {{"error", engine_->busy_error()}}; }
    std::vector<Json> completions() const {
        std::vector<Json> out;
        for (const auto& event : engine_->named("onTransferComplete")) out.push_back(event.arguments);
        return out;
    }
    Json completion(bool success, const std::string& message) const {
        return Json::array({engine_->direction(), success, message});
    }

    clock::ManualTimeHold hold_;  // time moves only when a case moves it
    Gate gate_;
    Gate body_started_;
    std::atomic<int> bodies_{0};
    std::atomic<bool> cancelled_at_start_{false};
    std::unique_ptr<EngineUnderTest> engine_;
};

TEST_P(JobControl, StartRefusesBadArgumentsAndLeavesTheEngineAsItWas) {
    auto& engine = make(waiting_body());
    const EndsJob ends{*this};
    const auto refusals = engine.refusals();
    ASSERT_FALSE(refusals.empty());
    for (const auto& refusal : refusals) {
        SCOPED_TRACE("'" + refusal.source + "' -> '" + refusal.destination + "'");
        EXPECT_EQ(engine.start(refusal.source, refusal.destination), Json({{"error", refusal.error}}));
        EXPECT_FALSE(engine.is_active());
        EXPECT_FALSE(engine.is_paused());
    }
    EXPECT_TRUE(engine.events().empty());
    EXPECT_EQ(bodies_, 0);

    // While a job runs, that refusal comes first, and the running job stays as it was.
    ASSERT_EQ(engine.start(), STARTED);
    ASSERT_TRUE(engine.pause());
    const auto events_before = engine.events().size();
    EXPECT_EQ(engine.start(), busy());
    for (const auto& refusal : refusals)
        EXPECT_EQ(engine.start(refusal.source, refusal.destination), busy()) << refusal.error;
    EXPECT_TRUE(engine.is_active());
    EXPECT_TRUE(engine.is_paused());
    EXPECT_EQ(engine.events().size(), events_before);

    ASSERT_TRUE(engine.resume());
    gate_.open();
    engine.join();
    EXPECT_EQ(bodies_, 1);
    EXPECT_EQ(completions(), std::vector<Json>{completion(true, "Done")});
}

TEST_P(JobControl, TwoStartsAtOnceAcceptOne) {
    auto& engine = make(waiting_body());
    const EndsJob ends{*this};
    std::vector<Json> answers(2);
    {
        ThreadGroup callers;
        for (std::size_t i = 0; i < answers.size(); ++i)
            callers.start("caller-" + std::to_string(i), [&, i](std::stop_token) { answers[i] = engine.start(); });
    }
    EXPECT_EQ(std::count(answers.begin(), answers.end(), STARTED), 1) << Json(answers);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), busy()), 1) << Json(answers);
    gate_.open();
    engine.join();
    EXPECT_EQ(bodies_, 1);
    EXPECT_EQ(completions().size(), 1u);
}

TEST_P(JobControl, PauseResumeAndCancelAnswers) {
    struct Step {
        const char* what;
        bool (EngineUnderTest::*control)();
        bool answer;
        bool paused_after;
    };
    const std::vector<Step> idle = {
        {"pause while idle", &EngineUnderTest::pause, false, false},
        {"resume while idle", &EngineUnderTest::resume, false, false},
        {"cancel while idle", &EngineUnderTest::cancel, true, false},
    };
    const std::vector<Step> running = {
        {"resume before any pause", &EngineUnderTest::resume, false, false},
        {"pause", &EngineUnderTest::pause, true, true},
        {"pause twice", &EngineUnderTest::pause, false, true},
        {"resume", &EngineUnderTest::resume, true, false},
        {"resume twice", &EngineUnderTest::resume, false, false},
        {"pause before the cancel", &EngineUnderTest::pause, true, true},
        {"cancel lifts the pause", &EngineUnderTest::cancel, true, false},
        {"cancel twice", &EngineUnderTest::cancel, true, false},
    };
    auto& engine = make(waiting_body());
    const EndsJob ends{*this};
    const auto run = [&](const std::vector<Step>& steps) {
        for (const auto& step : steps) {
            EXPECT_EQ((engine.*step.control)(), step.answer) << step.what;
            EXPECT_EQ(engine.is_paused(), step.paused_after) << step.what;
        }
    };
    run(idle);
    EXPECT_TRUE(engine.events().empty());

    ASSERT_EQ(engine.start(), STARTED);
    ASSERT_TRUE(body_started_.wait());
    EXPECT_FALSE(cancelled_at_start_) << "the cancel while idle reached the next job";
    EXPECT_TRUE(engine.is_active());
    run(running);
    engine.join();  // the body ends by the cancel
    EXPECT_FALSE(engine.is_active());
    EXPECT_FALSE(engine.is_paused());
    EXPECT_EQ(completions(), std::vector<Json>{completion(false, "Cancelled")});
}

TEST_P(JobControl, ProgressIsThrottledUnlessForced) {
    struct Emission {
        const char* what;
        double after;  // clock seconds since the emission before
        bool force;
        bool sent;
    };
    const std::vector<Emission> emissions = {
        {"the first", 0, false, true},
        {"0.1 s later", 0.1, false, false},
        {"forced", 0, true, true},
        {"forced again at once", 0, true, true},
        {"0.1 s after a forced one", 0.1, false, false},
        {"0.35 s after it", 0.25, false, true},
    };
    std::vector<bool> sent;
    auto& engine = make([&](Job& job) {
        for (const auto& emission : emissions) {
            clock::advance_manual_time(emission.after);
            const auto before = engine_->named("onTransferProgress").size();
            job.emit_progress(emission.force);
            sent.push_back(engine_->named("onTransferProgress").size() > before);
        }
        job.finish(true, "Done");
    });
    const EndsJob ends{*this};
    ASSERT_EQ(engine.start(), STARTED);
    engine.join();
    ASSERT_EQ(sent.size(), emissions.size());
    for (std::size_t i = 0; i < emissions.size(); ++i) EXPECT_EQ(sent[i], emissions[i].sent) << emissions[i].what;
}

TEST_P(JobControl, EveryWayOutOfTheBodyEndsTheJobWithOneCompletion) {
    struct Ending {
        const char* what;
        void (*body)(Job&);
        bool success;
        const char* message;  // a part of the final message; empty: any
    };
    const std::vector<Ending> endings = {
        {"the body finishes", [](Job& job) { job.finish(true, "All 3 files moved"); }, true, "All 3 files moved"},
        {"the body throws", [](Job&) { throw std::runtime_error("disk on fire"); }, false, "disk on fire"},
        {"the body returns without finishing", [](Job&) {}, false, ""},
        {"the body finishes, then throws",
         [](Job& job) {
             job.finish(true, "All 3 files moved");
             throw std::runtime_error("late failure");
         },
         true, "All 3 files moved"},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.what);
        auto& engine = make(ending.body);
        ASSERT_EQ(engine.start(), STARTED);
        engine.join();
        EXPECT_FALSE(engine.is_active());
        EXPECT_FALSE(engine.is_paused());
        const auto ends = completions();
        EXPECT_EQ(ends.size(), 1u) << Json(ends);
        if (ends.empty()) continue;
        EXPECT_EQ(ends[0][0], engine.direction());
        EXPECT_EQ(ends[0][1], ending.success) << ends[0];
        EXPECT_NE(ends[0][2].get<std::string>().find(ending.message), std::string::npos) << ends[0];
        EXPECT_FALSE(ends[0][2].get<std::string>().empty());
    }
}

// Workers in the waits a job has (a limit's Retry-After, a back-off) while another meets
// a fatal error: none may sleep on.
TEST_P(JobControl, AFatalErrorEndsEveryWaitOfEveryWorkerAtOnce) {
    struct Waiter {
        const char* what;
        void (*wait)(Job&);
    };
    const std::vector<Waiter> waiters = {
        {"an hour's cancellable sleep", [](Job& job) { job.sleep(HOUR); }},
        {"another hour's cancellable sleep", [](Job& job) { job.sleep(HOUR); }},
        {"an hour's wait on the stop signal", [](Job& job) { clock::sleep_for(HOUR, job.stop_token()); }},
    };
    std::vector<double> woke(waiters.size(), -1);  // clock seconds after the start
    std::atomic<std::size_t> waiting{0};
    auto& engine = make([&](Job& job) {
        ThreadGroup workers;
        for (std::size_t i = 0; i < waiters.size(); ++i)
            workers.start("worker-" + std::to_string(i), [&, i](std::stop_token) {
                ++waiting;
                waiters[i].wait(job);
                woke[i] = clock::now() - T;
            });
        workers.start("worker-fatal", [&](std::stop_token) {
            // The others asleep first, or nothing would show that the error woke them.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (waiting < waiters.size() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
            clock::wait_for_manual_sleepers(waiters.size(), REAL_WAIT);
            job.fatal();
        });
        workers.join();
        job.finish(false, "Stopped");
    });
    const EndsJob ends{*this};
    ASSERT_EQ(engine.start(), STARTED);
    const bool ended = engine.wait_for_events("onTransferComplete", 1, FATAL_END_WAIT);
    if (!ended) {
        // Let the hour pass: the workers then end and tell what they waited for.
        clock::advance_manual_time(HOUR);
        engine.wait_for_events("onTransferComplete", 1, REAL_WAIT);
    }
    engine.join();
    EXPECT_TRUE(ended) << "the job went on after its fatal error";
    for (std::size_t i = 0; i < waiters.size(); ++i)
        EXPECT_LT(woke[i], HOUR) << waiters[i].what << " ran its full time after the fatal error";
    EXPECT_EQ(completions().size(), 1u);
    EXPECT_FALSE(engine.is_active());
}

// The page's queue starts its next job from inside onTransferComplete, on the thread of
// the job that just ended.
TEST_P(JobControl, AJobStartedFromTheLastOnesCompletionRunsAsItsOwn) {
    struct Hooked {
        std::atomic<bool> fired{false};
        std::mutex lock;
        std::optional<Json> answer;
    };
    const auto hooked = std::make_shared<Hooked>();
    auto& engine = make([this](Job& job) {
        if (++bodies_ == 1) {
            job.finish(true, "First");
            return;
        }
        body_started_.open();
        gate_.wait(job.stop_token(), 2 * REAL_WAIT);
        job.finish(!job.cancelled(), job.cancelled() ? "Cancelled" : "Second");
    });
    const EndsJob ends{*this};
    engine.on_event([hooked, &engine](std::string_view name) {
        if (name != "onTransferComplete" || hooked->fired.exchange(true)) return;
        const Json answer = engine.start();
        std::lock_guard guard(hooked->lock);
        hooked->answer = answer;
    });
    ASSERT_EQ(engine.start(), STARTED);
    // The first job's thread has ended, and with it whatever it did after its completion.
    ASSERT_TRUE(engine.wait_for_ended_jobs(1, REAL_WAIT));
    {
        std::lock_guard guard(hooked->lock);
        ASSERT_TRUE(hooked->answer.has_value());
        EXPECT_EQ(*hooked->answer, STARTED);
    }
    EXPECT_TRUE(body_started_.wait());
    EXPECT_TRUE(engine.is_active());
    EXPECT_TRUE(engine.pause());
    EXPECT_TRUE(engine.is_paused());
    EXPECT_EQ(engine.start(), busy());
    EXPECT_EQ(completions(), std::vector<Json>{completion(true, "First")});

    EXPECT_TRUE(engine.resume());
    gate_.open();
    EXPECT_TRUE(engine.wait_for_events("onTransferComplete", 2, REAL_WAIT));
    engine.join();
    EXPECT_EQ(completions(), (std::vector<Json>{completion(true, "First"), completion(true, "Second")}));
    EXPECT_FALSE(engine.is_active());
    EXPECT_EQ(bodies_, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, JobControl,
                         ::testing::Values(EngineKind{"upload", make_upload_under_test},
                                           EngineKind{"download", make_download_under_test}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace carrowen::job_control
