// What an upload job must survive, case by case against the fake Drive's fault scripts:
// chunks broken or partly kept, limits met by several workers at once, refusals that end
// the job, copies that never match, cancels at every waiting point, and local files that
// vanish after the scan.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string_view>
#include <thread>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/thread_group.h"
#include "tests/support/log_capture.h"
#include "tests/upload_engine/upload_run_fixture.h"
#include "upload_engine/rate_limit_gate.h"
#include "upload_engine/rate_limit_wait.h"

namespace carrowen::upload::run_testing {
namespace {

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Cases print as their names in test listings.
template <class Case>
    requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const std::string VERIFIED_ONE = "Uploaded 1 file(s), all verified with Google Drive";

// Where each chunk sent (not the status checks) began, in order.
std::vector<std::int64_t> chunk_starts(const std::vector<fakes::RecordedRequest>& requests) {
    std::vector<std::int64_t> out;
    for (const auto& request : requests) {
        if (request.method != "PUT" || request.path != "/upload/drive/v3/files") continue;
        const auto range = request.header("Content-Range");
        if (!range || range->starts_with("bytes */")) continue;
        out.push_back(std::stoll(range->substr(6)));
    }
    return out;
}

class UploadFaultsTest : public UploadRunTest {
protected:
    RunSettings chunked(Json upload = Json::object()) {
        RunSettings settings;
        settings.chunk_size_override = CHUNK;
        settings.upload = std::move(upload);
        return settings;
    }

    std::map<std::string, std::string> trip_files() {
        return drive_files(drive_files(destination_).at("Trip/"));
    }

    std::vector<Json> file_events_with(const std::string& status) const {
        std::vector<Json> out;
        for (const auto& event : page_.named("onTransferProgress")) {
            const Json& data = event.arguments.back();
            if (!data.is_object() || !data.contains("fileEvents")) continue;
            for (const auto& item : data["fileEvents"])
                if (item["status"] == status) out.push_back(item);
        }
        return out;
    }

    bool journal_holds(const fs::path& file, const std::string& folder, const std::string& name) {
        const auto size = static_cast<std::int64_t>(fs::file_size(file));
        return SessionJournal(data_.path())
            .journal_get(session_key(file.string(), size, folder, name))
            .has_value();
    }
};

// A chunk goes wrong in one of the ways a connection or Google can fail it: the file goes
// on from the byte Google reports holding, never from where the sender had got to.
struct ChunkFaultCase {
    const char* name;
    int nth_put;  // counting chunks and status checks alike
    DriveFault fault;
    std::vector<std::int64_t> starts;  // every chunk sent, in order
    int then_nth_put = 0;              // a second fault, 0 for none
    DriveFault then_fault{};
};

class ChunkFaults : public UploadFaultsTest,
                    public ::testing::WithParamInterface<ChunkFaultCase> {};

TEST_P(ChunkFaults, FileGoesOnFromTheByteGoogleHoldsAndEndsVerified) {
    const ChunkFaultCase& c = GetParam();
    const fs::path file = write("a.bin", pattern_bytes(3 * CHUNK + 100, 21));
    make_engine(chunked());
    drive_.fault_nth(CHUNK_PUT, c.nth_put, c.fault);
    if (c.then_nth_put > 0) drive_.fault_nth(CHUNK_PUT, c.then_nth_put, c.then_fault);
    run_job();

    EXPECT_EQ(completion(), std::make_pair(true, VERIFIED_ONE));
    EXPECT_EQ(trip_files().at("a.bin"), md5_of(file));
    EXPECT_EQ(chunk_starts(drive_.requests()), c.starts);
}

INSTANTIATE_TEST_SUITE_P(
    UploadFaults, ChunkFaults,
    ::testing::Values(
        // The status check after the failure says Google holds the first chunk only.
        ChunkFaultCase{"BackendError",
                       2,
                       DriveFault::backend_error(),
                       {0, CHUNK, CHUNK, 2 * CHUNK, 3 * CHUNK}},
        ChunkFaultCase{"ConnectionBrokenMidChunk",
                       2,
                       DriveFault::broken_request(CHUNK / 3),
                       {0, CHUNK, CHUNK, 2 * CHUNK, 3 * CHUNK}},
        // The whole chunk arrived but its answer was lost: Google holds it, it is not sent again.
        ChunkFaultCase{
            "AnswerLost", 2, DriveFault::broken_response(0), {0, CHUNK, 2 * CHUNK, 3 * CHUNK}},
        // Half the second chunk kept; of the rest sent again Google keeps whole 256 KiB
        // units, and the file follows what it reports each time.
        // The status check after the lost answer fails too: the next one is asked before
        // anything is sent again.
        ChunkFaultCase{"AnswerLostAndStatusCheckFailed", 2, DriveFault::broken_request(CHUNK),
                       {0, CHUNK, 2 * CHUNK, 3 * CHUNK}, 3, DriveFault::backend_error()},
        ChunkFaultCase{"StoredLessThanSent",
                       2,
                       DriveFault::short_store(CHUNK / 2),
                       {0, CHUNK, CHUNK + CHUNK / 2, 2 * CHUNK, 3 * CHUNK}},
        // A 308 without Range: Google holds nothing, the file starts from its first byte.
        ChunkFaultCase{
            "NoRangeInThe308", 1, DriveFault::short_store(0), {0, 0, CHUNK, 2 * CHUNK, 3 * CHUNK}},
        // A limit: the file waits, then its saved session tells where to go on.
        ChunkFaultCase{
            "RateLimited", 2, DriveFault::rate_limited(), {0, CHUNK, CHUNK, 2 * CHUNK, 3 * CHUNK}}),
    case_name<ChunkFaultCase>);

// Limits met by two workers at the same moment: each waiting worker shows the notice, the
// wait is one shared deadline, and every file still arrives.
//
// The workers' first chunks reach Drive in no promised order, and one worker may be back
// from its wait before the other's first chunk arrives: a count of limited requests would
// then spend itself on the first worker's status check. So each session's first chunk is
// limited, once, and neither answer leaves before both chunks have arrived.
class FirstChunksLimitedTogether {
public:
    FirstChunksLimitedTogether(DriveFault fault, std::size_t sessions) : fault_(std::move(fault)), sessions_(sessions) {}

    std::optional<DriveFault> operator()(const fakes::RecordedRequest& request) {
        const auto range = request.header("Content-Range");
        if (request.method != "PUT" || !range || !range->starts_with("bytes 0-")) return std::nullopt;
        std::unique_lock guard(lock_);
        // The same chunk sent again after the wait goes through.
        if (!limited_.insert(request.value("upload_id")).second) return std::nullopt;
        arrived_.notify_all();
        // Bounded, so a worker that never sends leaves the assertions to tell.
        clock::wait_real(arrived_, guard, 10, {}, [this] { return limited_.size() >= sessions_; });
        return fault_;
    }

private:
    const DriveFault fault_;
    const std::size_t sessions_;
    std::mutex lock_;
    std::condition_variable_any arrived_;
    std::set<std::string> limited_;  // upload ids whose first chunk was limited
};

struct LimitCase {
    const char* name;
    DriveFault fault;
    bool daily;
};

class LimitFaults : public UploadFaultsTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitFaults, TwoWorkersLimitedAtOnceWaitForOneDeadline) {
    const LimitCase& c = GetParam();
    const fs::path a = write("a.bin", pattern_bytes(2 * CHUNK, 22));
    const fs::path b = write("b.bin", pattern_bytes(2 * CHUNK, 23));
    make_engine(chunked({{"concurrentUploads", true}, {"maxConcurrentUploads", 2}}));
    FirstChunksLimitedTogether limits(c.fault, 2);
    drive_.set_fault_hook([&limits](const fakes::RecordedRequest& request) { return limits(request); });
    run_job();
    drive_.set_fault_hook(nullptr);

    EXPECT_EQ(
        completion(),
        std::make_pair(true, std::string("Uploaded 2 file(s), all verified with Google Drive")));
    const auto files = trip_files();
    EXPECT_EQ(files.at("a.bin"), md5_of(a));
    EXPECT_EQ(files.at("b.bin"), md5_of(b));

    const auto notices = page_.named("onDriveUploadLimit");
    ASSERT_EQ(notices.size(), 2u);
    const std::string_view title = c.daily ? DAILY_LIMIT_TITLE : RATE_LIMIT_TITLE;
    for (const auto& notice : notices) EXPECT_EQ(notice.arguments[0].get<std::string>(), title);
    // The second worker joins the first one's deadline rather than starting its own.
    const auto first = notices[0].arguments[2].get<std::int64_t>();
    const auto second = notices[1].arguments[2].get<std::int64_t>();
    EXPECT_LE(second, first);
    if (c.daily) {
        EXPECT_GE(first, DAILY_LIMIT_MIN_WAIT_SEC - 1);
    }
    if (c.fault.retry_after) {
        EXPECT_GE(first, *c.fault.retry_after - 1);
    }
    EXPECT_GE(page_.named("onDriveUploadResumed").size(), 1u);
}

DriveFault daily_limit() {
    return DriveFault::error(403, "dailyLimitExceeded", "Daily Limit Exceeded", "usageLimits");
}

INSTANTIATE_TEST_SUITE_P(UploadFaults, LimitFaults,
                         ::testing::Values(LimitCase{"TooManyRequestsWithRetryAfter",
                                                     DriveFault::rate_limited(200), false},
                                           LimitCase{"TooManyRequestsWithoutRetryAfter",
                                                     DriveFault::rate_limited(), false},
                                           LimitCase{"UserRateLimit",
                                                     DriveFault::user_rate_limited(), false},
                                           LimitCase{"DailyUploadLimit", daily_limit(), true}),
                         case_name<LimitCase>);

// Refusals no retry can change end the job once, with their own title, however many
// workers meet them.
struct StopCase {
    const char* name;
    DriveFault fault;
    const char* title;
};

class StopFaults : public UploadFaultsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopFaults, JobStopsOnceWithTheRightTitle) {
    const StopCase& c = GetParam();
    for (int i = 0; i < 8; ++i)
        write("f" + std::to_string(i) + ".bin", pattern_bytes(1000 + i, 30 + i));
    make_engine(chunked({{"concurrentUploads", true}, {"maxConcurrentUploads", 4}}));
    drive_.fault_every(SESSION_POST, c.fault);
    run_job();

    const auto stopped = page_.named("onTransferStopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].arguments[1], c.title);
    EXPECT_EQ(completion(),
              std::make_pair(false, std::string(c.title) + " - stopped after 0 file(s)"));
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_[0].status, "failed");
    std::size_t stop_lines = 0;
    for (const auto& line : page_log())
        if (line == std::string(c.title) + ": upload stopped") ++stop_lines;
    EXPECT_EQ(stop_lines, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    UploadFaults, StopFaults,
    ::testing::Values(
        StopCase{"StorageFull", DriveFault::storage_quota_exceeded(), "Google Drive storage full"},
        StopCase{"ItemLimit",
                 DriveFault::error(403, "teamDriveFileLimitExceeded",
                                   "The file limit for this shared drive has been "
                                   "exceeded."),
                 "Shared drive item limit reached"},
        StopCase{"NoPermission",
                 DriveFault::error(403, "insufficientFilePermissions",
                                   "The user does not have sufficient permissions for this file."),
                 "No permission to this folder"},
        StopCase{"DestinationVanished", DriveFault::error(404, "notFound", "File not found: ."),
                 "Destination folder not found"}),
    case_name<StopCase>);

TEST_F(UploadFaultsTest, CopyThatNeverMatchesFailsTheFileAndIsNeverDeletedLocally) {
    const fs::path bad = write("a.bin", pattern_bytes(CHUNK, 40));
    const std::string good_md5 = md5_of(write("b.bin", pattern_bytes(1000, 41)));
    make_engine(chunked({{"autoDelete", true}}));
    // a.bin is sent first, three times, each copy spoiled.
    drive_.fault_every(CHUNK_PUT, DriveFault::checksum_mismatch(), 3);
    run_job();

    EXPECT_EQ(
        completion(),
        std::make_pair(true, std::string("Uploaded 1 file(s), all verified with Google Drive, "
                                         "1 failed after 3 attempt(s) each")));
    const auto files = trip_files();
    EXPECT_FALSE(files.contains("a.bin")) << "no mismatched copy may stay on Drive";
    EXPECT_EQ(files.at("b.bin"), good_md5);
    EXPECT_TRUE(fs::exists(bad)) << "a file never verified must stay on this computer";
    ASSERT_EQ(trash_.moved.size(), 1u);
    EXPECT_EQ(trash_.moved[0].filename(), "b.bin");
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_[0].failed, 1);
    EXPECT_EQ(history_[0].verified, 1);
}

// Names as users make them reach Drive byte for byte, while neither they nor the paths,
// the Drive ids or the session addresses reach the log file, wherever the folder lies.
TEST_F(UploadFaultsTest, NamesReachDriveIntactAndNeverTheLogFile) {
#ifdef _WIN32
    // A Windows name cannot hold '"' or '\\'.
    const std::vector<std::string> names = {
        "it's {quoted} & 100%.bin", "Caf\u00e9 \u00fcn\u00efc\u00f8d\u00e9.txt",
        "\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.dat", "party \U0001F389\U0001F600.bin"};
    const std::string folder = "O'Neil [Docs] \u00e5 \U0001F4C1";
#else
    const std::vector<std::string> names = {
        "it's \"quoted\".bin", "back\\slash.bin", "Caf\u00e9 \u00fcn\u00efc\u00f8d\u00e9.txt",
        "\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.dat", "party \U0001F389\U0001F600.bin"};
    const std::string folder = "O'Neil \"Docs\" \u00e5 \U0001F4C1";
#endif
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i)
        expected[names[i]] = md5_of(write(folder + "/" + names[i], pattern_bytes(CHUNK + 10 * i, 70 + int(i))));
    carrowen::testing::ScopedCapture log;
    make_engine(chunked());
    drive_.fault_nth(CHUNK_PUT, 2, DriveFault::broken_request(CHUNK / 2));  // a resume logs the session too
    run_job();

    EXPECT_EQ(completion().first, true);
    const std::string trip_id = drive_files(destination_).at("Trip/");
    const std::string folder_id = drive_files(trip_id).at(folder + "/");
    const auto files = drive_files(folder_id);
    EXPECT_EQ(files, expected);

    std::vector<std::string> secrets = {local_.path().string(), folder, destination_, trip_id, folder_id};
    for (const auto& name : names) secrets.push_back(name);
    for (const auto& request : drive_.requests()) {
        if (request.method != "PUT") continue;
        for (const auto& [key, value] : request.query)
            if (key == "upload_id") secrets.push_back(value);
    }
    const auto lines = log->lines();
    // The engine does write the names into its records: the log file must get them masked.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const auto& line) { return line.message.find(names[0]) != std::string::npos; }));
    for (const auto& line : lines)
        for (const auto& secret : secrets)
            EXPECT_EQ(line.entry.find(secret), std::string::npos) << secret << " in: " << line.entry;
}

// A cancel wherever the job may be waiting ends it promptly as "cancelled" and keeps the
// saved session of the file it was sending.
enum class CancelPoint { Sending, Paused, LimitWait, DuplicateNotice };

struct CancelCase {
    const char* name;
    CancelPoint point;
};

class CancelFaults : public UploadFaultsTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelFaults, CancelEndsTheJobAndKeepsWhatCanResume) {
    const CancelCase& c = GetParam();
    clock::set_time_scale(1);  // every wait below would last far longer than the test
    const fs::path file = write("a.bin", pattern_bytes(4 * CHUNK, 50));
    make_engine(chunked({{"createFolderOnDrive", false}, {"skipDuplicateFiles", true}}));
    const auto second_chunk = [](const fakes::RecordedRequest& request) {
        const auto range = request.header("Content-Range");
        return request.method == "PUT" && range &&
               range->starts_with("bytes " + std::to_string(CHUNK) + "-");
    };
    switch (c.point) {
        case CancelPoint::Sending:
            drive_.set_fault_hook(
                [&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
                    if (second_chunk(request)) engine_->cancel();
                    return std::nullopt;
                });
            break;
        case CancelPoint::Paused:
            drive_.set_fault_hook(
                [&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
                    if (second_chunk(request)) engine_->pause();
                    return std::nullopt;
                });
            break;
        case CancelPoint::LimitWait:
            drive_.fault_nth(CHUNK_PUT, 2, DriveFault::rate_limited(3600));
            page_.on_event = [&](std::string_view name) {
                if (name == "onDriveUploadLimit") engine_->cancel();
            };
            break;
        case CancelPoint::DuplicateNotice:
            drive_.add_file("a.bin", destination_, pattern_bytes(4 * CHUNK, 51));
            write("b.bin", pattern_bytes(2 * CHUNK, 52));
            drive_.add_file("b.bin", destination_, pattern_bytes(2 * CHUNK, 52));
            page_.on_event = [&](std::string_view name) {
                if (name == "onDuplicateFilesSkipped") engine_->cancel();
            };
            break;
    }
    ASSERT_EQ(engine_->start((local_.path() / "Trip").string(), destination_),
              Json({{"success", true}}));
    if (c.point == CancelPoint::Paused) {
        while (!engine_->is_paused()) std::this_thread::yield();
        engine_->cancel();
    }
    engine_->join();
    drive_.set_fault_hook(nullptr);
    page_.on_event = nullptr;

    EXPECT_EQ(completion(), std::make_pair(false, std::string("Upload cancelled")));
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_[0].status, "cancelled");
    if (c.point != CancelPoint::DuplicateNotice) {
        EXPECT_TRUE(journal_holds(file, destination_, "a.bin"))
            << "the session must stay for the next job";
        EXPECT_EQ(drive_files(destination_).count("a.bin"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    UploadFaults, CancelFaults,
    ::testing::Values(CancelCase{"WhileSending", CancelPoint::Sending},
                      CancelCase{"WhilePaused", CancelPoint::Paused},
                      CancelCase{"WhileWaitingOutALimit", CancelPoint::LimitWait},
                      CancelCase{"WhileTheDuplicateNoticeIsShown", CancelPoint::DuplicateNotice}),
    case_name<CancelCase>);

#if !defined(_WIN32)
// The program killed outright in the middle of a large file: the next job takes the saved
// session up at the byte Google holds, unless the file was touched since.
struct KillCase {
    const char* name;
    bool touched;
};

class KilledMidFile : public UploadFaultsTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledMidFile, NextJobResumesFromGooglesOffsetUnlessTheFileChanged) {
    const KillCase& c = GetParam();
    const fs::path file = write("big.bin", pattern_bytes(8 * CHUNK + 5, 80));
    const std::string expected = md5_of(file);
    const RunSettings settings = chunked({{"createFolderOnDrive", false}});

    // The job runs in a process of its own, killed with SIGKILL as its fourth chunk starts.
    // That chunk never arrives whole: its bytes may already sit in the socket when the kill
    // lands, and Google keeping them or not would be a race, not the behaviour under test.
    std::atomic<pid_t> child{0};
    std::atomic<int> chunks{0};
    drive_.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
        const auto range = request.header("Content-Range");
        if (request.method == "PUT" && range && !range->starts_with("bytes */") && ++chunks == 4 && child > 0) {
            ::kill(child, SIGKILL);
            DriveFault lost;
            lost.cut_request_after = 0;
            return lost;
        }
        return std::nullopt;
    });
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        make_engine(settings);
        engine_->start((local_.path() / "Trip").string(), destination_);
        engine_->join();
        ::_exit(3);  // not reached when the kill lands
    }
    child = pid;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    drive_.set_fault_hook(nullptr);
    ASSERT_FALSE(drive_files(destination_).contains("big.bin"));

    const auto sessions = drive_.upload_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    const auto held = static_cast<std::int64_t>(sessions[0].stored);
    ASSERT_EQ(held, 3 * CHUNK) << "three chunks were answered before the kill";

    if (c.touched) fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
    const std::size_t mark = drive_.requests().size();
    make_engine(settings);
    run_job();

    EXPECT_EQ(completion(), std::make_pair(true, VERIFIED_ONE));
    const auto files = drive_files(destination_);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files.at("big.bin"), expected);
    const auto requests = drive_.requests();
    const auto starts =
        chunk_starts(std::vector<fakes::RecordedRequest>(requests.begin() + static_cast<std::ptrdiff_t>(mark),
                                                         requests.end()));
    ASSERT_FALSE(starts.empty());
    if (c.touched) {
        EXPECT_EQ(starts.front(), 0);
        EXPECT_FALSE(logged("Resuming big.bin"));
    } else {
        // The job goes on from what Google holds (the chunks answered before the kill), not
        // from the start.
        EXPECT_EQ(starts.front(), held);
        std::int64_t sent = 0;
        for (std::size_t i = mark; i < requests.size(); ++i)
            if (requests[i].method == "PUT") sent += static_cast<std::int64_t>(requests[i].body_length);
        EXPECT_EQ(sent, static_cast<std::int64_t>(fs::file_size(file)) - held);
        EXPECT_TRUE(logged("Resuming big.bin from "));
    }
}

INSTANTIATE_TEST_SUITE_P(UploadFaults, KilledMidFile,
                         ::testing::Values(KillCase{"SameFile", false}, KillCase{"TouchedFile", true}),
                         case_name<KillCase>);
#endif

// Killed after Drive completed the file and before its session left the journal: the resumed
// job finds the file on Drive, skips it, and the stale session goes too.
TEST_F(UploadFaultsTest, ResumedJobDropsTheSessionOfAFileAlreadyOnDrive) {
    const fs::path file = write("big.bin", pattern_bytes(3 * CHUNK, 81));
    const RunSettings settings = chunked({{"createFolderOnDrive", false}});
    make_engine(settings);
    run_job();
    ASSERT_EQ(drive_files(destination_).size(), 1u);
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    SessionJournal(data_.path()).journal_put(session_key(file.string(), size, destination_, "big.bin"),
                                             drive_.base_url() + "/upload/drive/v3/files?upload_id=finished");

    make_engine(settings);
    ASSERT_EQ(engine_->start((local_.path() / "Trip").string(), destination_, true), Json({{"success", true}}));
    engine_->join();
    EXPECT_EQ(page_.named("onTransferComplete").back().arguments[2], "All 1 file(s) are already on Google Drive");
    EXPECT_EQ(drive_files(destination_).size(), 1u);
    EXPECT_FALSE(journal_holds(file, destination_, "big.bin"));
}

// A local file gone after the scan is a failed file the user is told about, not one the
// job quietly counts as processed.
struct VanishCase {
    const char* name;
    bool mid_file;  // gone between two chunks rather than before its turn
};

class VanishedFiles : public UploadFaultsTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(VanishedFiles, FileGoneAfterTheScanIsReportedFailedAndCounted) {
    const VanishCase& c = GetParam();
    const fs::path first = write("a.bin", pattern_bytes(3 * CHUNK, 60));
    const fs::path second = write("b.bin", pattern_bytes(3 * CHUNK, 61));
    const fs::path victim = c.mid_file ? first : second;
    make_engine(chunked());
    bool removed = false;
    std::error_code refused;
    drive_.set_fault_hook([&](const fakes::RecordedRequest& request) -> std::optional<DriveFault> {
        const auto range = request.header("Content-Range");
        // While a.bin's first chunk is on its way.
        if (!removed && request.method == "PUT" && range && range->starts_with("bytes 0-")) {
            removed = true;
            fs::remove(victim, refused);
        }
        return std::nullopt;
    });
    run_job();
    drive_.set_fault_hook(nullptr);
    // Windows lets no one remove a file the upload has open.
    if (refused && c.mid_file) GTEST_SKIP() << "this system keeps an open file from being removed: " << refused.message();
    ASSERT_FALSE(refused) << refused.message();

    const auto [success, message] = completion();
    EXPECT_TRUE(success);
    EXPECT_EQ(
        message,
        "Uploaded 1 file(s), all verified with Google Drive, 1 failed after 3 attempt(s) each");
    const auto failed = file_events_with("failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["name"], victim.filename().string());
    EXPECT_TRUE(logged("Failed: " + victim.filename().string()));
    ASSERT_EQ(history_.size(), 1u);
    EXPECT_EQ(history_[0].failed, 1);
    EXPECT_EQ(history_[0].files_count, 1);
    EXPECT_FALSE(journal_holds(c.mid_file ? second : first, drive_files(destination_).at("Trip/"),
                               (c.mid_file ? second : first).filename().string()));
}

INSTANTIATE_TEST_SUITE_P(UploadFaults, VanishedFiles,
                         ::testing::Values(VanishCase{"BeforeItsTurn", false},
                                           VanishCase{"BetweenTwoChunks", true}),
                         case_name<VanishCase>);

// The computer slept in the middle of a job anyway (the lid closed): every connection
// dropped, the clock jumped a night ahead, and the network came back a minute after
// waking. The upload carries on by itself and ends verified.
TEST_F(UploadFaultsTest, AfterANightAsleepTheUploadCarriesOnAndEndsVerified) {
    // Retry waits of seconds pass in tens of milliseconds: slow enough that the night
    // below begins before the job's first retry.
    clock::set_time_scale(50);
    const fs::path big = write("big.bin", pattern_bytes(4 * CHUNK, 31));
    const fs::path small = write("small.bin", pattern_bytes(CHUNK / 2, 32));
    make_engine(chunked());
    // The computer falls asleep while the second chunk is on its way.
    drive_.fault_nth(CHUNK_PUT, 2, DriveFault::broken_request(CHUNK / 2));

    ThreadGroup night;
    night.start("night", [this](std::stop_token stop) {
        while (!stop.stop_requested() && upload_puts() < 2) clock::sleep_for(0.2, stop);
        if (stop.stop_requested()) return;  // the job ended without it
        drive_.fault_every({"", ".*", ""}, DriveFault::broken_request(0), -1);
        clock::jump_time(8 * 3600.0);
        clock::sleep_for(60.0, stop);
        drive_.clear_faults();
    });
    run_job();
    night.request_stop();  // a night that has not begun does not wait for the job
    night.join();

    EXPECT_EQ(completion(),
              std::make_pair(true, std::string("Uploaded 2 file(s), all verified with Google Drive")));
    const auto files = trip_files();
    EXPECT_EQ(files.at("big.bin"), md5_of(big));
    EXPECT_EQ(files.at("small.bin"), md5_of(small));
}

}  // namespace
}  // namespace carrowen::upload::run_testing
