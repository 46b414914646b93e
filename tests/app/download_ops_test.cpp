// The page's download operations: their argument checks, a job started through them
// against the fake Google, the status of both engines, and an upload and a download
// running side by side.

#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/bridge/operations.h"
#include "app/bridge/page_events.h"
#include "app/bridge/transfer_services.h"
#include "app/shell/close_logic.h"
#include "core/auth/client_config.h"
#include "core/auth/credential.h"
#include "core/stores/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/core/auth/auth_fixture.h"

namespace carrowen::app::test {
namespace {

using core::auth::test::AuthFixture;

// Drives the transfer operations through call_operation, as the page does, against a fake Drive
// and a fake sign-in. Content requests can be held at a gate inside Drive's fault hook, so a test
// can look at a job that is surely running, then open the gate and join the engine before it reads
// files, history or page events. Other threads meet the test's own in the gate and in the
// recording window, which is why both lock. The saved folder and the engines' state outlast a
// call, so the order of calls within a test matters.
const std::vector<std::string> BOTH = {core::auth::SCOPES[0], core::auth::SCOPES[1]};

// Drive sends a file's content only for alt=media. Metadata requests lack it and so pass the gate.
bool is_media(const fakes::RecordedRequest& request) { return request.value("alt") == "media"; }
// rfind from position 0 can match only at the start, which makes it a prefix test.
bool is_upload(const fakes::RecordedRequest& request) { return request.path.rfind("/upload/", 0) == 0; }

// Holds the requests it is handed until opened, so a job stays running while the test
// looks at it. Bounded waits: a job that never sends the request fails the test instead of
// hanging it.
class RequestGate {
public:
    // Counts the request before waiting, so wait_held sees it while it is still held. The wait
    // gives up the lock, which lets several requests be held at once. The result is nullopt, no
    // fault, whether the gate opened or the 60 seconds ran out, so the fake then answers as usual.
    std::optional<fakes::DriveFault> hold(const fakes::RecordedRequest& request) {
        std::unique_lock guard(lock_);
        (is_media(request) ? media_ : uploads_)++;
        // Held requests and wait_held share one condition variable. Waking just one waiter could
        // pick another held request and leave the test asleep.
        changed_.notify_all();
        changed_.wait_for(guard, std::chrono::seconds(60), [&] { return open_; });
        return std::nullopt;
    }
    // Until `media` media downloads and `uploads` upload requests are held at once.
    bool wait_held(int media, int uploads) {
        // The counts never go down, so they mean "held at once" only while the gate is closed.
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60),
                                 [&] { return media_ >= media && uploads_ >= uploads; });
    }
    // The gate stays open: a request that comes later finds the condition met and does not wait.
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int media_ = 0;
    int uploads_ = 0;
    bool open_ = false;
};

// Page events from several job threads at once.
class SharedWindow : public RecordingWindow {
public:
    void run_script(const std::string& script, ScriptAnswer answer, std::stop_token) override {
        {
            std::lock_guard guard(lock_);
            all_.push_back(script);
        }
        // Called after the lock is released, so an answer that runs another script here cannot
        // deadlock.
        answer(ScriptOutcome{true, false, ""});
    }
    // Looks for a part of a script, so a test can give the start of a call and leave out its later
    // arguments.
    bool saw(const std::string& part) const {
        std::lock_guard guard(lock_);
        for (const auto& script : all_)
            if (script.find(part) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> all_;
};

// The same seed gives the same bytes on each run, and a different seed gives other content, so a
// mixed-up upload and download would show. The bytes include zeros and line ends, which a transfer
// in text mode could damage.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(generator() & 0xFF);
    return out;
}

// A file that cannot be opened reads as "", so comparing it with real content fails the test.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class DownloadOps : public AuthFixture {
protected:
    DownloadOps() {
        set_window(window_);
        services_.emplace();
    }
    ~DownloadOps() override {
        gate_.open();
        download_engine().cancel();
        upload_engine().cancel();
        download_engine().join();
        upload_engine().join();
        drive_.set_fault_hook(nullptr);
        set_window(nullptr);
        services_.reset();
    }
    std::optional<TransferServices> services_;
    void sign_in() {
        core::auth::set_creds(std::make_shared<core::auth::Credential>(
            core::auth::credential_from_authorized_user(saved_record(BOTH, 3600), BOTH)));
    }
    // Media downloads (and uploads) wait at the gate until the test opens it.
    void hold_transfers() {
        drive_.set_fault_hook([this](const fakes::RecordedRequest& request) -> std::optional<fakes::DriveFault> {
            if (is_media(request) || is_upload(request)) return gate_.hold(request);
            return std::nullopt;
        });
    }
    static Json call(std::string_view name, const Json& args = Json::array()) { return call_operation(name, args); }
    static Json status(bool download_active, bool download_paused) {
        return {{"download", {{"active", download_active}, {"paused", download_paused}}},
                {"upload", {{"active", false}, {"paused", false}}}};
    }
    std::string saved_destination() const {
        const Json config = core::get_config();
        return config.contains("downloadDestination") ? config["downloadDestination"].get<std::string>() : "";
    }

    std::shared_ptr<SharedWindow> window_ = std::make_shared<SharedWindow>();
    carrowen::testing::TempDir dest_;
    RequestGate gate_;
};

TEST_F(DownloadOps, StartChecksSourceAndFolderBeforeTheAccountAndSavesNothing) {
    const std::string folder = dest_.path().string();
    struct Case {
        Json args;
        const char* error;
    };
    // The second row has both arguments wrong and gets the source's error, which fixes the order
    // of the checks.
    const Case cases[] = {
        {Json::array({"", folder}), "Add a Google Drive link or pick something from Drive"},
        {Json::array({"", ""}), "Add a Google Drive link or pick something from Drive"},
        {Json::array({"1AbCdEfGhIjKlMnOp", ""}), "Choose a folder on this computer to save into"},
        {Json::array({"1AbCdEfGhIjKlMnOp", folder + "/missing"}), "Choose a folder on this computer to save into"},
    };
    // A path that exists but is a file has to be refused like a missing one.
    std::ofstream(dest_.path() / "a-file") << "x";
    for (const auto& c : cases) EXPECT_EQ(call("start_download", c.args), (Json{{"error", c.error}})) << c.args;
    EXPECT_EQ(call("start_download", Json::array({"1AbCdEfGhIjKlMnOp", (dest_.path() / "a-file").string()})),
              (Json{{"error", "Choose a folder on this computer to save into"}}));
    EXPECT_EQ(saved_destination(), "");
    EXPECT_TRUE(oauth_.authorization_requests().empty()) << "no sign-in before the arguments are good";
}

TEST_F(DownloadOps, WithoutAnAccountAfterTheSignInNothingStartsAndNothingIsSaved) {
    oauth_.set_next_consent({.outcome = fakes::Consent::Outcome::deny});
    use_browser();
    EXPECT_EQ(call("start_download", Json::array({"1AbCdEfGhIjKlMnOp", dest_.path().string()})),
              (Json{{"error", "Authentication required"}}));
    // The folder is saved only after the account is there, so a refused sign-in leaves the setting
    // alone.
    EXPECT_EQ(saved_destination(), "");
    // Each call opens a sign-in of its own, so the refusal and the browser are set up again.
    oauth_.set_next_consent({.outcome = fakes::Consent::Outcome::deny});
    use_browser();
    EXPECT_EQ(call("estimate_download_targets", Json::array({Json::array({"1AbCdEfGhIjKlMnOp"}), ""})),
              (Json{{"success", false}, {"error", "Authentication required"}}));
    EXPECT_EQ(oauth_.authorization_requests().size(), 2u) << "each call offered the sign-in";
    EXPECT_FALSE(download_engine().is_active());
}

TEST_F(DownloadOps, EstimateWantsAListAndReportsEachSource) {
    // Runs before sign_in, which shows that the kind of the argument is checked ahead of the
    // account.
    EXPECT_EQ(call("estimate_download_targets", Json::array({"not a list", ""})),
              (Json{{"success", false}, {"error", "sources must be a list"}}));
    sign_in();
    const auto folder = drive_.add_folder("Photos");
    drive_.add_file("a.jpg", folder, std::string(1000, 'a'));
    drive_.add_file("b.jpg", folder, std::string(500, 'b'));
    const auto single = drive_.add_file("notes.txt", "root", "hello");
    Json answer;
    // A fresh thread, as the bridge's: per-thread Drive clients know the fake's address.
    std::jthread([&] {
        // The middle source does not exist. It fails in its own item while the estimate as a whole
        // succeeds.
        answer = call("estimate_download_targets",
                      Json::array({Json::array({folder, "1NoSuchItemAnywhere000", single}), dest_.path().string()}));
    }).join();
    ASSERT_EQ(answer["success"], true) << answer;
    ASSERT_EQ(answer["items"].size(), 3u) << answer;
    EXPECT_EQ(answer["items"][0]["files"], 2);
    EXPECT_EQ(answer["items"][1]["ok"], false);
    EXPECT_EQ(answer["items"][1]["error"], "Not found, or this Google account doesn't have access");
    EXPECT_EQ(answer["totalFiles"], 3);
    // 1000 + 500 from the folder and 5 for "hello"; the source that failed adds nothing.
    EXPECT_EQ(answer["totalSize"], 1505);
}

TEST_F(DownloadOps, ARunningJobShowsInTheStatusAndRefusesASecondStart) {
    sign_in();
    const std::string content = random_bytes(300'000, 7);
    const auto id = drive_.add_file("report.bin", "root", content);
    hold_transfers();
    const std::string folder = dest_.path().string();

    EXPECT_EQ(call("get_transfer_status"), status(false, false));
    ASSERT_EQ(call("start_download", Json::array({id, folder})), (Json{{"success", true}}));
    // Pins the job in mid-transfer. Without this wait the checks below could run before its
    // request went out.
    ASSERT_TRUE(gate_.wait_held(1, 0));
    EXPECT_EQ(call("sign_out"), (Json{{"success", false}, {"error", "Stop the running transfers before signing out"}}));
    EXPECT_EQ(call("get_transfer_status"), status(true, false));
    // The answer tells whether the call changed anything: a job that is not paused cannot be
    // resumed, nor a paused one paused again.
    EXPECT_EQ(call("resume_download"), false);
    EXPECT_EQ(call("pause_download"), true);
    EXPECT_EQ(call("pause_download"), false);
    // A paused job still counts as active.
    EXPECT_EQ(call("get_transfer_status"), status(true, true));
    EXPECT_EQ(call("resume_download"), true);

    // A second start still saves the folder it names, then the engine refuses it.
    carrowen::testing::TempDir other;
    EXPECT_EQ(call("start_download", Json::array({id, other.path().string()})),
              (Json{{"error", "A download is already in progress"}}));
    EXPECT_EQ(saved_destination(), other.path().string());
    // The arguments are checked before the engine is asked, so a bad source is reported even while
    // a job runs.
    EXPECT_EQ(call("start_download", Json::array({"", folder})),
              (Json{{"error", "Add a Google Drive link or pick something from Drive"}}));

    gate_.open();
    // After the join the job has ended, so the status, the file, the page event and the history
    // can be read without waiting.
    download_engine().join();
    EXPECT_EQ(call("get_transfer_status"), status(false, false));
    // The running job keeps the folder it was started with, though the saved destination now names
    // the other one.
    EXPECT_EQ(read_file(dest_.path() / "report.bin"), content);
    EXPECT_TRUE(window_->saw("onTransferComplete(\"download\", true"));
    const Json history = call("get_history");
    ASSERT_FALSE(history.empty()) << history;
    EXPECT_EQ(history[0]["direction"], "download");
    EXPECT_EQ(history[0]["status"], "completed");
}

TEST_F(DownloadOps, CancelWhileIdleIsTrueAndTheNextStartRuns) {
    sign_in();
    const auto id = drive_.add_file("small.txt", "root", "tiny");
    // With no job, cancel still answers true, and it must leave nothing behind that would stop the
    // next one.
    EXPECT_EQ(call("cancel_download"), true);
    EXPECT_EQ(call("pause_download"), false);
    // The third argument is optional; the other starts leave it out.
    ASSERT_EQ(call("start_download", Json::array({id, dest_.path().string(), false})), (Json{{"success", true}}));
    download_engine().join();
    EXPECT_EQ(read_file(dest_.path() / "small.txt"), "tiny");
}

TEST_F(DownloadOps, AnUploadAndADownloadRunTogetherAndBothArriveWhole) {
    sign_in();
    const std::string down_content = random_bytes(3'000'000, 11);
    const auto down_id = drive_.add_file("video.bin", "root", down_content);
    const auto up_folder = drive_.add_folder("Backups");
    const std::string up_content = random_bytes(2'500'000, 12);
    carrowen::testing::TempDir local;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // upload reads it.
    std::ofstream(local.path() / "archive.bin", std::ios::binary) << up_content;
    hold_transfers();

    ASSERT_EQ(call("start_download", Json::array({down_id, dest_.path().string()})), (Json{{"success", true}}));
    ASSERT_EQ(call("start_upload", Json::array({(local.path() / "archive.bin").string(), up_folder})),
              (Json{{"success", true}}));
    // Both engines have a request at Drive at the same moment: they run side by side.
    ASSERT_TRUE(gate_.wait_held(1, 1));
    EXPECT_EQ(call("get_transfer_status"), (Json{{"download", {{"active", true}, {"paused", false}}},
                                                  {"upload", {{"active", true}, {"paused", false}}}}));
    gate_.open();
    download_engine().join();
    upload_engine().join();

    EXPECT_EQ(read_file(dest_.path() / "video.bin"), down_content);
    const Json listed = call("drive_list", Json::array({"folder", up_folder}));
    // One item: the upload arrived once, with no second copy.
    ASSERT_EQ(listed["items"].size(), 1u) << listed;
    const auto stored = drive_.content_path(listed["items"][0]["id"].get<std::string>());
    ASSERT_TRUE(stored);
    EXPECT_EQ(read_file(*stored), up_content);
    EXPECT_TRUE(window_->saw("onTransferComplete(\"download\", true"));
    EXPECT_TRUE(window_->saw("onTransferComplete(\"upload\", true"));
}

}  // namespace
}  // namespace carrowen::app::test
