// The engine's shell: starting, pausing, cancelling, the state line, progress payloads,
// per-file events, page texts for errors and the estimate.

#include "download_engine/download_engine.h"

#include <gtest/gtest.h>

#include "core/drive/drive_client.h"
#include "download_engine/friendly_error.h"
#include "tests/download_engine/engine_harness.h"

namespace carrowen::download {
namespace {

using testing::EngineRig;

// A job body that holds the job open until it is cancelled.
void wait_for_cancel(DownloadEngine& engine, const std::string&, const std::string&) {
    // The token goes to the sleep so that a stop can cut the wait short; otherwise the flag is
    // looked at about every 10 ms.
    const auto stop = engine.stop_token();
    while (!engine.job().is_cancelled()) clock::sleep_for(0.01, stop);
    // A cancelled job still has to finish, as the tests wait for its completion event.
    engine.finish(false, "Download cancelled");
}

// The base has already built an engine that runs real downloads. This one takes its place with the
// same ports but a body that only waits, so a test can look at a running job for as long as it
// likes.
struct HeldRig : EngineRig {
    HeldRig() {
        engine = std::make_unique<DownloadEngine>(DownloadPorts{*access, page, history, settings}, wait_for_cancel);
    }
};

// Refusals come back as an error object and leave the engine idle. A folder that doesn't exist
// gets the same text as an empty one.
TEST(DownloadControl, StartRefusalsAndOneJobAtATime) {
    HeldRig rig;
    const std::string dest = rig.dest.path().string();
    EXPECT_EQ(rig.engine->start("", dest), (Json{{"error", "Add a Google Drive link or pick something from Drive"}}));
    EXPECT_EQ(rig.engine->start("abc", ""), (Json{{"error", "Choose a folder on this computer to save into"}}));
    EXPECT_EQ(rig.engine->start("abc", dest + "/missing"),
              (Json{{"error", "Choose a folder on this computer to save into"}}));
    EXPECT_FALSE(rig.engine->is_active());

    EXPECT_EQ(rig.engine->start("abc", dest), (Json{{"success", true}}));
    EXPECT_TRUE(rig.engine->is_active());
    EXPECT_EQ(rig.engine->start("abc", dest), (Json{{"error", "A download is already in progress"}}));
    // The source check comes after the running-job check.
    EXPECT_EQ(rig.engine->start("", dest), (Json{{"error", "A download is already in progress"}}));
    EXPECT_TRUE(rig.engine->cancel());
    // Cancel only asks the job to end; the completion event and the join show that it has.
    ASSERT_TRUE(rig.page.wait_for("onTransferComplete"));
    rig.engine->join();
    EXPECT_FALSE(rig.engine->is_active());
}

// Cancelling with no job still returns true and sets the flag. Start must clear it, or the new job
// would see itself cancelled and end at once.
TEST(DownloadControl, CancelWhileIdleIsForgottenByTheNextStart) {
    HeldRig rig;
    EXPECT_TRUE(rig.engine->cancel());
    EXPECT_TRUE(rig.engine->snapshot().cancelled);
    ASSERT_EQ(rig.engine->start("abc", rig.dest.path().string()), (Json{{"success", true}}));
    EXPECT_FALSE(rig.engine->snapshot().cancelled);
    // The held body ends only on a cancel, so a join without one would never return.
    rig.engine->cancel();
    rig.engine->join();
}

// Pause and resume return whether they changed anything: pausing an idle or already paused engine
// gives false, and so does resuming one that isn't paused.
TEST(DownloadControl, PauseAndResume) {
    HeldRig rig;
    EXPECT_FALSE(rig.engine->pause());  // idle
    ASSERT_EQ(rig.engine->start("abc", rig.dest.path().string()), (Json{{"success", true}}));
    EXPECT_FALSE(rig.engine->resume());  // not paused
    EXPECT_TRUE(rig.engine->pause());
    EXPECT_FALSE(rig.engine->pause());
    EXPECT_TRUE(rig.engine->is_paused());
    EXPECT_TRUE(rig.page.has_line("info|Pausing download..."));
    // Pausing sends a progress payload of its own, so the page shows the pause without waiting for
    // the next bytes. The first argument is the direction and the second the payload.
    const auto payloads = rig.page.named("onTransferProgress");
    ASSERT_FALSE(payloads.empty());
    const Json& paused = payloads.back().arguments[1];
    EXPECT_EQ(payloads.back().arguments[0], "download");
    EXPECT_EQ(paused["speed"], "0 Mbps");
    EXPECT_EQ(paused["timeRemaining"], "Paused");
    EXPECT_EQ(paused["paused"], true);
    EXPECT_TRUE(rig.engine->resume());
    EXPECT_TRUE(rig.page.has_line("info|Resuming download..."));
    EXPECT_FALSE(rig.engine->is_paused());
    // A cancel ends a pause.
    rig.engine->pause();
    rig.engine->cancel();
    EXPECT_FALSE(rig.engine->is_paused());
    rig.engine->join();
}

// The state line is compared in pieces, because the transfer id at its start differs from run to
// run.
TEST(DownloadControl, DescribeState) {
    HeldRig rig;
    EXPECT_EQ(rig.engine->describe_state(), "idle");
    ASSERT_EQ(rig.engine->start("abc", rig.dest.path().string()), (Json{{"success", true}}));
    const std::string line = rig.engine->describe_state();
    // With no totals set yet, the percentage must come out as 0.0 although the total is zero.
    EXPECT_NE(line.find(" 0.0% 0 B of 0 B | files 0/0 (ok 0, skipped 0, failed 0) | speed 0 Mbps | active: -"),
              std::string::npos)
        << line;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(line.rfind("D-", 0), 0u) << line;
    {
        // The held body only reads the cancel flag, so the test can fill in the job's numbers
        // itself. 255 of 1000 bytes gives 25.5%, and two files processed with one done gives "2/3
        // (ok 1".
        auto& job = rig.engine->job();
        job.set_totals(3, 1000);
        job.add_bytes(255);
        job.add_counts({.files_processed = 2, .files_done = 1});
        job.set_active("/x/a", ActiveFile{1, "a.bin", "1000 B", 1000, 255});
    }
    rig.engine->pause();
    EXPECT_NE(rig.engine->describe_state().find(
                  "PAUSED 25.5% 255 B of 1000 B | files 2/3 (ok 1, skipped 0, failed 0) | speed 0 Mbps | active: a.bin "
                  "(1000 B)"),
              std::string::npos)
        << rig.engine->describe_state();
    rig.engine->cancel();
    rig.engine->join();
}

TEST(DownloadControl, ProgressIsThrottledAndCarriesQueuedFileEvents) {
    HeldRig rig;
    // Set before the start, so that the whole job runs on the manual clock.
    clock::set_manual_time(1'000'000);
    const clock::ManualTimeHold hold;  // time moves only when the test says so
    ASSERT_EQ(rig.engine->start("abc", rig.dest.path().string()), (Json{{"success", true}}));
    auto& engine = *rig.engine;
    const int first = engine.file_event("/x/a", "sending", "a", 10);
    const int second = engine.file_event("/x/b", "sending", "b", 0);
    // The id belongs to the path: a later event for the same file returns the first id, which lets
    // the page update the same row.
    EXPECT_EQ(engine.file_event("/x/a", "verified"), first);
    EXPECT_EQ(second, first + 1);

    const auto count = [&] { return rig.page.named("onTransferProgress").size(); };
    // Forced, so it goes out whatever the time since the last payload, and it takes the three
    // queued events along.
    engine.emit_progress(true);
    const auto after_forced = count();
    engine.emit_progress();  // within 0.3 s of the last one
    EXPECT_EQ(count(), after_forced);
    // Just past the 0.3 s limit, so an unforced call goes out again.
    clock::advance_manual_time(0.31);
    engine.emit_progress();
    EXPECT_EQ(count(), after_forced + 1);

    const auto payloads = rig.page.named("onTransferProgress");
    // The count was taken right after the forced call, so that payload sits one place below it.
    const Json& with_events = payloads[after_forced - 1].arguments[1];
    EXPECT_EQ(with_events["fileEvents"],
              (Json::parse(R"([{"id":1,"status":"sending","name":"a","size":10},
                               {"id":2,"status":"sending","name":"b","size":0},
                               {"id":1,"status":"verified"}])")));
    // Events are sent once: the next payload has no fileEvents key at all, not an empty list.
    EXPECT_FALSE(payloads.back().arguments[1].contains("fileEvents"));
    EXPECT_EQ(with_events["fileProgress"], "0 / 0 files");
    EXPECT_EQ(with_events["progress"], 0.0);
    engine.cancel();
    clock::clear_manual_time();
    engine.join();
}

// Only 404 and 403 have their own wording here. Another Drive status shows its number, and an
// error from elsewhere keeps its own text.
TEST(DownloadControl, FriendlyErrors) {
    const auto drive_error = [](long status) { return core::drive::DriveHttpError(status, "", "", "", {}); };
    EXPECT_EQ(friendly_error(drive_error(404)), "Not found, or this Google account doesn't have access");
    EXPECT_EQ(friendly_error(drive_error(403)), "Access denied by Google Drive (check sharing permissions)");
    EXPECT_EQ(friendly_error(drive_error(500)), "Google Drive error 500");
    EXPECT_EQ(friendly_error(std::runtime_error("disk on fire")), "disk on fire");
}

// Sources may be bare ids or links, and the results keep their order. One that can't be read gets
// an entry with its error and doesn't fail the whole estimate.
TEST(DownloadControl, EstimateReportsEachSourceAndWritesNothing) {
    EngineRig rig;
    const auto folder = rig.drive.add_folder("Photos");
    rig.drive.add_file("a.jpg", folder, std::string(100, 'a'));
    const auto sub = rig.drive.add_folder("Sub", folder);
    rig.drive.add_file("b.jpg", sub, std::string(50, 'b'));
    const auto single = rig.drive.add_file("c.txt", "root", std::string(7, 'c'));
    const Json estimate = rig.engine->estimate({folder, "https://drive.google.com/file/d/nope/view", single},
                                               rig.dest.path().string());
    EXPECT_EQ(estimate["success"], true);
    ASSERT_EQ(estimate["items"].size(), 3u);
    // Files in subfolders count but the subfolder itself doesn't: a.jpg and b.jpg give 2 files and
    // 100 + 50 = 150 bytes.
    EXPECT_EQ(estimate["items"][0],
              (Json{{"ok", true}, {"source", folder}, {"name", "Photos"}, {"type", "folder"}, {"files", 2}, {"size", 150}, {"skipped", 0}}));
    EXPECT_EQ(estimate["items"][1]["ok"], false);
    EXPECT_EQ(estimate["items"][1]["error"], "Not found, or this Google account doesn't have access");
    EXPECT_EQ(estimate["items"][2]["type"], "file");
    EXPECT_EQ(estimate["totalFiles"], 3);
    // 150 from the folder and 7 from the single file; the failed source adds nothing.
    EXPECT_EQ(estimate["totalSize"], 157);
    EXPECT_TRUE(std::filesystem::is_empty(rig.dest.path()));
    // An estimate is not a job, so it doesn't leave the engine busy.
    EXPECT_FALSE(rig.engine->is_active());
}

}  // namespace
}  // namespace carrowen::download
