// Whole upload jobs against the fake Drive: a folder tree sent through resumable sessions
// while Drive fails chunks, limits requests and drops connections; every file must arrive
// whole, with the history record and the final message the job promises.

#include "tests/upload_engine/upload_run_fixture.h"
#include "tests/fakes/outage_kinds.h"

#include <set>
#include <thread>

namespace carrowen::upload::run_testing {
namespace {

TEST_F(UploadRunTest, FolderTreeArrivesWholeThroughFailuresLimitsAndBrokenConnections) {
    // 798,777 bytes: three full chunks and a short fourth. deep.dat adds a second chunk of a
    // single byte, which makes the six requests the faults below count on.
    const fs::path big = write("photos/big.bin", pattern_bytes(3 * CHUNK + 12'345, 1));
    const fs::path small = write("notes.txt", pattern_bytes(5'000, 2));
    const fs::path empty = write("photos/empty.txt", "");
    const fs::path deep = write("photos/raw/deep.dat", pattern_bytes(CHUNK + 1, 3));

    RunSettings settings;
    settings.chunk_size_override = CHUNK;
    make_engine(settings);
    // Six chunk requests at least: the faults land on the big files' chunks whatever the
    // plan order.
    drive_.fault_nth(CHUNK_PUT, 2, DriveFault::backend_error());
    // Half a chunk is 131,072 bytes, so the break comes in the middle of a body and not between
    // two requests.
    drive_.fault_nth(CHUNK_PUT, 4, DriveFault::broken_request(CHUNK / 2));
    drive_.fault_nth(CHUNK_PUT, 6, DriveFault::rate_limited(1));
    run_job();

    const auto [success, message] = completion();
    EXPECT_TRUE(success);
    EXPECT_EQ(message, "Uploaded 4 file(s), all verified with Google Drive");

    const auto top = drive_files(destination_);
    ASSERT_TRUE(top.contains("Trip/"));
    // The tree is walked by folder id, one level per call, so a file stored under the wrong parent
    // makes at() throw.
    const auto trip = drive_files(top.at("Trip/"));
    EXPECT_EQ(trip.at("notes.txt"), md5_of(small));
    const auto photos = drive_files(trip.at("photos/"));
    EXPECT_EQ(photos.at("big.bin"), md5_of(big));
    EXPECT_EQ(photos.at("empty.txt"), md5_of(empty));
    EXPECT_EQ(drive_files(photos.at("raw/")).at("deep.dat"), md5_of(deep));

    EXPECT_TRUE(logged("Connection problem on ")) << ::testing::PrintToString(page_log());
    // The one rate-limited reply must be announced once, and the two other faults must not be
    // reported as a limit.
    EXPECT_EQ(page_.named("onDriveUploadLimit").size(), 1u);

    ASSERT_EQ(history_.size(), 1u);
    const core::HistoryEntry& entry = history_[0];
    EXPECT_EQ(entry.direction, "upload");
    EXPECT_EQ(entry.name, "Trip");
    EXPECT_EQ(entry.status, "completed");
    EXPECT_EQ(entry.files_count, 4);
    EXPECT_EQ(entry.verified, 4);
    EXPECT_EQ(entry.failed, 0);
    // 798,777 + 5,000 + 262,145 = 1,065,922 bytes. The empty file adds nothing, and bytes sent
    // again after a fault must not be counted twice.
    EXPECT_EQ(entry.size, static_cast<std::int64_t>(fs::file_size(big) + fs::file_size(small) + fs::file_size(deep)));
    EXPECT_EQ(entry.drive_id, top.at("Trip/"));
    // Finished files leave no session behind.
    std::ifstream journal(data_.path() / SESSION_JOURNAL);
    // No journal file or an empty object will do. Parsing without exceptions turns damaged text
    // into a discarded value, which does not equal an object and fails the check.
    EXPECT_TRUE(!journal || Json::parse(journal, nullptr, false) == Json::object());
}

TEST_F(UploadRunTest, WorkerPoolSendsEveryFileOnce) {
    std::vector<fs::path> files;
    // The first file fills exactly one chunk and the others run 1 to 5 bytes into a second, so
    // both kinds of ending pass through the pool. A seed for each file makes the contents differ,
    // so a mix-up between workers shows in the checksums.
    for (int i = 0; i < 6; ++i) files.push_back(write("f" + std::to_string(i) + ".bin", pattern_bytes(CHUNK + i, i)));
    RunSettings settings;
    settings.chunk_size_override = CHUNK;
    settings.upload = {{"concurrentUploads", true}, {"maxConcurrentUploads", 3}};
    make_engine(settings);
    drive_.fault_nth(CHUNK_PUT, 3, DriveFault::backend_error());
    run_job();

    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 6 file(s), all verified with Google Drive")));
    const auto trip = drive_files(drive_files(destination_).at("Trip/"));
    EXPECT_EQ(trip.size(), files.size());
    for (const auto& file : files) EXPECT_EQ(trip.at(file.filename().string()), md5_of(file));
}

// Three workers share one limit: together no faster than it in the clock's time, which is
// scaled by 20 only so that the sending itself takes a fraction of the limited time.
TEST_F(UploadRunTest, WorkersShareTheBandwidthLimit) {
    clock::set_time_scale(20);
    std::vector<fs::path> files;
    for (int i = 0; i < 3; ++i) files.push_back(write("f" + std::to_string(i) + ".bin", pattern_bytes(200'000, i)));
    RunSettings settings;
    settings.upload = {{"concurrentUploads", true}, {"maxConcurrentUploads", 3}};
    make_engine(settings);
    settings_->set_bandwidth({1, core::LimitDays::Always, 8, 18});  // 125000 bytes a second
    const double start = clock::now();
    run_job();
    const double took = clock::now() - start;

    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 3 file(s), all verified with Google Drive")));
    const auto trip = drive_files(drive_files(destination_).at("Trip/"));
    for (const auto& file : files) EXPECT_EQ(trip.at(file.filename().string()), md5_of(file));
    EXPECT_GE(took, (600'000 - core::LIMIT_MIN_BURST) / 125'000);
    bool shown = false;
    for (const auto& event : page_.named("onTransferProgress"))
        shown = shown || event.arguments[1].value("bandwidthLimit", "") == "Limited to 1 Mbps";
    EXPECT_TRUE(shown);
}

TEST_F(UploadRunTest, MismatchedCopyIsReplacedAndVerifiedFilesGoToTheTrash) {
    const fs::path file = write("a.bin", pattern_bytes(2 * CHUNK, 4));
    // Taken before the job, because autoDelete removes the local file once it is verified.
    const std::string expected = md5_of(file);
    RunSettings settings;
    settings.chunk_size_override = CHUNK;
    settings.upload = {{"autoDelete", true}};
    make_engine(settings);
    // The second PUT carries the last chunk, after which the finished file's checksum is known.
    // The mismatch therefore shows only when all the bytes are sent, and the file has to start
    // again from its first chunk.
    drive_.fault_nth(CHUNK_PUT, 2, DriveFault::checksum_mismatch());
    run_job();

    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 1 file(s), all verified with Google Drive")));
    const auto trip = drive_files(drive_files(destination_).at("Trip/"));
    EXPECT_EQ(trip.size(), 1u) << "the mismatched copy must be gone from Drive";
    EXPECT_EQ(trip.at("a.bin"), expected);
    EXPECT_TRUE(logged("a.bin didn't match the copy on Google Drive - sending it again"));
    // Two uploads but one move: the mismatched attempt must not send the local file to the trash.
    ASSERT_EQ(trash_.moved.size(), 1u);
    EXPECT_EQ(trash_.moved[0].filename(), file.filename());
    EXPECT_TRUE(logged("Moved to recycle bin: a.bin"));
}

TEST_F(UploadRunTest, StorageFullStopsTheJob) {
    write("a.bin", pattern_bytes(1000, 5));
    write("b.bin", pattern_bytes(1000, 6));
    make_engine({});
    drive_.fault_every(SESSION_POST, DriveFault::storage_quota_exceeded());
    run_job();

    const auto stopped = page_.named("onTransferStopped");
    ASSERT_EQ(stopped.size(), 1u);
    const std::string title = stopped[0].arguments[1];
    EXPECT_EQ(completion(), std::make_pair(false, title + " - stopped after 0 file(s)"));
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_[0].status, "failed");
    // The stopped job's report names the file Drive refused, with the reason.
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].status, "failed");
    ASSERT_EQ(reports_[0].rows.size(), 1u);
    EXPECT_EQ(reports_[0].rows[0].outcome, core::FileOutcome::failed);
    EXPECT_EQ(reports_[0].rows[0].drive_path, "Trip/a.bin");
    EXPECT_EQ(reports_[0].rows[0].reason.rfind(title + ": ", 0), 0u) << reports_[0].rows[0].reason;
}

TEST_F(UploadRunTest, FilesThatKeepFailingAreCountedAfterThreeAttempts) {
    write("ok.bin", pattern_bytes(1000, 7));
    // Faults count requests, not files. Each file fits in one PUT, so ok.bin has to take the first
    // and this one the second to fourth, one for each attempt. The test depends on ok.bin being
    // sent first.
    write("zz-bad.bin", pattern_bytes(1000, 8));
    make_engine({});
    // Every attempt at the second file is refused with a status that is not retried.
    drive_.fault_nth(CHUNK_PUT, 2, DriveFault::error(400, "badRequest", "Bad Request"));
    drive_.fault_nth(CHUNK_PUT, 3, DriveFault::error(400, "badRequest", "Bad Request"));
    drive_.fault_nth(CHUNK_PUT, 4, DriveFault::error(400, "badRequest", "Bad Request"));
    run_job();

    // One verified file is enough for the job to end as a success, with the failed one counted in
    // the message and the record.
    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 1 file(s), all verified with Google Drive, "
                                                             "1 failed after 3 attempt(s) each")));
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_[0].status, "completed");
    EXPECT_EQ(history_[0].failed, 1);
    EXPECT_TRUE(logged("Failed: zz-bad.bin - could not upload after retries"));
}

// The verification report names every file with both MD5s and how it ended, and the
// history record names the report.
TEST_F(UploadRunTest, TheReportHasALineForEveryVerifiedSkippedAndFailedFile) {
    const fs::path ok = write("photos/ok.bin", pattern_bytes(1000, 7));
    const fs::path dup = write("dup.bin", pattern_bytes(700, 3));
    const fs::path bad = write("zz-bad.bin", pattern_bytes(1000, 8));
    const std::string trip = drive_.add_folder("Trip", destination_);
    drive_.add_file("dup.bin", trip, pattern_bytes(700, 3));
    make_engine({});
    // The sorted plan sends photos/ok.bin, then zz-bad.bin, whose every attempt is refused.
    drive_.fault_nth(CHUNK_PUT, 2, DriveFault::error(400, "badRequest", "Bad Request"));
    drive_.fault_nth(CHUNK_PUT, 3, DriveFault::error(400, "badRequest", "Bad Request"));
    drive_.fault_nth(CHUNK_PUT, 4, DriveFault::error(400, "badRequest", "Bad Request"));
    run_job(true);

    ASSERT_EQ(reports_.size(), 1u);
    const core::JobReport& report = reports_[0];
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_[0].report_id, report.report_id);
    EXPECT_TRUE(core::valid_report_id(report.report_id)) << report.report_id;
    EXPECT_EQ(report.direction, "upload");
    EXPECT_EQ(report.status, "completed");
    std::map<std::string, core::ReportRow> rows;
    for (const auto& row : report.rows) rows[fs::path(row.local_path).filename().string()] = row;
    ASSERT_EQ(rows.size(), 3u);

    const core::ReportRow& sent = rows.at("ok.bin");
    EXPECT_EQ(sent.outcome, core::FileOutcome::verified);
    EXPECT_EQ(path_from_text(sent.local_path), ok);  // as paths: the separators differ on Windows
    EXPECT_EQ(sent.drive_path, "Trip/photos/ok.bin");
    EXPECT_EQ(sent.size, 1000);
    EXPECT_EQ(sent.local_md5, md5_of(ok));
    EXPECT_EQ(sent.drive_md5, md5_of(ok));
    EXPECT_FALSE(sent.drive_id.empty());

    const core::ReportRow& skipped = rows.at("dup.bin");
    EXPECT_EQ(skipped.outcome, core::FileOutcome::skipped);
    EXPECT_EQ(skipped.drive_path, "Trip/dup.bin");
    EXPECT_EQ(skipped.local_md5, md5_of(dup));
    EXPECT_EQ(skipped.drive_md5, md5_of(dup));
    EXPECT_NE(skipped.reason.find("already on Google Drive"), std::string::npos);
    EXPECT_EQ(skipped.drive_id, "") << "a skipped duplicate's own id is not listed";

    const core::ReportRow& failed = rows.at("zz-bad.bin");
    EXPECT_EQ(failed.outcome, core::FileOutcome::failed);
    EXPECT_EQ(failed.reason, "could not upload after retries");
    EXPECT_EQ(failed.size, 1000);
    EXPECT_FALSE(failed.drive_md5);
    EXPECT_TRUE(failed.drive_id.empty());
}

TEST_F(UploadRunTest, RefusedTokenIsRenewedOnceAndTheRequestSentAgain) {
    write("a.bin", pattern_bytes(1000, 9));
    make_engine({});
    drive_.fault_nth(SESSION_POST, 1, DriveFault::invalid_credentials());
    run_job();
    EXPECT_EQ(completion().first, true);
    // A higher count would mean that the repeated request was refused as well, or that one refusal
    // led to several renewals.
    EXPECT_EQ(renewals_, 1);
}

TEST_F(UploadRunTest, TokenRefusedDuringAChunkIsRenewedAndTheChunkResumed) {
    const fs::path file = write("a.bin", pattern_bytes(2 * CHUNK, 15));
    RunSettings settings;
    settings.chunk_size_override = CHUNK;
    make_engine(settings);
    // The first chunk is already stored when the second PUT is refused, so the upload has to go on
    // from the middle of the file.
    drive_.fault_nth(CHUNK_PUT, 2, DriveFault::invalid_credentials());
    run_job();
    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 1 file(s), all verified with Google Drive")));
    EXPECT_EQ(renewals_, 1);
    EXPECT_EQ(drive_files(drive_files(destination_).at("Trip/")).at("a.bin"), md5_of(file));
}

TEST_F(UploadRunTest, SavedSessionIsTakenUpWhereGoogleStopped) {
    const fs::path file = write("movie.bin", pattern_bytes(3 * CHUNK, 10));
    RunSettings settings;
    settings.chunk_size_override = CHUNK;
    settings.upload = {{"createFolderOnDrive", false}};
    make_engine(settings);
    interrupted_session(file, CHUNK);
    const std::size_t before = upload_puts();
    run_job();

    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 1 file(s), all verified with Google Drive")));
    EXPECT_EQ(upload_puts() - before, 3u) << "one status check and the two chunks Google did not have";
    EXPECT_EQ(drive_files(destination_).at("movie.bin"), md5_of(file));
    // The files went straight into the Drive folder, and the report's Drive path says so.
    ASSERT_EQ(reports_.size(), 1u);
    ASSERT_EQ(reports_[0].rows.size(), 1u);
    EXPECT_EQ(reports_[0].rows[0].drive_path, "movie.bin");
    EXPECT_EQ(reports_[0].rows[0].local_md5, md5_of(file)) << "the resumed bytes count in the MD5 computed here";
    EXPECT_TRUE(logged("Resuming movie.bin from "));
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_[0].size, 3 * CHUNK) << "credited bytes count as sent for the record";
}

// Google may still hold the bytes of a session whenever it is not known to be gone: a
// passing trouble on its status check, or chunks that kept failing until the attempt gave
// up, leave the session to the next attempt, which goes on where Google stopped.
TEST_F(UploadRunTest, ASessionGoogleMayStillHoldIsKeptForTheNextAttempt) {
    struct Case {
        const char* name;
        std::function<std::optional<DriveFault>(int put)> fault;  // by PUT number, from 1
    };
    const std::vector<Case> cases = {
        {"503 to the status check", [](int put) -> std::optional<DriveFault> {
             if (put == 1) return DriveFault::backend_error();
             return std::nullopt;
         }},
        {"429 to the status check", [](int put) -> std::optional<DriveFault> {
             if (put == 1) return DriveFault::rate_limited(1);
             return std::nullopt;
         }},
        {"chunk retries run out", [](int put) -> std::optional<DriveFault> {
             // The status check passes, then the chunk and its six checks fail.
             if (put >= 2 && put <= 2 + CHUNK_MAX_RETRIES) return DriveFault::backend_error();
             return std::nullopt;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destination_ = drive_.add_folder(c.name);
        page_.clear();
        const fs::path file = write("movie.bin", pattern_bytes(3 * CHUNK, 21));
        RunSettings settings;
        settings.chunk_size_override = CHUNK;
        settings.upload = {{"createFolderOnDrive", false}, {"skipDuplicateFiles", false}};
        make_engine(settings);
        interrupted_session(file, CHUNK);
        std::atomic<int> puts{0};
        drive_.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
            if (request.method != "PUT" || request.path != "/upload/drive/v3/files") return std::nullopt;
            return c.fault(++puts);
        });
        const std::size_t sessions_before = session_posts();
        run_job();
        drive_.set_fault_hook(nullptr);

        EXPECT_EQ(completion().first, true) << completion().second;
        EXPECT_EQ(session_posts(), sessions_before) << "no second session for the file";
        EXPECT_EQ(drive_files(destination_).at("movie.bin"), md5_of(file));
    }
}

// A file another program writes to while it uploads: Drive's copy matches the bytes that
// were sent, but it is not the file. It is sent again, and never deleted on a guess.
TEST_F(UploadRunTest, AFileThatChangesWhileItUploadsIsNeverTakenForVerified) {
    struct Case {
        const char* name;
        int appends;  // chunk PUTs during which the file grows; -1: every one
        bool success;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"grows once", 1, true, "Uploaded 1 file(s), all verified with Google Drive"},
        {"keeps growing", -1, false, "Uploaded 0 file(s), 1 failed after 3 attempt(s) each"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destination_ = drive_.add_folder(c.name);
        page_.clear();
        const fs::path file = write(std::string(c.name) + ".log", pattern_bytes(2 * CHUNK, 22));
        RunSettings settings;
        settings.chunk_size_override = CHUNK;
        settings.upload = {{"createFolderOnDrive", false}, {"skipDuplicateFiles", false}, {"autoDelete", true}};
        make_engine(settings);
        std::atomic<int> left{c.appends};
        drive_.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
            if (request.method == "PUT" && request.path == "/upload/drive/v3/files" && left != 0) {
                std::ofstream(file, std::ios::binary | std::ios::app) << "one more line\n";
                if (left > 0) --left;
            }
            return std::nullopt;
        });
        run_job();
        drive_.set_fault_hook(nullptr);

        EXPECT_EQ(completion(), std::make_pair(c.success, c.message));
        EXPECT_TRUE(logged(std::string(c.name) + ".log changed while it was uploading"));
        const auto files = drive_files(destination_);
        if (c.success) {
            EXPECT_EQ(files.size(), 1u);
            EXPECT_TRUE(trash_.moved.size() == 1 && trash_.moved[0] == file) << "the whole file is on Drive";
        } else {
            EXPECT_TRUE(files.empty()) << "no copy of a file that never stood still";
            EXPECT_TRUE(fs::exists(file));
        }
        trash_.moved.clear();
    }
}

// Ten minutes without Drive in the middle of a folder, in the ways it shows: no answer at
// all, nothing but 503 from every request, or an expired token that cannot be renewed. The
// whole job waits once, the page is told once each way, and every file arrives verified in
// its first session.
TEST_F(UploadRunTest, AnOutageIsWaitedOutByTheWholeJobAndNoFileStartsAgain) {
    const fs::path big = write("big.bin", pattern_bytes(4 * CHUNK + 99, 31));
    for (int i = 0; i < 6; ++i) write("small-" + std::to_string(i) + ".txt", pattern_bytes(3'000 + i, 32 + i));
    for (const fakes::OutageKind& c : fakes::outage_kinds()) {
        SCOPED_TRACE(c.label);
        destination_ = drive_.add_folder(c.label);
        page_.clear();
        RunSettings settings;
        settings.chunk_size_override = CHUNK;
        settings.upload = {{"createFolderOnDrive", false}, {"concurrentUploads", true}, {"maxConcurrentUploads", 4}};
        make_engine(settings);
        std::mutex lock;
        double outage_until = 0;
        int puts = 0;
        drive_.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
            std::lock_guard guard(lock);
            if (request.method == "PUT" && ++puts == 3 && c.answer) outage_until = clock::now() + 600;
            if (clock::now() < outage_until) return c.answer;
            return std::nullopt;
        });
        if (c.token_unreachable)
            token_unreachable_ = [&] {
                // The first renewal once the bytes flow finds the network gone.
                std::lock_guard guard(lock);
                if (puts > 0 && outage_until == 0) outage_until = clock::now() + 600;
                return clock::now() < outage_until;
            };
        run_job();
        drive_.set_fault_hook(nullptr);
        token_unreachable_ = nullptr;

        EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 7 file(s), all verified with Google Drive")));
        EXPECT_EQ(drive_files(destination_).at("big.bin"), md5_of(big));
        std::size_t big_sessions = 0;
        for (const auto& request : drive_.requests())
            if (request.method == "POST" && request.path == "/upload/drive/v3/files" &&
                request.body.find(destination_) != std::string::npos && request.body.find("big.bin") != std::string::npos)
                ++big_sessions;
        EXPECT_EQ(big_sessions, 1u) << "the big file keeps its first session";
        EXPECT_EQ(page_.named("onNetworkResumed").size(), 1u);
        ASSERT_FALSE(page_.named("onNetworkWait").empty());
        EXPECT_EQ(page_.named("onNetworkWait").front().arguments, Json::array({"upload", 2}));
        for (const auto& line : page_log()) EXPECT_FALSE(line.starts_with("Failed: ")) << line;
    }
}

// With a patience set, a network that stays gone stops the job with a true account; the
// big file's session stays in the journal, so the next start goes on where Google holds it.
TEST_F(UploadRunTest, ANetworkGoneLongerThanThePatienceStopsTheJobAndKeepsTheSession) {
    const fs::path big = write("big.bin", pattern_bytes(4 * CHUNK + 99, 51));
    RunSettings settings;
    settings.chunk_size_override = CHUNK;
    settings.upload = {{"createFolderOnDrive", false}};
    settings.network_patience = 900;
    make_engine(settings);
    std::atomic<int> puts = 0;
    drive_.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
        if (request.method == "PUT") ++puts;
        if (puts >= 3) return DriveFault::broken_response(0);
        return std::nullopt;
    });
    run_job();

    const auto stopped = page_.named("onTransferStopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped.front().arguments,
              Json::array({"upload", "No connection to Google Drive",
                           "Waited 15.0 minutes for the network. Every file keeps what it has: start the upload again "
                           "to go on."}));
    EXPECT_EQ(completion().first, false);
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_.front().status, "failed");
    const std::string key =
        session_key(big.string(), static_cast<std::int64_t>(fs::file_size(big)), destination_, "big.bin");
    EXPECT_TRUE(SessionJournal(data_.path()).journal_get(key).has_value()) << "the session is kept";

    drive_.set_fault_hook(nullptr);
    page_.clear();
    const std::size_t posts_before = session_posts();
    make_engine(settings);
    run_job();
    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 1 file(s), all verified with Google Drive")));
    EXPECT_EQ(drive_files(destination_).at("big.bin"), md5_of(big));
    EXPECT_EQ(session_posts(), posts_before) << "no second session";
}

// One passing trouble among the folder lookups, creations and listings of the planning
// ends nothing: the step is made again, and no folder is made twice.
TEST_F(UploadRunTest, APassingTroubleWhilePlanningIsTriedAgain) {
    struct Case {
        const char* name;
        fakes::RequestMatch match;
        DriveFault fault;
    };
    const std::vector<Case> cases = {
        {"503 to a folder lookup", {"GET", "/drive/v3/files", ""}, DriveFault::backend_error()},
        {"connection cut in a folder lookup", {"GET", "/drive/v3/files", ""}, DriveFault::broken_response(0)},
        {"503 to a folder creation", {"POST", "/drive/v3/files", ""}, DriveFault::backend_error()},
    };
    write("photos/a.jpg", pattern_bytes(2'000, 41));
    write("notes.txt", pattern_bytes(1'000, 42));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destination_ = drive_.add_folder(c.name);
        page_.clear();
        make_engine({});
        drive_.fault_nth(c.match, 1, c.fault);
        run_job();
        EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 2 file(s), all verified with Google Drive")));
        const auto top = drive_files(destination_);
        EXPECT_EQ(top.size(), 1u) << "one folder for the job";
        const auto inside = drive_files(top.at("Trip/"));
        EXPECT_EQ(inside.size(), 2u) << "the file and one photos folder";
        EXPECT_TRUE(inside.contains("photos/"));
    }
}

// One file at a time, the next file's session is opened while the current file's bytes
// are on their way, so a small file costs one round trip; every file still gets exactly
// one session, and an opening ahead that fails costs the file nothing.
TEST_F(UploadRunTest, TheNextSessionOpensWhileTheBytesAreOnTheirWay) {
    for (int i = 0; i < 5; ++i) write("f" + std::to_string(i) + ".txt", pattern_bytes(2'000 + i, 70 + i));
    RunSettings settings;
    settings.upload = {{"createFolderOnDrive", false}};
    make_engine(settings);
    std::mutex lock;
    int answered = 0;                        // PUTs answered so far; the files go in order
    std::set<int> opened_before_answer;      // files whose session was asked for before the
                                             // previous file's bytes were answered
    int posts = 0;
    drive_.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
        if (request.path != "/upload/drive/v3/files") return std::nullopt;
        if (request.method == "POST") {
            std::lock_guard guard(lock);
            const int file = Json::parse(request.body).value("name", "f9.txt")[1] - '0';
            if (answered < file) opened_before_answer.insert(file);
            // The third opening fails: its file opens its own session when its turn comes.
            if (++posts == 3) return DriveFault::backend_error();
            return std::nullopt;
        }
        // Bytes on a slow line: the answer waits a little for a session request to come in
        // meanwhile (after the last file none does).
        int posts_before = 0;
        {
            std::lock_guard guard(lock);
            posts_before = posts;
        }
        for (int waited = 0; waited < 100; ++waited) {
            {
                std::lock_guard guard(lock);
                if (posts > posts_before) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard guard(lock);
        ++answered;
        return std::nullopt;
    });
    run_job();
    drive_.set_fault_hook(nullptr);

    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 5 file(s), all verified with Google Drive")));
    EXPECT_EQ(drive_files(destination_).size(), 5u);
    EXPECT_EQ(session_posts(), 6u) << "five sessions and the one that failed";
    EXPECT_EQ(opened_before_answer, (std::set<int>{1, 2, 3, 4})) << "every file after the first opened ahead";
    for (const auto& line : page_log()) EXPECT_FALSE(line.starts_with("Failed")) << line;
    EXPECT_TRUE(nlohmann::json::parse(carrowen::testing::read_file(data_.path() / SESSION_JOURNAL)).empty())
        << "no session left in the journal";
}

// A folder of many small files sent one at a time suggests several at a time; the person
// accepts mid-job and from the next file on several go at once, without the suggestion.
TEST_F(UploadRunTest, ManySmallFilesSuggestSeveralAtATimeAndTheJobIsWidened) {
    for (int i = 0; i < 210; ++i) write("f" + std::to_string(i) + ".txt", pattern_bytes(200 + i, i));
    RunSettings settings;
    settings.upload = {{"createFolderOnDrive", false}};
    make_engine(settings);
    std::mutex lock;
    int in_flight = 0, most_in_flight = 0, puts = 0;
    drive_.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
        if (request.method != "PUT") return std::nullopt;
        {
            std::lock_guard guard(lock);
            most_in_flight = std::max(most_in_flight, ++in_flight);
            if (++puts == 5) {
                EXPECT_TRUE(engine_->widen(4));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard guard(lock);
        --in_flight;
        return std::nullopt;
    });
    run_job();
    drive_.set_fault_hook(nullptr);

    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 210 file(s), all verified with Google Drive")));
    EXPECT_GT(most_in_flight, 1) << "several at a time once widened";
    bool suggested = false, suggested_after = false, widened_seen = false;
    for (const auto& event : page_.named("onTransferProgress")) {
        const Json& data = event.arguments[1];
        if (data.contains("suggestedWorkers")) {
            EXPECT_EQ(data["suggestedWorkers"], 4);
            suggested = true;
            if (widened_seen) suggested_after = true;
        } else if (suggested) {
            widened_seen = true;
        }
    }
    EXPECT_TRUE(suggested);
    EXPECT_FALSE(suggested_after) << "no suggestion once widened";
    EXPECT_FALSE(engine_->widen(4)) << "no job to widen any more";
}

// A cancel while the next file's session is open ahead leaves nothing of it: no entry in
// the journal for a file that never sent a byte, and the next job sends it on one session.
TEST_F(UploadRunTest, ACancelDropsTheSessionOpenedAhead) {
    const fs::path first = write("a.txt", pattern_bytes(3'000, 81));
    const fs::path second = write("b.txt", pattern_bytes(3'001, 82));
    RunSettings settings;
    settings.upload = {{"createFolderOnDrive", false}};
    make_engine(settings);
    std::atomic<int> posts = 0;
    drive_.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
        if (request.path != "/upload/drive/v3/files") return std::nullopt;
        // The person cancels once the second file's session is open, while the first
        // file's bytes are still on their way.
        if (request.method == "POST") {
            ++posts;
            return std::nullopt;
        }
        for (int waited = 0; posts < 2 && waited < 400; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine_->cancel();
        return DriveFault::broken_request(0);
    });
    run_job();
    drive_.set_fault_hook(nullptr);
    EXPECT_FALSE(SessionJournal(data_.path())
                     .journal_get(session_key(second.string(), 3'001, destination_, "b.txt"))
                     .has_value());

    page_.clear();
    make_engine(settings);
    run_job();
    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 2 file(s), all verified with Google Drive")));
    const auto on_drive = drive_files(destination_);
    EXPECT_EQ(on_drive.size(), 2u);
    EXPECT_EQ(on_drive.at("a.txt"), md5_of(first));
    EXPECT_EQ(on_drive.at("b.txt"), md5_of(second));
}

// A chunk whose connection the other end gave up on while the person had paused: after
// Resume the file goes on where Google holds it, with no "Connection problem" line and no
// retry spent, since nothing went wrong.
TEST_F(UploadRunTest, AChunkBrokenOffDuringAPauseIsNoConnectionProblem) {
    const fs::path file = write("movie.bin", pattern_bytes(3 * CHUNK + 5, 61));
    RunSettings settings;
    settings.chunk_size_override = CHUNK;
    settings.upload = {{"createFolderOnDrive", false}};
    make_engine(settings);
    std::atomic<int> puts = 0;
    std::thread resumer;
    drive_.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
        if (request.method != "PUT" || ++puts != 2) return std::nullopt;
        // The person pauses as the second chunk goes out, and resumes a little later; the
        // connection is dropped meanwhile.
        EXPECT_TRUE(engine_->pause());
        resumer = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            engine_->resume();
        });
        return DriveFault::broken_request(CHUNK / 2);
    });
    run_job();
    resumer.join();
    drive_.set_fault_hook(nullptr);

    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 1 file(s), all verified with Google Drive")));
    EXPECT_EQ(drive_files(destination_).at("movie.bin"), md5_of(file));
    for (const auto& line : page_log()) EXPECT_FALSE(line.starts_with("Connection problem")) << line;
    EXPECT_EQ(session_posts(), 1u);
}

// A saved session that cannot be used any more: Google forgot it (404), or its address
// leads nowhere while Drive's API answers (refused: the server moved; reset: every status
// check cut). The file starts again on a new session and arrives whole, instead of failing
// on the old address for ever; the journal then holds the new session.
TEST_F(UploadRunTest, ASavedSessionThatCannotBeUsedStartsTheFileAgain) {
    enum class Gone { Expired, Refused, Reset };
    const struct Case {
        const char* label;
        Gone gone;
    } cases[] = {{"expired", Gone::Expired}, {"address refused", Gone::Refused}, {"address reset", Gone::Reset}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        destination_ = drive_.add_folder(c.label);
        page_.clear();
        const fs::path file = write("movie.bin", pattern_bytes(2 * CHUNK + 7, 11));
        RunSettings settings;
        settings.chunk_size_override = CHUNK;
        settings.upload = {{"createFolderOnDrive", false}};
        make_engine(settings);
        const std::string url = interrupted_session(file, CHUNK);
        const std::string key = session_key(file.string(), 2 * CHUNK + 7, destination_, "movie.bin");
        const std::string old_id = url.substr(url.find("upload_id=") + 10);
        if (c.gone == Gone::Expired) drive_.expire_upload_sessions();
        if (c.gone == Gone::Refused) {
            FakeDrive moved_away;  // a port that nothing listens on once it stopped
            moved_away.start();
            const std::string dead_root = moved_away.base_url();
            moved_away.stop();
            SessionJournal(data_.path()).journal_put(key, dead_root + url.substr(drive_.base_url().size()));
        }
        if (c.gone == Gone::Reset)
            drive_.set_fault_hook([old_id](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
                if (request.value("upload_id") == old_id) return DriveFault::broken_request(0);
                return std::nullopt;
            });
        run_job();
        drive_.set_fault_hook(nullptr);

        EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 1 file(s), all verified with Google Drive")));
        const auto on_drive = drive_files(destination_);
        EXPECT_EQ(on_drive.contains("movie.bin") ? on_drive.at("movie.bin") : "<none>", md5_of(file));
        EXPECT_FALSE(logged("Resuming movie.bin"));
        EXPECT_FALSE(SessionJournal(data_.path()).journal_get(key).has_value()) << "the finished file leaves no entry";
    }
}

TEST_F(UploadRunTest, ChunksGoogleOnlyPartlyKeptAreResentWithoutSpoilingTheChecksum) {
    const fs::path file = write("a.bin", pattern_bytes(3 * CHUNK, 12));
    RunSettings settings;
    settings.chunk_size_override = CHUNK;
    make_engine(settings);
    // Google keeps only the first half of the second chunk: the rest is sent again, and
    // the bytes sent twice are hashed once.
    drive_.fault_nth(CHUNK_PUT, 2, DriveFault::short_store(CHUNK / 2));
    drive_.fault_nth(CHUNK_PUT, 4, DriveFault::broken_request(CHUNK / 4));
    run_job();

    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 1 file(s), all verified with Google Drive")));
    // The message shows that the engine's own running hash agreed with Drive. This compares
    // Drive's checksum with a fresh hash of the local file.
    EXPECT_EQ(drive_files(drive_files(destination_).at("Trip/")).at("a.bin"), md5_of(file));
}

TEST_F(UploadRunTest, ChunkThatKeepsFailingEndsTheAttemptAfterSixRetries) {
    write("a.bin", pattern_bytes(1000, 13));
    make_engine({});
    // Every chunk and every status check fails: the seventh failure in a row gives up the
    // attempt without another wait, and three attempts fail the file.
    drive_.fault_every(CHUNK_PUT, DriveFault::backend_error());
    run_job();

    // With no file uploaded the job counts as failed, unlike a job where at least one file got
    // through.
    EXPECT_EQ(completion(), std::make_pair(false, std::string("Uploaded 0 file(s), 1 failed after 3 attempt(s) each")));
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_[0].status, "failed");
    std::size_t problems = 0;
    for (const auto& line : page_log())
        if (line.starts_with("Connection problem on a.bin (HTTP 503), resuming in ")) ++problems;
    // Six announced waits in each of three attempts make 18 lines. The seventh failure ends the
    // attempt without a wait, so it adds no line.
    EXPECT_EQ(problems, 3u * CHUNK_MAX_RETRIES);
}

TEST_F(UploadRunTest, CancelKeepsTheSessionAndTheNextJobResumesIt) {
    const fs::path file = write("a.bin", pattern_bytes(4 * CHUNK, 14));
    RunSettings settings;
    settings.chunk_size_override = CHUNK;
    settings.upload = {{"createFolderOnDrive", false}};
    make_engine(settings);
    // The user cancels while the second chunk is on its way.
    drive_.set_fault_hook([this](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
        const auto range = request.header("Content-Range");
        if (request.method == "PUT" && range && range->starts_with("bytes " + std::to_string(CHUNK) + "-"))
            engine_->cancel();
        // The request itself gets no fault, so the cancel is the sole reason the job ends.
        return std::nullopt;
    });
    run_job();
    // The next job may send the same range again, and the hook would cancel that one too.
    drive_.set_fault_hook(nullptr);

    EXPECT_EQ(completion(), std::make_pair(false, std::string("Upload cancelled")));
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_[0].status, "cancelled");
    // Drive shows a file only when its session is complete, so the part already sent must not
    // appear in the folder.
    EXPECT_FALSE(drive_files(destination_).contains("a.bin"));
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    EXPECT_TRUE(SessionJournal(data_.path()).journal_get(session_key(file.string(), size, destination_, "a.bin")));

    // completion() expects exactly one final event, so those of the cancelled job have to go
    // before the second run.
    page_.clear();
    run_job();
    EXPECT_EQ(completion(), std::make_pair(true, std::string("Uploaded 1 file(s), all verified with Google Drive")));
    EXPECT_TRUE(logged("Resuming a.bin from "));
    EXPECT_EQ(drive_files(destination_).at("a.bin"), md5_of(file));
}

}  // namespace
}  // namespace carrowen::upload::run_testing
