/*
 * Builds the two transfer engines over small adapters that turn their ports into page events,
 * store calls, trash moves and account tokens. Constructing TransferServices makes the engines,
 * gives the shell a view of each, and last publishes the object through one atomic pointer. The
 * free functions reach the engines through that pointer: the engine getters throw while it is
 * null, the state functions answer "idle". Destruction first withdraws the pointer and the views,
 * then cancels and joins the jobs while the adapters they use still exist.
 */
#include "app/bridge/transfer_services.h"

#include <atomic>
#include <stdexcept>

#include "app/bridge/page_events.h"
#include "app/shell/close_logic.h"
#include "app/shell/keep_awake.h"
#include "base/path_text.h"
#include "core/auth/auth_state.h"
#include "core/auth/credential.h"
#include "core/data_folder.h"
#include "core/stores/history_store.h"
#include "core/stores/report_store.h"
#include "core/stores/settings_store.h"
#include "download_engine/drive_ports.h"
#include "platform/system_trash.h"
#include "upload_engine/drive_ports.h"
#include "upload_engine/upload_run.h"

namespace carrowen::app {
namespace {

// Does not own the object; main does. Null before the constructor finishes and again from the
// start of the destructor.
std::atomic<TransferServices*> g_services{nullptr};

class BridgePage : public core::TransferPage {
public:
    void emit(std::string_view name, const Json& arguments) override {
        std::vector<Json> args;
        // Each element of the JSON array becomes one argument of the page's function: [3, "a"]
        // raises name(3, "a"), and an empty array raises name().
        for (const auto& argument : arguments) args.push_back(argument);
        js_call_args(name, args);
    }
    // Holds the calling thread until the person answers. The stop token is the way out for a
    // cancelled job, which then gets false.
    bool confirm(const std::string& question, std::stop_token stop) override {
        return js_confirm(question, std::move(stop));
    }
};

class StoredHistory : public core::TransferHistory {
public:
    bool add(const core::HistoryEntry& entry) override { return core::add_history(entry); }
    std::optional<std::string> add_report(const core::JobReport& report) override {
        return core::write_report(report, core::reports_folder());
    }
};

class Trash : public upload::SystemTrash {
public:
    upload::TrashResult move_to_trash(const std::filesystem::path& path) override {
        const auto outcome = platform::move_to_system_trash(path);
        return {outcome.ok, outcome.error};
    }
};

// One direction's section of the settings store, and the general verifyFiles,
// networkPatienceMinutes and the bandwidth limit's hours.
class StoredSettings : public core::TransferSettings {
public:
    // Keeps the section's name, not its values: each call reads the store again, so a changed
    // setting is seen at the next read without remaking the engine.
    explicit StoredSettings(std::string section) : section_(std::move(section)) {}
    Json section() override { return core::get_settings(section_); }
    bool verify_files() override {
        const Json general = core::get_settings("general");
        const auto verify = general.find("verifyFiles");
        // Verification is on unless the setting is an explicit false; a missing or non-boolean
        // value counts as true.
        return verify == general.end() || !verify->is_boolean() || verify->get<bool>();
    }
    // 0, or anything but a positive number of minutes: no bound.
    std::optional<double> network_patience() override {
        const Json general = core::get_settings("general");
        const auto minutes = general.find("networkPatienceMinutes");
        if (minutes == general.end() || !minutes->is_number() || !(minutes->get<double>() > 0)) return std::nullopt;
        // Minutes to seconds: 1.5 becomes 90.0.
        return minutes->get<double>() * 60.0;
    }
    // Read again every half second while a job runs: one read of the store for both sections.
    core::BandwidthRule bandwidth() override {
        const Json all = core::get_settings();
        return core::bandwidth_rule(all[section_], all["general"]);
    }

private:
    std::string section_;
};

// The first function supplies the current token, the second a replacement for one that was
// rejected. Credentials are looked up at each call, not here, because the engines are made at
// start-up, when the person may still be signed out.
core::drive::TokenSource account_tokens() {
    return {[] { return core::auth::get_credentials()->access_token(); },
            [](const std::string& rejected) { return core::auth::refresh_after_rejection(rejected); }};
}

// What the shell sees of one engine.
template <typename Engine>
class ShellView : public TransferEngine {
public:
    // Holds only a reference, so the shell must let go of the view before the engine is destroyed;
    // ~TransferServices withdraws both views first.
    explicit ShellView(Engine& engine) : engine_(engine) {}
    bool is_active() const override { return engine_.is_active(); }
    void cancel() override { engine_.cancel(); }
    TransferMeter meter() const override {
        const core::JobSnapshot state = engine_.snapshot();
        TransferMeter meter;
        meter.active = state.in_progress;
        meter.paused = state.paused;
        meter.waiting = engine_.waiting_for_network();
        // Only the upload engine is asked about a limit; if constexpr leaves the call out of the
        // download version, so that engine needs no such member.
        if constexpr (std::is_same_v<Engine, upload::UploadEngine>) meter.waiting = meter.waiting || engine_.waiting_for_limit();
        meter.bytes_done = state.bytes_done;
        meter.bytes_total = state.bytes_total;
        return meter;
    }

private:
    Engine& engine_;
};

}  // namespace

// Everything the engines hold references to lives as long as they do.
struct TransferServices::Parts {
    BridgePage page;
    // One history serves both engines; the upload engine gets it through upload_run, not through
    // its ports.
    StoredHistory history;
    StoredSettings download_settings{"download"};
    StoredSettings upload_settings{"upload"};
    Trash trash;
    download::CoreDriveAccess download_drive{account_tokens()};
    upload::CoreDriveAccess upload_drive{account_tokens()};
    // The engines must stay below the members they refer to: members are made in declaration order
    // and destroyed in reverse, so the ports exist before the engines and outlast them.
    download::DownloadEngine download{
        download::DownloadPorts{download_drive, page, history, download_settings, nullptr, keep_awake_share}};
    upload::UploadEngine upload{
        upload::UploadPorts{upload_drive, page, trash, path_from_text(core::APPDATA_DIR()), keep_awake_share,
                            &upload_settings},
        upload::upload_run({.history = &history})};
};

TransferServices::TransferServices() : parts_(std::make_unique<Parts>()) {
    // Starts from the current record so that anything else in it is kept while the two engines are
    // filled in.
    TransferEngines engines = transfer_engines();
    engines.download = std::make_shared<ShellView<download::DownloadEngine>>(parts_->download);
    engines.upload = std::make_shared<ShellView<upload::UploadEngine>>(parts_->upload);
    set_transfer_engines(std::move(engines));
    // Comes last, so that no caller can reach the engines before they are made and registered.
    g_services = this;
}

TransferServices::~TransferServices() {
    TransferServices* self = this;
    // Clears the pointer only if it still names this object, so a different instance published
    // since stays in place.
    g_services.compare_exchange_strong(self, nullptr);
    set_transfer_engines({});
    // Both jobs are cancelled before either is joined, so they wind down side by side instead of
    // one after the other. The joins must finish before parts_ goes, since job threads use the
    // adapters in it.
    parts_->download.cancel();
    parts_->upload.cancel();
    parts_->download.join();
    parts_->upload.join();
}

upload::UploadEngine& TransferServices::upload() { return parts_->upload; }
download::DownloadEngine& TransferServices::download() { return parts_->download; }

namespace {

TransferServices& services() {
    TransferServices* current = g_services;
    if (!current) throw std::logic_error("the transfer engines are not made yet");
    return *current;
}

}  // namespace

upload::UploadEngine& upload_engine() { return services().upload(); }

// Checks for null itself instead of calling services(), because main installs the diagnostics that
// use this before the engines are made.
std::string upload_state() {
    TransferServices* current = g_services;
    return current ? current->upload().describe_state() : "idle";
}

std::string download_state() {
    TransferServices* current = g_services;
    return current ? current->download().describe_state() : "idle";
}
download::DownloadEngine& download_engine() { return services().download(); }

}  // namespace carrowen::app
