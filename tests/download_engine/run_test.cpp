// The run of a whole job: the scan, the question about files of another size, the final
// messages, the history and the parallel pool.

#include <gtest/gtest.h>

#include <fstream>
#include <map>


#include "tests/download_engine/engine_harness.h"

namespace carrowen::download {
namespace {

namespace fs = std::filesystem;
using fakes::DriveFault;
using testing::EngineRig;

// A refused file does not make the whole job fail: the completion flag stays true and the history
// says "completed". Top holds three files to fetch, two that already exist locally and one whose
// content is refused, which gives the 3, 2 and 1 of the final message.
TEST(DownloadRun, MixedOutcomeNamesEveryPartAndIsRecorded) {
    EngineRig rig;
    auto& drive = rig.drive;
    const auto top = drive.add_folder("Top");
    for (const char* name : {"a", "b", "c"}) drive.add_file(name, top, std::string(500, name[0]));
    drive.add_file("kept1", top, "1234");
    drive.add_file("kept2", top, "5678");
    const auto bad = drive.add_file("bad", top, "refused");
    // The pattern includes alt=media, so the refusal hits the request for the file's content and
    // the scan can still list the file.
    drive.fault_every({"GET", "/drive/v3/files/" + bad, "alt=media"}, DriveFault::cannot_download());
    fs::create_directories(rig.dest.path() / "Top");
    // Four bytes, like Drive's "1234", but with other content: an equal size is enough for a file
    // to be skipped.
    std::ofstream(rig.dest.path() / "Top" / "kept1") << "xxxx";
    std::ofstream(rig.dest.path() / "Top" / "kept2") << "yyyy";

    rig.run(top);
    EXPECT_EQ(rig.completion(),
              std::make_pair(true, std::string("Downloaded 3 file(s), all verified with Google Drive, 2 skipped, 1 failed")));
    // The first progress event goes out before the scan has counted anything, hence the zero
    // totals.
    const auto scanning = rig.page.named("onTransferProgress").front().arguments[1];
    EXPECT_EQ(scanning, (Json{{"title", "Downloading: Top"},
                              {"subtitle", "Scanning Google Drive..."},
                              {"progress", 0},
                              {"fileProgress", "0 / 0 files"},
                              {"transferredSize", "0 B"}}));
    // The two skipped files are left out of this count but the refused one is in it: 3 * 500 + 7 =
    // 1507 bytes, and 1507 / 1024 gives 1.47 KB.
    EXPECT_TRUE(rig.page.has_line("info|Found 4 file(s) (1.47 KB)"));
    const auto history = rig.history.records();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].status, "completed");
    EXPECT_EQ(history[0].name, "Top");
    // The history counts what arrived, so files_count and size leave out both the skipped and the
    // refused files: size is 1500, not the 1507 bytes the scan announced.
    EXPECT_EQ(history[0].files_count, 3);
    EXPECT_EQ(history[0].skipped, 2);
    EXPECT_EQ(history[0].failed, 1);
    EXPECT_EQ(history[0].verified, 3);
    EXPECT_EQ(history[0].size, 1500);
    EXPECT_EQ(history[0].local_path, (rig.dest.path() / "Top").string());
    EXPECT_EQ(history[0].drive_id, top);
    EXPECT_FALSE(rig.engine->is_active());
}

// The verification report: verified files with both MD5s, files already here as skipped,
// the refused one with its reason; the history record names the report.
TEST(DownloadRun, TheReportHasALineForEveryVerifiedSkippedAndFailedFile) {
    EngineRig rig;
    auto& drive = rig.drive;
    const auto top = drive.add_folder("Top");
    const auto sub = drive.add_folder("Sub", top);
    const auto a = drive.add_file("a", sub, std::string(500, 'a'));
    drive.add_file("kept", top, "1234");
    const auto bad = drive.add_file("bad", top, "refused");
    drive.fault_every({"GET", "/drive/v3/files/" + bad, "alt=media"}, DriveFault::cannot_download());
    fs::create_directories(rig.dest.path() / "Top");
    std::ofstream(rig.dest.path() / "Top" / "kept") << "xxxx";

    rig.run(top);
    const auto reports = rig.history.reports();
    ASSERT_EQ(reports.size(), 1u);
    const core::JobReport& report = reports[0];
    ASSERT_EQ(rig.history.records().size(), 1u);
    EXPECT_EQ(rig.history.records()[0].report_id, report.report_id);
    EXPECT_EQ(report.direction, "download");
    EXPECT_EQ(report.name, "Top");
    std::map<std::string, core::ReportRow> rows;
    // Keyed by Drive path, so the checks below don't depend on the order of the rows. Rows with
    // the same path would collapse into one, which is why the next assertion prints the raw row
    // count.
    for (const auto& row : report.rows) rows[row.drive_path] = row;
    ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(report.rows.size());

    const std::string a_md5 = fakes::md5_hex(std::string(500, 'a'));
    const core::ReportRow& got = rows.at("Top/Sub/a");
    EXPECT_EQ(got.outcome, core::FileOutcome::verified);
    EXPECT_EQ(got.local_path, (rig.dest.path() / "Top" / "Sub" / "a").string());
    EXPECT_EQ(got.drive_id, a);
    EXPECT_EQ(got.size, 500);
    EXPECT_EQ(got.local_md5, a_md5);
    EXPECT_EQ(got.drive_md5, a_md5);

    const core::ReportRow& kept = rows.at("Top/kept");
    EXPECT_EQ(kept.outcome, core::FileOutcome::skipped);
    EXPECT_EQ(kept.reason, "already on this computer with the same size");
    // The local file holds "xxxx", so this MD5 can only come from Drive's metadata.
    EXPECT_EQ(kept.drive_md5, fakes::md5_hex("1234"));

    const core::ReportRow& failed = rows.at("Top/bad");
    EXPECT_EQ(failed.outcome, core::FileOutcome::failed);
    EXPECT_EQ(failed.drive_id, bad);
    EXPECT_EQ(failed.reason, "The owner has turned off downloading for this file") << "Drive's answer stays out";
    EXPECT_FALSE(failed.local_md5);
}

// Each block has its own rig and ends before any file is transferred: everything already here, an
// empty folder, an unknown id, and a file type that can't be downloaded. The first two count as
// success, the last two as failure.
TEST(DownloadRun, EndsWithoutHistoryBeforeTheTransfer) {
    {
        EngineRig rig;
        const auto top = rig.drive.add_folder("Top");
        rig.drive.add_file("a", top, "abc");
        fs::create_directories(rig.dest.path() / "Top");
        std::ofstream(rig.dest.path() / "Top" / "a") << "xyz";
        rig.run(top);
        EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Everything is already downloaded")));
        EXPECT_TRUE(rig.history.records().empty());
        // Progress is still reported, because the scan has to run before the engine can know that
        // nothing is left to do.
        EXPECT_FALSE(rig.page.named("onTransferProgress").empty());
    }
    {
        EngineRig rig;
        rig.run(rig.drive.add_folder("Empty"));
        EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("No files to download")));
    }
    {
        EngineRig rig;
        // A whole link is accepted in place of an id. The page's log line carries the prefix
        // "Error: ", the completion message the bare text.
        rig.run("https://drive.google.com/file/d/doesnotexist/view");
        EXPECT_TRUE(rig.page.has_line("error|Error: Not found, or this Google account doesn't have access"));
        EXPECT_EQ(rig.completion(),
                  std::make_pair(false, std::string("Not found, or this Google account doesn't have access")));
        EXPECT_TRUE(rig.history.records().empty());
    }
    {
        EngineRig rig;
        rig.run(rig.drive.add_workspace_file("Poll", "root", "application/vnd.google-apps.form"));
        EXPECT_EQ(rig.completion(),
                  std::make_pair(false, std::string("\"Poll\" is a Google Workspace file that can't be downloaded (turn "
                                                    "on \"Export Google Docs, Sheets and Slides\" in Settings)")));
    }
}

TEST(DownloadRun, FilesOfAnotherSizeAreAskedAboutUnlessResumed) {
    // The local file has 3 bytes and Drive's has 11, so the engine has to ask. Yes replaces the
    // content; no keeps it, logs a warning, and the job still ends as a success with nothing to
    // download.
    for (const bool answer : {true, false}) {
        EngineRig rig;
        rig.page.answer = answer;
        const auto id = rig.drive.add_file("a.txt", "root", "new content");
        std::ofstream(rig.dest.path() / "a.txt") << "old";
        rig.run(id);
        EXPECT_EQ(rig.page.questions(),
                  std::vector<std::string>{"\"a.txt\" already exists with a different size. Download it again and overwrite it?"});
        EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "a.txt"), answer ? "new content" : "old");
        if (!answer) {
            EXPECT_TRUE(rig.page.has_line("warning|Kept 1 existing file(s) with a different size"));
            EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Everything is already downloaded")));
        }
    }
    EngineRig rig;
    rig.page.answer = true;
    // Both the setting and the prepared answer would allow overwriting, so files that stay "old"
    // show that resume overrules the two of them.
    rig.settings.section_json = {{"overwriteFiles", true}};
    const auto top = rig.drive.add_folder("Top");
    rig.drive.add_file("a.txt", top, "new content");
    rig.drive.add_file("b.txt", top, "new content");
    fs::create_directories(rig.dest.path() / "Top");
    std::ofstream(rig.dest.path() / "Top" / "a.txt") << "old";
    std::ofstream(rig.dest.path() / "Top" / "b.txt") << "old";
    rig.run(top, /*resume=*/true);  // resume: overwrite is off and nothing is asked
    EXPECT_TRUE(rig.page.questions().empty());
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "Top" / "a.txt"), "old");
    EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Everything is already downloaded")));
}

TEST(DownloadRun, ACancelWhileTheOverwriteQuestionIsOpenCancels) {
    EngineRig rig;
    rig.page.answer = false;  // a page that closes its question on a cancel answers no
    // Runs the cancel from inside the open question, so the engine gets the answer "no" when the
    // job is already cancelled.
    rig.page.while_asking = [&rig] { rig.engine->cancel(); };
    const auto top = rig.drive.add_folder("Top");
    rig.drive.add_file("a.txt", top, "new content");
    fs::create_directories(rig.dest.path() / "Top");
    std::ofstream(rig.dest.path() / "Top" / "a.txt") << "old";
    rig.run(top);
    EXPECT_EQ(rig.completion(), std::make_pair(false, std::string("Download cancelled")));
    // The cancel takes precedence over the answer: "no" must not be reported as a choice to keep
    // the file, and the job must not end as "already downloaded".
    EXPECT_FALSE(rig.page.has_line("warning|Kept 1 existing file(s) with a different size"));
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "Top" / "a.txt"), "old");
}

TEST(DownloadRun, ParallelDownloadsFetchEveryFile) {
    EngineRig rig;
    rig.settings.section_json = {{"concurrentDownloads", true}, {"maxConcurrentDownloads", 20}};
    const auto top = rig.drive.add_folder("Top");
    // Each file has its own size, from 1000 to 1011 bytes, so content written under the wrong name
    // by a parallel download shows up in the size check below. The limit of 20 is higher than the
    // 12 files.
    for (int i = 0; i < 12; ++i) rig.drive.add_file("f" + std::to_string(i), top, std::string(1000 + i, 'p'));
    rig.run(top);
    EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Downloaded 12 file(s), all verified with Google Drive")));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(fs::file_size(rig.dest.path() / "Top" / ("f" + std::to_string(i))), 1000u + i);
}

TEST(DownloadRun, APauseStopsReadingAndTheNextRangeStartsAtTheByteReached) {
    const std::string content(400'000, 'p');
    EngineRig rig;
    const auto id = rig.drive.add_file("big.bin", "root", content);
    // The slowed body leaves time to pause part way; at full speed the 400,000 bytes could be
    // complete before pause() is called.
    rig.drive.fault_every({"GET", "/drive/v3/files/.*", "alt=media"}, DriveFault::slow_body(0.05, 16 * 1024), 1);
    ASSERT_EQ(rig.engine->start(id, rig.dest.path().string()), (Json{{"success", true}}));
    const fs::path part = rig.dest.path() / "big.bin.part";
    // Waits until the first bytes are on disk, so the pause lands inside the transfer. The
    // error_code overloads keep a file that doesn't exist yet from throwing, and the limit on
    // rounds keeps a stalled job from hanging the run.
    for (int i = 0; i < 2000; ++i) {
        std::error_code error;
        if (fs::exists(part, error) && fs::file_size(part, error) > 0) break;
        clock::sleep_for(0.01);
    }
    ASSERT_TRUE(rig.engine->pause());
    // Paused, the range stops reading: the ".part" file stops growing.
    std::uintmax_t last = 0;
    // A single equal reading could just fall between two writes, so 20 in a row are required. Any
    // growth sets the count back to 0: the sizes 100, 100, 200 give 0, 1, 0.
    for (int stable = 0, i = 0; stable < 20 && i < 3000; ++i) {
        const auto now = fs::file_size(part);
        stable = now == last ? stable + 1 : 0;
        last = now;
        clock::sleep_for(0.01);
    }
    // Proves that the pause took hold mid-file; a finished file would also have stopped growing.
    EXPECT_LT(last, content.size());
    ASSERT_TRUE(rig.engine->resume());
    ASSERT_TRUE(rig.page.wait_for("onTransferComplete"));
    rig.engine->join();
    EXPECT_EQ(rig.completion(), std::make_pair(true, std::string("Downloaded 1 file(s), all verified with Google Drive")));
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "big.bin"), content);
    std::vector<std::string> media;
    // The Range header tells content requests from metadata look-ups, which don't carry one.
    for (const auto& request : rig.drive.requests())
        if (request.header("Range")) media.push_back(*request.header("Range"));
    ASSERT_GE(media.size(), 2u);
    // Both ends of an HTTP byte range are inclusive, so 400,000 bytes are 0 to 399999.
    EXPECT_EQ(media.front(), "bytes=0-399999");
    EXPECT_NE(media.back(), "bytes=0-399999");  // continued, not started over
}

// Cancels a job part way, then lets a second engine finish the file from the bytes left on disk.
TEST(DownloadRun, ACancelKeepsThePartFileForTheNextRun) {
    const std::string content(400'000, 'q');
    std::string id;
    EngineRig rig;
    id = rig.drive.add_file("big.bin", "root", content);
    rig.drive.fault_every({"GET", "/drive/v3/files/.*", "alt=media"}, DriveFault::slow_body(0.05, 16 * 1024), 1);
    ASSERT_EQ(rig.engine->start(id, rig.dest.path().string()), (Json{{"success", true}}));
    // Wait until some bytes are on disk, then cancel.
    const fs::path part = rig.dest.path() / "big.bin.part";
    for (int i = 0; i < 2000; ++i) {
        std::error_code error;
        if (fs::exists(part, error) && fs::file_size(part, error) > 0) break;
        clock::sleep_for(0.01);
    }
    rig.engine->cancel();
    ASSERT_TRUE(rig.page.wait_for("onTransferComplete"));
    rig.engine->join();
    EXPECT_EQ(rig.completion(),
              std::make_pair(false, std::string("Download cancelled (partial files are kept and will resume next time)")));
    // Once the transfer has begun, a cancelled job is recorded too, unlike the jobs that end
    // before it.
    ASSERT_EQ(rig.history.records().size(), 1u);
    EXPECT_EQ(rig.history.records()[0].status, "cancelled");
    // The cancelled job's report names the file it stopped in.
    const auto reports = rig.history.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, "cancelled");
    ASSERT_EQ(reports[0].rows.size(), 1u);
    EXPECT_EQ(reports[0].rows[0].outcome, core::FileOutcome::stopped);
    EXPECT_EQ(reports[0].rows[0].drive_path, "big.bin");
    // The final name must not exist yet: the bytes received so far are kept under the ".part"
    // name.
    EXPECT_FALSE(fs::exists(rig.dest.path() / "big.bin"));
    ASSERT_TRUE(fs::exists(part));
    // Read before the second engine starts, since that run continues the file and its size is then
    // lost.
    const auto kept = fs::file_size(part);
    EXPECT_GT(kept, 0u);

    // A page and history of their own, so wait_for can't be satisfied by the first job's
    // completion event. They are declared before the engine and so outlive it. Drive access,
    // settings and the destination folder are shared with the first run.
    testing::RecordingPage second_page;
    testing::RecordedHistory second_history;
    DownloadEngine again(DownloadPorts{*rig.access, second_page, second_history, rig.settings});
    ASSERT_EQ(again.start(id, rig.dest.path().string()), (Json{{"success", true}}));
    ASSERT_TRUE(second_page.wait_for("onTransferComplete"));
    again.join();
    EXPECT_EQ(carrowen::testing::read_file(rig.dest.path() / "big.bin"), content);
    // The last request asks for the missing rest alone: with 16384 bytes kept, it would be
    // "bytes=16384-399999".
    EXPECT_EQ(rig.drive.requests().back().header("Range").value_or(""),
              "bytes=" + std::to_string(kept) + "-" + std::to_string(content.size() - 1));
}

}  // namespace
}  // namespace carrowen::download
