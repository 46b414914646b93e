#pragma once
// A download engine against the in-process fake Drive, a recording page, a recorded
// history and settings the test sets. No window, no process-wide state beyond the clock.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "core/drive/drive_client.h"
#include "core/drive/drive_transfer.h"
#include "core/http/http_client.h"
#include "download_engine/download_engine.h"
#include "download_engine/ports.h"
#include "tests/fakes/fake_drive.h"
#include "tests/support/temp_home.h"

namespace carrowen::download::testing {

// EngineRig registers this token with the fake Drive and each client sends it, so both sides
// agree.
inline constexpr const char* TOKEN = "download-test-token";

// Each thread gets its own session, client and transfer, as the program's adapter does.
class FakeDriveAccess : public DriveAccess {
public:
    explicit FakeDriveAccess(std::string api_root) : api_root_(std::move(api_root)) {}
    core::drive::DriveClient& drive() override { return mine().client; }
    core::drive::DriveTransfer& transfer() override { return mine().transfer; }
    std::string current_token() override { return token(); }
    // Counts renewals; answers `renewable` (the fake's script decides what the next request gets).
    bool renew_after_rejection(const std::string& rejected) override {
        renewed_tokens.push_back(rejected);
        return renewable;
    }
    std::vector<std::string> renewed_tokens;
    bool renewable = true;
    // What every request asks for its token; a test may make renewing it fail.
    std::function<std::string()> token = [] { return std::string(TOKEN); };

private:
    struct PerThread {
        PerThread(const std::string& root, const std::function<std::string()>& token)
            : client(session, [&token] { return token(); }, root),
              transfer(session, [&token] { return token(); }, root) {}
        core::http::HttpSession session;
        core::drive::DriveClient client;
        core::drive::DriveTransfer transfer;
    };
    PerThread& mine() {
        std::lock_guard guard(lock_);
        auto& slot = threads_[std::this_thread::get_id()];
        if (!slot) slot = std::make_unique<PerThread>(api_root_, token);
        return *slot;
    }
    std::string api_root_;
    std::mutex lock_;
    std::map<std::thread::id, std::unique_ptr<PerThread>> threads_;
};

struct PageEvent {
    std::string name;
    Json arguments;
};

class RecordingPage : public PageEvents {
public:
    void emit(std::string_view name, const Json& arguments) override {
        std::lock_guard guard(lock_);
        events_.push_back({std::string(name), arguments});
        changed_.notify_all();
    }
    bool confirm(const std::string& question, std::stop_token) override {
        {
            std::lock_guard guard(lock_);
            questions_.push_back(question);
        }
        if (while_asking) while_asking();
        return answer;
    }
    // Runs while the question is open, before it is answered.
    std::function<void()> while_asking;
    std::vector<PageEvent> named(std::string_view name) const {
        std::lock_guard guard(lock_);
        std::vector<PageEvent> out;
        for (const auto& event : events_)
            if (event.name == name) out.push_back(event);
        return out;
    }
    // Page log lines (onTransferLog) as "<level>|<message>".
    std::vector<std::string> log_lines() const {
        std::vector<std::string> out;
        for (const auto& event : named("onTransferLog"))
            out.push_back(event.arguments[2].get<std::string>() + "|" + event.arguments[1].get<std::string>());
        return out;
    }
    bool has_line(const std::string& level_and_text) const {
        for (const auto& line : log_lines())
            if (line == level_and_text) return true;
        return false;
    }
    // Waits (real time, bounded) until the page got an event called `name`.
    bool wait_for(std::string_view name, double seconds = 30) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::duration<double>(seconds), [&] {
            for (const auto& event : events_)
                if (event.name == name) return true;
            return false;
        });
    }
    std::vector<std::string> questions() const {
        std::lock_guard guard(lock_);
        return questions_;
    }
    bool answer = false;

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<PageEvent> events_;
    std::vector<std::string> questions_;
};

class RecordedHistory : public History {
public:
    bool add(const core::HistoryEntry& record) override {
        std::lock_guard guard(lock_);
        records_.push_back(record);
        return true;
    }
    std::vector<core::HistoryEntry> records() const {
        std::lock_guard guard(lock_);
        return records_;
    }
    std::optional<std::string> add_report(const core::JobReport& report) override {
        std::lock_guard guard(lock_);
        reports_.push_back(report);
        return std::nullopt;
    }
    std::vector<core::JobReport> reports() const {
        std::lock_guard guard(lock_);
        return reports_;
    }

private:
    mutable std::mutex lock_;
    std::vector<core::HistoryEntry> records_;
    std::vector<core::JobReport> reports_;
};

class FixedSettings : public SettingsSource {
public:
    Json section() override { return section_json; }
    bool verify_files() override { return verify; }
    std::optional<double> network_patience() override { return patience; }
    core::BandwidthRule bandwidth() override { return rule; }
    Json section_json = Json::object();
    bool verify = true;
    std::optional<double> patience;
    core::BandwidthRule rule;  // set before the job starts
};

// Everything one engine test needs; the engine runs the real download run.
struct EngineRig {
    explicit EngineRig(fakes::FakeDriveOptions options = {}) : drive(nullptr, options) {
        drive.accept_token(TOKEN);
        drive.start();
        access = std::make_unique<FakeDriveAccess>(drive.base_url());
        engine = std::make_unique<DownloadEngine>(DownloadPorts{*access, page, history, settings});
    }
    ~EngineRig() {
        // Members are destroyed after this body, so without the two resets drive.stop() would run
        // while the engine and its clients still existed. The engine goes first because it uses
        // the access object.
        engine.reset();
        access.reset();
        drive.stop();
    }
    // Starts a download of `source` into the destination and waits for its end.
    Json run(const std::string& source, bool resume = false) {
        const Json started = engine->start(source, dest.path().string(), resume);
        // A refused start sends no completion event, so waiting for one would use up the full 120
        // s.
        if (started.contains("success")) {
            page.wait_for("onTransferComplete", 120);
            engine->join();
        }
        // This is the reply to start(), not the outcome of the job, which completion() gives.
        return started;
    }
    // success and message of the (first) onTransferComplete.
    std::pair<bool, std::string> completion() const {
        // Argument 1 is the success flag and argument 2 the message. After several jobs on one rig
        // this still gives the first, so use a new rig for each outcome.
        const auto events = page.named("onTransferComplete");
        if (events.empty()) return {false, "<none>"};
        return {events.front().arguments[1].get<bool>(), events.front().arguments[2].get<std::string>()};
    }

    fakes::FakeDrive drive;
    RecordingPage page;
    RecordedHistory history;
    FixedSettings settings;
    carrowen::testing::TempDir dest;
    std::unique_ptr<FakeDriveAccess> access;
    std::unique_ptr<DownloadEngine> engine;
};

}  // namespace carrowen::download::testing
