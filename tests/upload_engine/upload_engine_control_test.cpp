// The engine's control operations and its reports to the page, with a job body that only
// waits, on manual time.

#include "upload_engine/upload_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <atomic>
#include <fstream>

#include "base/clock.h"
#include "base/thread_group.h"
#include "tests/upload_engine/recording_page.h"
#include "tests/upload_engine/stand_in_ports.h"

namespace carrowen::upload {
namespace {

using testing::NoDrive;
using testing::NoTrash;
using testing::RecordingPage;

// The starting moment in seconds. Tests move the clock to T plus an offset, which makes throttling
// and waits exact instead of dependent on the speed of the machine.
constexpr double T = 1'700'000'000.0;

// Runs the real engine with a job body that does no transfer: it notes the folder ID, waits for
// release_ or a cancel, then calls finish() with the result the test chose. While it waits, the
// test calls the engine as the page or a worker would and reads what RecordingPage received.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        clock::set_manual_time(T);
        std::ofstream(file_) << "hello";
    }
    ~EngineTest() override {
        // Release and cancel both end the body's wait, so join() cannot hang on a job the test
        // left running. The join must come before the members go, because the body reads them
        // through `this`; manual time is cleared only when no job uses it.
        release_->set();
        engine_.cancel();
        engine_.join();
        clock::clear_manual_time();
    }

    // Starts a job whose body waits until released or cancelled.
    void start_waiting_job() {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(engine_.start(file_, "1AbCdEfGhIjKlMn"), Json({{"success", true}}));
    }
    void end_job(bool success, const std::string& message) {
        // The result is stored before the signal is set, since the body reads it as soon as its
        // wait ends. After the join, all events of the job are recorded.
        finish_with_ = {success, message};
        release_->set();
        engine_.join();
    }
    std::vector<Json> progress_payloads() const {
        std::vector<Json> out;
        // The payload is the second argument of the event.
        for (const auto& event : page_.named("onTransferProgress")) out.push_back(event.arguments[1]);
        return out;
    }

    clock::ManualTimeHold hold_;  // time moves only when a test moves it
    std::string file_ = (std::filesystem::temp_directory_path() / "engine-test-file.txt").string();
    RecordingPage page_;
    NoDrive drive_;
    NoTrash trash_;
    std::shared_ptr<OneShotSignal> release_ = std::make_shared<OneShotSignal>();
    std::pair<bool, std::string> finish_with_{true, "done"};
    std::string body_folder_;
    core::FixedTransferSettings settings_{Json{{"skipDuplicateFiles", false}}};
    // Declared last, so the ports, signal and settings it uses exist before it and outlive it.
    UploadEngine engine_{UploadPorts{drive_, page_, trash_, "data", {}, &settings_},
                         [this](UploadEngine& engine, const std::string&, const std::string& folder_id) {
                             body_folder_ = folder_id;
                             // The stop token lets cancel() end this wait without a release.
                             release_->wait(60, engine.stop_token());
                             engine.finish(finish_with_.first, finish_with_.second);
                         }};
};

// Each row has one bad argument. A folder of blanks counts as no folder, and an empty path leaves
// nothing after the colon.
TEST_F(EngineTest, StartRefusesBadArgumentsWithoutChangingState) {
    struct Case {
        std::string path, folder, error;
    };
    const std::vector<Case> cases = {
        {"", "abc", "Not found on this computer: "},
        {file_ + ".missing", "abc", "Not found on this computer: " + file_ + ".missing"},
        {file_, "   ", "Choose a Google Drive folder to upload into"},
        {file_, "", "Choose a Google Drive folder to upload into"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine_.start(c.path, c.folder), Json({{"error", c.error}})) << c.path << "|" << c.folder;
        EXPECT_FALSE(engine_.is_active());
    }
    // A refusal is told only through the returned error; the page gets no event.
    EXPECT_TRUE(page_.events().empty());
}

// The folder may be given as a browser link. The ID is the last part of its path, without the
// query, so ?usp=sharing must not reach the job body.
TEST_F(EngineTest, OneJobAtATimeAndALinkGivesItsId) {
    ASSERT_EQ(engine_.start(file_, "https://drive.google.com/drive/folders/1AbCdEfGhIjKlMn?usp=sharing"),
              Json({{"success", true}}));
    EXPECT_TRUE(engine_.is_active());
    // Already running wins over every other refusal.
    EXPECT_EQ(engine_.start("", ""), Json({{"error", "An upload is already in progress"}}));
    end_job(true, "Uploaded 1 file");
    // Safe to read without a lock, as end_job() has joined the job thread.
    EXPECT_EQ(body_folder_, "1AbCdEfGhIjKlMn");
    EXPECT_FALSE(engine_.is_active());
    const auto complete = page_.named("onTransferComplete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].arguments, Json::array({"upload", true, "Uploaded 1 file"}));
}

// The winner's body keeps waiting, so the other call meets a running job even if it comes late.
// Two acceptances would mean that the check and the claim are not one step.
TEST_F(EngineTest, TwoStartsAtOnceAcceptOne) {
    std::atomic<int> accepted{0};
    {
        ThreadGroup callers;
        for (int i = 0; i < 2; ++i)
            callers.start("bridge-" + std::to_string(i), [&](std::stop_token) {
                if (engine_.start(file_, "folder").contains("success")) ++accepted;
            });
    }
    EXPECT_EQ(accepted, 1);
}

TEST_F(EngineTest, PauseResumeCancelAnswers) {
    // With no job there is nothing to pause or resume, and both say so. cancel() answers true even
    // then, and none of the three writes a log line.
    EXPECT_FALSE(engine_.pause());  // idle
    EXPECT_FALSE(engine_.resume());
    EXPECT_TRUE(engine_.cancel());  // always
    EXPECT_TRUE(page_.named("onTransferLog").empty());

    start_waiting_job();
    EXPECT_TRUE(engine_.pause());
    // Pausing twice answers false and adds neither a log line nor a progress event, as the counts
    // below show.
    EXPECT_FALSE(engine_.pause());
    EXPECT_TRUE(engine_.is_paused());
    // The pause is shown at once: forced, zero speed, "Paused".
    const auto shown = progress_payloads();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["paused"], true);
    EXPECT_EQ(shown[0]["speed"], "0 Mbps");
    EXPECT_EQ(shown[0]["timeRemaining"], "Paused");
    EXPECT_TRUE(engine_.resume());
    EXPECT_FALSE(engine_.resume());
    const auto logs = page_.named("onTransferLog");
    // Five calls were made, two of them refused, and the first pause and the resume each logged
    // one line.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].arguments, Json::array({"upload", "Pausing upload...", "info"}));
    EXPECT_EQ(logs[1].arguments, Json::array({"upload", "Resuming upload...", "info"}));

    EXPECT_TRUE(engine_.pause());
    EXPECT_TRUE(engine_.cancel());
    EXPECT_FALSE(engine_.is_paused());  // cancel lifts the pause
    // After a cancel, false from both waits tells the job to stop. The 30-second sleep returns at
    // once, with the clock still at T.
    EXPECT_FALSE(engine_.wait_if_paused());
    EXPECT_FALSE(engine_.sleep_with_cancel_check(30));
    EXPECT_DOUBLE_EQ(clock::now(), T);
    engine_.join();  // the body ends by the cancel
    // The cancelled body still calls finish(), so the page hears of the end exactly once.
    EXPECT_EQ(page_.named("onTransferComplete").size(), 1u);
}

// The prompt is a signal shared between the waiting job and the engine. Both the page's answer and
// a cancel set it, so a job waiting on the notice cannot be left hanging by a cancel.
TEST_F(EngineTest, CancelOrAckReleasesTheDuplicatePrompt) {
    start_waiting_job();
    auto prompt = std::make_shared<OneShotSignal>();
    engine_.set_duplicate_prompt(prompt);
    EXPECT_TRUE(engine_.ack_duplicate_prompt());
    EXPECT_TRUE(prompt->is_set());

    auto second = std::make_shared<OneShotSignal>();
    engine_.set_duplicate_prompt(second);
    engine_.cancel();
    // A wait of zero only checks that the signal is already set.
    EXPECT_TRUE(second->wait(0));
    // Without a prompt both do nothing and still answer true.
    engine_.set_duplicate_prompt(nullptr);
    EXPECT_TRUE(engine_.ack_duplicate_prompt());
}

TEST_F(EngineTest, ProgressIsThrottledButForcedAndQueuedEventsGetThrough) {
    start_waiting_job();
    engine_.job().set_totals(2, 1000);
    // The first emission goes out at T and starts the interval that holds back the one at T + 0.1.
    // By T + 0.4 the interval has passed.
    engine_.emit_progress();
    clock::set_manual_time(T + 0.1);
    // file_event() only queues; the page sees nothing yet. Each path gets the next number at its
    // first event and keeps it, so report.pdf is 1 again when it turns to verifying.
    const int id = engine_.file_event("/a/report.pdf", "sending", "report.pdf", 1000);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(engine_.file_event("/a/notes.txt", "sending"), 2);
    EXPECT_EQ(engine_.file_event("/a/report.pdf", "verifying"), 1);
    engine_.emit_progress();  // 0.1 s later: held back
    EXPECT_EQ(progress_payloads().size(), 1u);
    clock::set_manual_time(T + 0.4);
    engine_.emit_progress();  // the queued events come with the next emission that goes out
    // Forced, so it passes although no time has gone by. Extra fields are laid over the standard
    // ones and replace those of the same name, here `paused`.
    engine_.emit_progress(true, {{"currentFile", "report.pdf"}, {"paused", "extra wins"}});

    const auto shown = progress_payloads();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(shown[0].contains("fileEvents"));
    // Every queued event arrives in order, both states of file 1 included. Name and size appear
    // only where the caller gave them.
    EXPECT_EQ(shown[1]["fileEvents"],
              Json::parse(R"([{"id":1,"status":"sending","name":"report.pdf","size":1000},
                              {"id":2,"status":"sending"},{"id":1,"status":"verifying"}])"));
    // An emission that goes out empties the queue, so no event is sent twice.
    EXPECT_FALSE(shown[2].contains("fileEvents"));
    EXPECT_EQ(shown[2]["currentFile"], "report.pdf");
    EXPECT_EQ(shown[2]["paused"], "extra wins");
    EXPECT_EQ(shown[1]["fileProgress"], "0 / 2 files");

    // finish forces out what is still queued, before onTransferComplete.
    engine_.file_event("/a/notes.txt", "done");
    // The clock still stands at T + 0.4, so this is held back and the event stays queued until the
    // job ends.
    engine_.emit_progress();  // throttled
    end_job(false, "Cancelled");
    const auto events = page_.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].arguments[1]["fileEvents"], Json::parse(R"([{"id":2,"status":"done"}])"));
    EXPECT_EQ(events.back().name, "onTransferComplete");
}

// The values are totals for a file, not increments. bytes_done is the sum of the current totals
// and may fall; bytes_moved grows only by a rise that is not credited.
TEST_F(EngineTest, FileProgressMovesDoneAndOnlyForwardSentBytesCountAsMoved) {
    start_waiting_job();
    struct Step {
        std::string key;
        std::int64_t value;
        bool credited;
        std::int64_t done, moved;
        bool skipped = false;
    };
    const std::vector<Step> steps = {
        {"/a/big.bin", 100, true, 100, 0},       // resumed: credited, not moved
        {"/a/big.bin", 300, false, 300, 200},    // sent
        {"/a/big.bin", 250, false, 250, 200},    // Google holds less: the bar moves back
        {"/a/big.bin", 300, false, 300, 250},    // resent bytes count again
        {"/a/dup.bin", 40, false, 340, 250, true},  // skipped duplicate: done, never moved
    };
    // For big.bin: 100 is credited and moves nothing, 300 adds 200, the fall to 250 takes 50 off
    // done but nothing off moved, and the return to 300 adds 50, giving 250. The duplicate then
    // lifts done to 300 + 40 = 340.
    for (const auto& s : steps) {
        if (s.skipped) engine_.job().set_skipped_progress(s.key, s.value);
        else engine_.set_file_progress(s.key, s.value, s.credited);
        const core::JobSnapshot state = engine_.snapshot();
        EXPECT_EQ(state.bytes_done, s.done) << s.key << " " << s.value;
        EXPECT_EQ(state.bytes_moved, s.moved) << s.key << " " << s.value;
    }
    engine_.set_active("/a/big.bin", {1, "big.bin", "300 B", 300});
    // Dropping the file takes its 300 bytes off done, leaving the 40 of the duplicate, and removes
    // its active entry. The 250 moved bytes stay.
    engine_.drop_file_progress("/a/big.bin");
    const core::JobSnapshot state = engine_.snapshot();
    EXPECT_EQ(state.bytes_done, 40);
    EXPECT_EQ(state.bytes_moved, 250);
    EXPECT_TRUE(state.active.empty());
}

// The end of a job always sends its figures last: after a cancel the bar's bytes fall back
// with the file cut short, while what was sent stays counted as moved; resumed bytes never are.
TEST_F(EngineTest, TheEndSendsWhatReallyMovedBeforeTheCompletion) {
    start_waiting_job();
    engine_.set_file_progress("/a/big.bin", 100, true);  // resumed: Google had these
    engine_.set_file_progress("/a/big.bin", 300);        // sent now
    engine_.emit_progress(true);
    // Of the 300 bytes shown as transferred, 100 were credited as resumed, so 300 - 100 = 200
    // count as moved.
    EXPECT_EQ(progress_payloads().back()["movedBytes"], 200);
    EXPECT_EQ(progress_payloads().back()["transferredBytes"], 300);
    engine_.drop_file_progress("/a/big.bin");  // the cancel cut the file short
    end_job(false, "Upload cancelled");

    const auto events = page_.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back().name, "onTransferComplete");
    // The event just before the completion carries the final figures, sent by finish() itself
    // although the clock has not moved since the last emission.
    const Json& last = events[events.size() - 2].arguments[1];
    EXPECT_EQ(events[events.size() - 2].name, "onTransferProgress");
    EXPECT_EQ(last["transferredBytes"], 0);
    EXPECT_EQ(last["movedBytes"], 200);
    EXPECT_EQ(last["movedSize"], "200 B");
    // No file event was queued, so the key is left out rather than sent as an empty list.
    EXPECT_FALSE(last.contains("fileEvents"));
}

// z.bin was added first and stays first, so the page's rows do not jump about by name. A file with
// no progress yet is shown with done 0.
TEST_F(EngineTest, ActiveFilesCarryTheirBytesInInsertionOrder) {
    start_waiting_job();
    engine_.set_active("/z.bin", {1, "z.bin", "10 B", 10});
    engine_.set_active("/a.bin", {2, "a.bin", "20 B", 20});
    engine_.set_file_progress("/a.bin", 5);
    engine_.emit_progress(true);
    EXPECT_EQ(progress_payloads().back()["activeFiles"],
              Json::parse(R"([{"id":1,"name":"z.bin","size":"10 B","total":10,"done":0},
                              {"id":2,"name":"a.bin","size":"20 B","total":20,"done":5}])"));
}

TEST_F(EngineTest, DescribeState) {
    EXPECT_EQ(engine_.describe_state(), "idle");
    start_waiting_job();
    const std::string empty = engine_.describe_state();
    // With totals of zero the share is given as 0.0%, and a dash stands for an empty list of
    // active files.
    EXPECT_NE(empty.find(" 0.0% 0 B of 0 B | files 0/0 (ok 0, skipped 0, failed 0) | speed 0 Mbps | active: -"),
              std::string::npos)
        << empty;
    EXPECT_EQ(empty.rfind("U-", 0), 0u) << empty;
    engine_.job().set_totals(3, 2048);
    engine_.job().add_counts({.files_processed = 2, .files_done = 1, .files_skipped = 1});
    // 512 of the 2048 bytes set as the total gives the 25.0% below. The active files' own sizes do
    // not enter into it.
    engine_.set_file_progress("/x.bin", 512);
    engine_.set_active("/x.bin", {1, "x.bin", "1.00 KB", 1024});
    engine_.set_active("/y.bin", {2, "y.bin", "2.00 KB", 2048});
    engine_.pause();
    const std::string text = engine_.describe_state();
    // PAUSED appears because of the pause() just above. The two processed files are one done and
    // one skipped, out of three.
    EXPECT_NE(text.find(" PAUSED 25.0% 512 B of 2.00 KB | files 2/3 (ok 1, skipped 1, failed 0)"),
              std::string::npos)
        << text;
    // Active files keep the order in which they were added and show the size text given to
    // set_active().
    EXPECT_NE(text.find("| active: x.bin (1.00 KB), y.bin (2.00 KB)"), std::string::npos) << text;
}

TEST_F(EngineTest, DescribeStateShowsTheLimitWait) {
    start_waiting_job();
    ThreadGroup worker;
    worker.start("upload-worker", [this](std::stop_token stop) {
        // Waits in its own thread, because the call blocks until the limit has passed or the stop
        // token is triggered.
        engine_.rate_limit().notify_and_wait_rate_limit(90, false, stop);
    });
    // The job's heartbeat sleeps on manual time too, so a count of sleepers cannot tell
    // that the worker reached the wait; the shared deadline can.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!engine_.rate_limit().remaining() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    // The loop above also ends when its 30 real seconds run out, so this tells a wait that began
    // from one that never did.
    ASSERT_TRUE(engine_.rate_limit().remaining());
    clock::set_manual_time(T + 30.4);
    // 90 - 30.4 = 59.6 seconds are left, shown as 60s.
    EXPECT_NE(engine_.describe_state().find(" | waiting for Drive rate limit 60s"), std::string::npos);
    // Manual time stands still from here on, so the wait would not run out by itself; the stop
    // request ends it.
    worker.request_stop();
}

// The title can be sent with no job running. The subtitle groups thousands while fileProgress does
// not, and 3,600,000,000 / 1024^3 = 3.35 is shown as 3.4 GB.
TEST_F(EngineTest, TitlePayload) {
    engine_.send_title("Photos", 1234, 3'600'000'000);
    const auto shown = progress_payloads();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], Json::parse(R"({"title":"Uploading: Photos","subtitle":"1,234 files \u2022 3.4 GB",
        "progress":0,"fileProgress":"0 / 1234 files","transferredSize":"0 B","speed":"0 Mbps",
        "timeRemaining":"Calculating..."})"));
}

TEST(EngineJobEnd, AnEscapingErrorEndsTheJobOnce) {
    RecordingPage page;
    NoDrive drive;
    NoTrash trash;
    const auto file = (std::filesystem::temp_directory_path() / "engine-test-error.txt").string();
    std::ofstream(file) << "x";
    // The body throws and never calls finish(), so the log line and the completion must come from
    // the engine's own handling of the error.
    UploadEngine engine({drive, page, trash, "data"},
                        [](UploadEngine&, const std::string&, const std::string&) {
                            throw std::runtime_error("disk on fire");
                        });
    ASSERT_TRUE(engine.start(file, "folder").contains("success"));
    engine.join();
    // The engine is idle again after the failure, not stuck with a job that no longer exists.
    EXPECT_FALSE(engine.is_active());
    const auto logs = page.named("onTransferLog");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].arguments, Json::array({"upload", "Error: disk on fire", "error"}));
    const auto complete = page.named("onTransferComplete");
    // One completion, marked as failed and carrying the same text as the log line.
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].arguments, Json::array({"upload", false, "Error: disk on fire"}));
}

}  // namespace
}  // namespace carrowen::upload

namespace carrowen::upload {
namespace {

// An estimate needs no running job, so the engine gets an empty job body. Bad paths do not fail
// the call: each keeps its place in the list with ok false and zero counts, so the page can match
// answers to its request.
TEST(EngineEstimate, CountsEachPathAndTotals) {
    testing::RecordingPage page;
    testing::NoDrive drive;
    testing::NoTrash trash;
    const auto dir = std::filesystem::temp_directory_path() / "engine-estimate";
    // Clears what an interrupted earlier run may have left, which would change the counts.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "a.bin") << std::string(10, 'a');
    std::ofstream(dir / "sub" / "b.bin") << std::string(5, 'b');
    std::ofstream(dir / "Thumbs.db") << "x";
    core::FixedTransferSettings settings(Json{{"includeSubfolders", true}});
    UploadEngine engine({drive, page, trash, "data", {}, &settings}, {});

    const Json result = engine.estimate({"", (dir / "nope").string(), dir.string(), (dir / "a.bin").string()});
    EXPECT_EQ(result["success"], true);
    ASSERT_EQ(result["items"].size(), 4u);
    EXPECT_EQ(result["items"][0], Json({{"ok", false}, {"path", ""}, {"files", 0}, {"size", 0}, {"error", "Not found"}}));
    EXPECT_EQ(result["items"][1]["ok"], false);
    // a.bin and sub/b.bin make 10 + 5 = 15 bytes; Thumbs.db is skipped.
    EXPECT_EQ(result["items"][2],
              Json({{"ok", true}, {"path", dir.string()}, {"files", 2}, {"size", 15}, {"type", "folder"}}));
    EXPECT_EQ(result["items"][3]["type"], "file");
    // a.bin was asked for twice, through its folder and by itself, and is counted both times: 2 +
    // 1 files and 15 + 10 bytes.
    EXPECT_EQ(result["totalFiles"], 3);
    EXPECT_EQ(result["totalSize"], 25);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace carrowen::upload

namespace carrowen::upload {
namespace {

TEST_F(EngineTest, SkippedDuplicatesCountAsDoneButNotAsSent) {
    start_waiting_job();
    engine_.job().set_totals(0, 100);
    // One call does the whole accounting for a skipped file: its bytes count as done, the counters
    // rise, and an event and a log line go to the page.
    engine_.record_skipped_duplicate("/local/report.pdf", "report-1.pdf", 40);
    {
        const core::JobSnapshot state = engine_.snapshot();
        EXPECT_EQ(state.bytes_done, 40);
        EXPECT_EQ(state.bytes_moved, 0);
        EXPECT_EQ(state.counts.files_processed, 1);
        EXPECT_EQ(state.counts.files_skipped, 1);
    }
    const auto shown = progress_payloads();
    ASSERT_EQ(shown.size(), 1u);
    // The event carries the name used on Drive, report-1.pdf, not the local one.
    EXPECT_EQ(shown[0]["fileEvents"], Json::parse(R"([{"id":1,"status":"skipped","name":"report-1.pdf","size":40}])"));
    EXPECT_EQ(page_.named("onTransferLog").back().arguments,
              Json::array({"upload", "Skipped (already on Google Drive): report-1.pdf", "info"}));
}

// settle_duplicates() blocks until the page answers, so it runs in its own thread while the test
// plays the page.
TEST_F(EngineTest, TheNoticeWaitsForTheAcknowledgement) {
    start_waiting_job();
    ThreadGroup job;
    job.start("upload-notice", [this](std::stop_token) {
        engine_.settle_duplicates({{"/l/a.txt", "a.txt", 1, "root", {}}, {"/l/b.txt", "b-1.txt", 2, "root", {}}});
    });
    // The job waits; nothing is accounted before the page answers.
    for (int i = 0; i < 1000 && page_.named("onDuplicateFilesSkipped").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above polls in real time, about five seconds at most, and this stops the test if
    // the notice never came.
    ASSERT_EQ(page_.named("onDuplicateFilesSkipped").size(), 1u);
    // The notice carries only the number of skipped files, here two.
    EXPECT_EQ(page_.named("onDuplicateFilesSkipped")[0].arguments, Json::array({2}));
    EXPECT_EQ(engine_.snapshot().counts.files_skipped, 0);
    engine_.ack_duplicate_prompt();
    job.join();
    EXPECT_EQ(engine_.snapshot().counts.files_skipped, 2);
    // The prompt is removed once answered, so a later acknowledgement finds nothing to release.
    EXPECT_FALSE(engine_.duplicate_prompt());
}

TEST_F(EngineTest, CancelReleasesTheNoticeAndTheSkippedAreStillAccounted) {
    start_waiting_job();
    ThreadGroup job;
    job.start("upload-notice", [this](std::stop_token) { engine_.settle_duplicates({{"/l/a.txt", "a.txt", 1, "root", {}}}); });
    for (int i = 0; i < 1000 && page_.named("onDuplicateFilesSkipped").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The cancel takes the place of the page's answer and frees the waiting thread, so the join
    // below can return.
    engine_.cancel();
    job.join();
    // The file was already on Drive, so it counts as skipped although the job was cancelled.
    EXPECT_EQ(engine_.snapshot().counts.files_skipped, 1);
}

TEST_F(EngineTest, AResumedJobSkipsWithoutTheNotice) {
    // The third argument marks the job as resumed, which leaves out the notice.
    ASSERT_TRUE(engine_.start(file_, "folder", true).contains("success"));
    engine_.settle_duplicates({{"/l/a.txt", "a.txt", 1, "root", {}}});  // would wait 600 s if it asked
    EXPECT_TRUE(page_.named("onDuplicateFilesSkipped").empty());
    // Without the notice the skipped file is still counted, and at once.
    EXPECT_EQ(engine_.snapshot().counts.files_skipped, 1);
}

}  // namespace
}  // namespace carrowen::upload
