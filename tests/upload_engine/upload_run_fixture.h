/*
 * Runs a complete upload job in-process and lets a test examine it from every side once it ends. A
 * test writes files under the local "Trip" folder, calls make_engine, plants faults in the fake
 * Drive, and calls run_job, which blocks until the job is over. Results are then read from the
 * recorded page events, the history and report lists, the trash, and a fresh listing of the fake
 * Drive. run_job and interrupted_session need make_engine first, since the engine and its Drive
 * access don't exist before it.
 */
#pragma once
// A whole upload engine over the fake Drive, with a local tree, a recording page and trash,
// and the history it adds: the fixture of the job-level tests.

#include "upload_engine/upload_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/path_text.h"
#include "core/stores/report_store.h"
#include "core/transfer/file_verifier.h"
#include "tests/fakes/fake_drive.h"
#include "tests/support/temp_home.h"
#include "tests/upload_engine/recording_page.h"
#include "upload_engine/chunk_sender.h"
#include "upload_engine/drive_ports.h"
#include "upload_engine/session_journal.h"

namespace carrowen::upload::run_testing {

namespace fs = std::filesystem;

// What a test run is started with: the "upload" section, verifyFiles and the chunk size.
struct RunSettings {
    Json upload = Json::object();
    bool verify_files = true;
    std::int64_t chunk_size_override = 0;
    // In seconds: 900 makes a stopped job report that it waited 15.0 minutes.
    std::optional<double> network_patience = std::nullopt;
};
using fakes::DriveFault;
using fakes::FakeDrive;
using testing::RecordingPage;

inline constexpr const char* TOKEN = "upload-run-token";
// Small enough for short files to need several requests: 3 * CHUNK + 12'345 bytes go out as four
// chunks, CHUNK + 1 bytes as two.
inline constexpr std::int64_t CHUNK = 256 * 1024;
// Session openings share this path, so the method alone tells them apart. Status checks are PUTs
// too and count when a fault is set on the nth request.
inline const fakes::RequestMatch CHUNK_PUT{"PUT", "/upload/drive/v3/files", ""};
inline const fakes::RequestMatch SESSION_POST{"POST", "/upload/drive/v3/files", ""};

// The i / 251 term shifts the letters as the offset grows, so chunks differ and one stored at the
// wrong place changes the MD5. With seed 1, byte 0 is 'b' and byte CHUNK is 'l'. Seeds 26 apart
// give the same text.
inline std::string pattern_bytes(std::size_t size, int seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251 + seed) % 26);
    return out;
}

class RecordingTrash : public SystemTrash {
public:
    TrashResult move_to_trash(const fs::path& path) override {
        std::lock_guard guard(lock_);
        // Noted before the removal, so a path is listed even when removing it fails.
        moved.push_back(path);
        std::error_code error;
        fs::remove(path, error);
        // fs::remove sets no error for a file that is already gone, so that counts as moved.
        return {!error, error.message()};
    }
    std::mutex lock_;
    std::vector<fs::path> moved;
};

class UploadRunTest : public ::testing::Test {
protected:
    UploadRunTest() {
        // At this scale a 600-second outage lasts 0.3 real seconds.
        clock::set_time_scale(2000);  // chunk retry delays and limit waits pass in milliseconds
        drive_.accept_token(TOKEN);
        drive_.start();
        destination_ = drive_.add_folder("Backups");
    }
    ~UploadRunTest() override {
        // The engine goes before the access it works through, and both before the server stops.
        // Left to member destruction, they would outlive drive_.stop().
        engine_.reset();
        access_.reset();
        drive_.stop();
        clock::set_time_scale(1);
    }

    // `relative` is UTF-8 text with '/' between the names.
    fs::path write(const std::string& relative, const std::string& bytes) {
        const fs::path path = local_.path() / "Trip" / path_from_text(relative);
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned. Writing the same name again replaces the content.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Can be called again for a further job on the same Drive and journal, but only after the
    // previous job has ended: the access and settings are replaced before the old engine is.
    void make_engine(RunSettings settings) {
        access_.emplace(TokenSource{[this] { return token(); },
                                    [this](const std::string&) {
                                        // The token itself stays the same; the fake Drive still
                                        // accepts it, because the refusals in these tests are
                                        // planted faults.
                                        ++renewals_;
                                        return true;
                                    }},
                        drive_.base_url());
        settings_.emplace(settings.upload, settings.verify_files, settings.network_patience);
        // The engine gets a pointer to settings_, so a test can still change the bandwidth limit
        // through settings_ after this call.
        ports_.emplace(UploadPorts{*access_, page_, trash_, data_.path(), {}, &*settings_});
        RunOptions options;
        options.chunk_size_override = settings.chunk_size_override;
        options.history = &recorded_history_;
        engine_.emplace(*ports_, upload_run(std::move(options)));
    }

    // Renewing the token is a request too: while `token_unreachable_` says so, it meets
    // a network that is gone.
    std::string token() {
        // Asked before lock_ is taken, because the test's callback may take a lock of its own.
        if (token_unreachable_ && token_unreachable_())
            throw core::http::TransportError("Could not resolve host: oauth2.googleapis.com", 6);
        std::lock_guard guard(lock_);
        return current_token_;
    }

    // Starts the job on the tree and waits for its end.
    // A resumed job skips duplicates without waiting for the notice to be answered.
    void run_job(bool resume = false) {
        // A failed ASSERT leaves only this function: the join is skipped and the test body carries
        // on.
        ASSERT_EQ(engine_->start((local_.path() / "Trip").string(), destination_, resume), Json({{"success", true}}));
        engine_->join();
    }

    // Opens a session for `file` (as the job would, straight into the destination) and
    // sends its first `sent` bytes; the session goes into the journal.
    std::string interrupted_session(const fs::path& file, std::int64_t sent) {
        const auto size = static_cast<std::int64_t>(fs::file_size(file));
        ResumableUploads& uploads = access_->uploads();
        const std::string url = uploads.create_session(
            {file.filename().string(), size, destination_, "application/octet-stream", std::nullopt}, {});
        // Hands out the bytes over as many reads as the sender makes, then returns 0. With 262,144
        // bytes and a buffer of 100,000, the reads give 100,000, 100,000, 62,144 and 0.
        struct Prefix : ChunkBody {
            std::string bytes;
            std::size_t at = 0;
            std::size_t read(std::span<char> buffer) override {
                const std::size_t n = std::min(buffer.size(), bytes.size() - at);
                std::copy_n(bytes.data() + at, n, buffer.data());
                at += n;
                return n;
            }
        } prefix;
        std::ifstream in(file, std::ios::binary);
        prefix.bytes.resize(static_cast<std::size_t>(sent));
        in.read(prefix.bytes.data(), sent);
        // 308 means the session is still incomplete, so `sent` must be less than the file's size.
        // This is an EXPECT because ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(uploads.send_chunk(url, {0, sent, size}, prefix, {}).status, 308);
        // The key must equal the one the job computes, or the job won't find the session. It names
        // destination_ as the parent, so the job has to run with createFolderOnDrive off.
        SessionJournal(data_.path()).journal_put(session_key(file.string(), size, destination_, file.filename().string()), url);
        return url;
    }

    // Counts refused openings too, over the fixture's whole life; tests with several jobs compare
    // before and after.
    std::size_t session_posts() const {
        std::size_t n = 0;
        for (const auto& request : drive_.requests())
            if (request.method == "POST" && request.path == "/upload/drive/v3/files") ++n;
        return n;
    }

    std::size_t upload_puts() const {
        std::size_t n = 0;
        for (const auto& request : drive_.requests())
            if (request.method == "PUT" && request.path == "/upload/drive/v3/files") ++n;
        return n;
    }

    // Expects exactly one completion event, so page_ must be cleared between two jobs. The empty
    // check is needed because a failed EXPECT doesn't stop the function.
    std::pair<bool, std::string> completion() const {
        const auto done = page_.named("onTransferComplete");
        EXPECT_EQ(done.size(), 1u);
        if (done.empty()) return {false, ""};
        return {done.back().arguments[1].get<bool>(), done.back().arguments[2].get<std::string>()};
    }

    // Name -> md5Checksum of the files directly in the Drive folder `parent`.
    std::map<std::string, std::string> drive_files(const std::string& parent) {
        core::http::HttpSession session;
        core::drive::DriveClient client(session, [] { return std::string(TOKEN); }, drive_.base_url());
        const Json listed = client.files_list({{"q", "'" + parent + "' in parents and trashed = false"},
                                               {"fields", "files(id, name, md5Checksum, mimeType)"}});
        std::map<std::string, std::string> out;
        for (const auto& item : listed["files"]) {
            if (item["mimeType"] == "application/vnd.google-apps.folder") {
                // Folders get a trailing slash and carry their id instead of an MD5, so the value
                // can be passed straight back in to list the next level.
                out[item["name"].get<std::string>() + "/"] = item["id"].get<std::string>();
            } else {
                // The map is keyed by name: two files with the same name show up as one entry.
                out[item["name"]] = item.value("md5Checksum", "");
            }
        }
        return out;
    }

    // Hashes the file as it is now and throws if it is gone, so a test that sends files to the
    // trash must call this before the job.
    static std::string md5_of(const fs::path& path) {
        core::FileVerifier verifier(path, fs::file_size(path));
        return verifier.finish();
    }

    std::vector<std::string> page_log() const {
        std::vector<std::string> out;
        for (const auto& event : page_.named("onTransferLog")) out.push_back(event.arguments[1]);
        return out;
    }

    // Matches the start only, so tests can leave out a changing tail such as an offset or a delay.
    bool logged(const std::string& start) const {
        for (const auto& line : page_log())
            if (line.starts_with(start)) return true;
        return false;
    }

    carrowen::testing::TempDir local_;
    carrowen::testing::TempDir data_;
    FakeDrive drive_;
    std::string destination_;
    RecordingPage page_;
    RecordingTrash trash_;
    // Guards the token, history_ and reports_ while the job runs; tests read the lists without it
    // after run_job has joined.
    std::mutex lock_;
    std::string current_token_ = TOKEN;
    // Empty means the token can be had. A test whose callback captures locals by reference must
    // clear it before they go out of scope.
    std::function<bool()> token_unreachable_;
    int renewals_ = 0;
    std::vector<core::HistoryEntry> history_;
    std::vector<core::JobReport> reports_;
    // Keeps each finished job's record in history_ and its report in reports_.
    class ListHistory : public core::TransferHistory {
    public:
        // Holds references, so the lock and both lists have to be declared before
        // recorded_history_.
        ListHistory(std::mutex& lock, std::vector<core::HistoryEntry>& list, std::vector<core::JobReport>& reports)
            : lock_(lock), list_(list), reports_(reports) {}
        bool add(const core::HistoryEntry& entry) override {
            std::lock_guard guard(lock_);
            list_.push_back(entry);
            return true;
        }
        std::optional<std::string> add_report(const core::JobReport& report) override {
            std::lock_guard guard(lock_);
            reports_.push_back(report);
            return std::nullopt;
        }

    private:
        std::mutex& lock_;
        std::vector<core::HistoryEntry>& list_;
        std::vector<core::JobReport>& reports_;
    } recorded_history_{lock_, history_, reports_};
    // Declared in order of dependence: ports_ refers to access_ and settings_, and engine_ is
    // built on ports_. Reverse destruction then takes the engine down first.
    std::optional<CoreDriveAccess> access_;
    std::optional<core::FixedTransferSettings> settings_;
    std::optional<UploadPorts> ports_;
    std::optional<UploadEngine> engine_;
};

}  // namespace carrowen::upload::run_testing
