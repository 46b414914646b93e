// The upload engine behind the shared job controls: no Drive, no trash, one local file to
// start with.

#include <filesystem>
#include <fstream>

#include "tests/job_control/engine_under_test.h"
#include "tests/job_control/page_record.h"
#include "tests/support/temp_home.h"
#include "tests/upload_engine/stand_in_ports.h"
#include "upload_engine/upload_engine.h"

namespace carrowen::job_control {
namespace {

// Lets cases written against EngineUnderTest drive a real UploadEngine whose run is replaced by a
// JobBody. Control calls on UploadUnderTest go straight to the engine; when the engine calls its
// run function, that wraps the engine in an UploadJob and hands it to the body. What the engine
// emits passes through RecordedPage into one PageRecord, which also counts ended job threads. The
// wait methods read that record, not the engine's own state.
constexpr const char* FOLDER_ID = "1AbCdEfGhIjKlMn";

class RecordedPage : public upload::PageEvents {
public:
    explicit RecordedPage(PageRecord& record) : record_(record) {}
    void emit(std::string_view name, const Json& arguments) override { record_.record(name, arguments); }

private:
    PageRecord& record_;
};

class UploadJob : public Job {
public:
    explicit UploadJob(upload::UploadEngine& engine) : engine_(engine) {}
    void finish(bool success, const std::string& message) override { engine_.finish(success, message); }
    void emit_progress(bool force) override { engine_.emit_progress(force); }
    bool sleep(double seconds) override { return engine_.sleep_with_cancel_check(seconds); }
    std::stop_token stop_token() override { return engine_.stop_token(); }
    bool cancelled() override { return engine_.job().is_cancelled(); }
    // What the run does for a FatalTransferError in one of its workers.
    void fatal() override {
        // Stops the job through its own state and does not call finish, so a body that calls this
        // takes another path than one that reports failure itself.
        engine_.job().fatal_stop(upload::FatalStop{"Drive storage full", "Free up space on Google Drive"});
    }

private:
    upload::UploadEngine& engine_;
};

class UploadUnderTest : public EngineUnderTest {
public:
    explicit UploadUnderTest(JobBody body) : body_(std::move(body)) {
        // Runs after every member is built, so the engine exists before its source file does; the
        // temporary stream closes at the end of the statement, so "hello" is on disk before any
        // start.
        std::ofstream(file_) << "hello";
    }
    // The engine goes first, while the record, page, ports and body that it refers to are all
    // still alive.
    ~UploadUnderTest() override { engine_.reset(); }

    std::string direction() const override { return "upload"; }
    std::string busy_error() const override { return "An upload is already in progress"; }
    std::vector<Refusal> refusals() const override {
        // Nothing creates this sibling path. The last two rows use the real file_ instead, so only
        // the folder can be at fault there, and three spaces must be refused just like an empty
        // one.
        const std::string missing = file_ + ".missing";
        return {
            {"", FOLDER_ID, "Not found on this computer: "},
            {missing, FOLDER_ID, "Not found on this computer: " + missing},
            {file_, "", "Choose a Google Drive folder to upload into"},
            {file_, "   ", "Choose a Google Drive folder to upload into"},
        };
    }

    Json start() override { return engine_->start(file_, FOLDER_ID); }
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
    carrowen::testing::TempDir dir_;
    std::string file_ = (dir_.path() / "report.txt").string();
    // Declaration order matters from here: page_ binds to record_, and engine_ takes references to
    // what stands above it, so it must stay last.
    PageRecord record_;
    RecordedPage page_{record_};
    upload::testing::NoDrive drive_;
    upload::testing::NoTrash trash_;
    std::unique_ptr<upload::UploadEngine> engine_ = std::make_unique<upload::UploadEngine>(
        upload::UploadPorts{drive_, page_, trash_, dir_.path() / "data", [this] { return record_.job_thread_hold(); }},
        [this](upload::UploadEngine& engine, const std::string&, const std::string&) {
            // The adapter lives on this call's stack, so a body must not keep the Job after it
            // returns. The source and folder passed in are ignored.
            UploadJob job(engine);
            body_(job);
        });
};

}  // namespace

std::unique_ptr<EngineUnderTest> make_upload_under_test(JobBody body) {
    return std::make_unique<UploadUnderTest>(std::move(body));
}

}  // namespace carrowen::job_control
