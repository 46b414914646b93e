// The download engine behind the shared job controls: no Drive, a destination folder of
// its own.

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "download_engine/download_engine.h"
#include "tests/job_control/engine_under_test.h"
#include "tests/job_control/page_record.h"
#include "tests/support/temp_home.h"

namespace carrowen::job_control {
namespace {

// A source that start() accepts. The refusals about the folder use it too, so that the destination
// is the one thing wrong with them.
constexpr const char* SOURCE = "1AbCdEfGhIjKlMn";

// Passes the engine's page events to the shared record, on whichever thread emits them, so a hook
// set through on_event() runs on that thread as well.
class RecordedPage : public download::PageEvents {
public:
    explicit RecordedPage(PageRecord& record) : record_(record) {}
    void emit(std::string_view name, const Json& arguments) override { record_.record(name, arguments); }
    // Answers no at once, without waiting on the stop token, so a question to the user can't hold
    // up a job.
    bool confirm(const std::string&, std::stop_token) override { return false; }

private:
    PageRecord& record_;
};

// Fails loudly: code that reaches for Drive gets an exception instead of a made-up answer that
// could let a case pass.
class NoDrive : public download::DriveAccess {
public:
    core::drive::DriveClient& drive() override { throw std::logic_error("no Drive in this test"); }
    core::drive::DriveTransfer& transfer() override { throw std::logic_error("no Drive in this test"); }
};

// Reports each entry as added and keeps nothing, since the cases look at page events alone.
class NoHistory : public download::History {
public:
    bool add(const core::HistoryEntry&) override { return true; }
};

class NoSettings : public download::SettingsSource {
public:
    Json section() override { return Json::object(); }
    bool verify_files() override { return true; }
};

// Lets a case's job body drive the real engine through the shared Job interface. It holds a
// reference and no state of its own, so calls from several workers meet in the engine.
class DownloadJob : public Job {
public:
    explicit DownloadJob(download::DownloadEngine& engine) : engine_(engine) {}
    void finish(bool success, const std::string& message) override { engine_.finish(success, message); }
    void emit_progress(bool force) override { engine_.emit_progress(force); }
    bool sleep(double seconds) override { return engine_.sleep_cancellable(seconds); }
    std::stop_token stop_token() override { return engine_.stop_token(); }
    bool cancelled() override { return engine_.job().is_cancelled(); }
    // What a fetch does when the disk is full.
    void fatal() override {
        // Goes through the job's own fatal stop and not through finish(), so the case tests how
        // the stop reaches the other workers' waits. The body still has to call finish()
        // afterwards.
        engine_.job().fatal_stop(download::FatalStop{"Not enough disk space", "The drive holding the folder is full."});
    }

private:
    download::DownloadEngine& engine_;
};

class DownloadUnderTest : public EngineUnderTest {
public:
    explicit DownloadUnderTest(JobBody body) : body_(std::move(body)) {
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // refusals() offers its path as a destination.
        std::ofstream(dest_.path() / "a-file.txt") << "not a folder";
    }
    // The engine goes first, while the body, record and ports that its threads use still exist.
    ~DownloadUnderTest() override { engine_.reset(); }

    std::string direction() const override { return "download"; }
    std::string busy_error() const override { return "A download is already in progress"; }
    // Each row has one bad argument: no source, no destination, a folder that doesn't exist, and a
    // path that exists but is a file.
    std::vector<Refusal> refusals() const override {
        const std::string dest = dest_.path().string();
        const std::string no_folder = "Choose a folder on this computer to save into";
        return {
            {"", dest, "Add a Google Drive link or pick something from Drive"},
            {SOURCE, "", no_folder},
            {SOURCE, dest + "/missing", no_folder},
            {SOURCE, (dest_.path() / "a-file.txt").string(), no_folder},
        };
    }

    Json start() override { return engine_->start(SOURCE, dest_.path().string()); }
    Json start(const std::string& source, const std::string& destination) override {
        return engine_->start(source, destination);
    }
    bool pause() override { return engine_->pause(); }
    bool resume() override { return engine_->resume(); }
    bool cancel() override { return engine_->cancel(); }
    bool is_active() const override { return engine_->is_active(); }
    bool is_paused() const override { return engine_->is_paused(); }
    void join() override { engine_->join(); }

    std::vector<PageEvent> events() const override { return record_.events(); }
    bool wait_for_events(std::string_view name, std::size_t count, double real_seconds) override {
        return record_.wait_for(name, count, real_seconds);
    }
    void on_event(std::function<void(std::string_view)> hook) override { record_.set_hook(std::move(hook)); }
    bool wait_for_ended_jobs(int count, double real_seconds) override {
        return record_.wait_for_ended_jobs(count, real_seconds);
    }

private:
    JobBody body_;
    carrowen::testing::TempDir dest_;
    PageRecord record_;
    RecordedPage page_{record_};
    NoDrive drive_;
    NoHistory history_;
    NoSettings settings_;
    // Must stay the last member: members are built in the order declared, and the engine takes
    // references to the ports above and calls body_ and record_ from its jobs.
    std::unique_ptr<download::DownloadEngine> engine_ = std::make_unique<download::DownloadEngine>(
        download::DownloadPorts{drive_, page_, history_, settings_, nullptr, [this] { return record_.job_thread_hold(); }},
        [this](download::DownloadEngine& engine, const std::string&, const std::string&) {
            // The adapter lives on the stack for this one call, so a body must join the workers
            // that use it before it returns, also when it throws.
            DownloadJob job(engine);
            body_(job);
        });
};

}  // namespace

std::unique_ptr<EngineUnderTest> make_download_under_test(JobBody body) {
    return std::make_unique<DownloadUnderTest>(std::move(body));
}

}  // namespace carrowen::job_control
