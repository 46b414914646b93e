// The page's download operations, the engine behind them, and the status of both
// transfer engines.

#include "app/bridge/download_ops.h"
#include "app/shell/keep_awake.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/bridge/auth_ops.h"
#include "app/bridge/handlers.h"
#include "app/bridge/page_events.h"
#include "app/bridge/upload_ops.h"
#include "app/shell/close_logic.h"
#include "app/shell/dashboard.h"
#include "core/auth/auth_state.h"
#include "core/auth/credential.h"
#include "core/stores/config_store.h"
#include "core/stores/history_store.h"
#include "core/stores/settings_store.h"
#include "download_engine/drive_ports.h"
#include "base/path_text.h"

namespace carrowen::app {
namespace {

// Carries the engine's events and questions to the page through the bridge's own js_call_args and
// js_confirm.
class BridgePage : public download::PageEvents {
public:
    void emit(std::string_view name, const download::Json& arguments) override {
        std::vector<Json> args;
        // Each element becomes an argument of its own: [5, "x"] reaches the page function as two
        // arguments, not as one list.
        for (const auto& argument : arguments) args.push_back(argument);
        js_call_args(name, args);
    }
    bool confirm(const std::string& question, std::stop_token stop) override {
        return js_confirm(question, std::move(stop));
    }
};

// add returns nothing, so a false from add_history can only reach the engine as an exception.
class HistoryNotWritten : public std::runtime_error {
public:
    HistoryNotWritten() : std::runtime_error("the history file could not be written") {}
};

class StoredHistory : public download::History {
public:
    void add(const download::HistoryRecord& record) override {
        core::HistoryEntry entry;
        entry.direction = record.direction;
        entry.name = record.name;
        entry.size = record.size;
        entry.files_count = record.files;
        entry.status = record.status;
        entry.avg_speed = record.average_speed;
        // An empty path or id is not copied, so the entry's field keeps its unset state instead of
        // holding an empty text.
        if (!record.local_path.empty()) entry.local_path = record.local_path;
        if (!record.drive_id.empty()) entry.drive_id = record.drive_id;
        entry.skipped = record.skipped;
        entry.failed = record.failed;
        entry.verified = record.verified;
        // The engine logs the failure; the job's result stands.
        if (!core::add_history(entry)) throw HistoryNotWritten();
    }
};

// Nothing is cached: each question reads the settings store again, so a change is seen the next
// time the engine asks.
class StoredSettings : public download::SettingsSource {
public:
    download::Json download_section() override { return core::get_settings("download"); }
    bool verify_files() override {
        const Json general = core::get_settings("general");
        const auto verify = general.find("verifyFiles");
        // Only an explicit false turns verification off. A missing key or a value of another kind,
        // such as the text "false", leaves it on. The order matters too, as get<bool> would throw
        // on a value that is not a boolean.
        return verify == general.end() || !verify->is_boolean() || verify->get<bool>();
    }
};

// Both functions go to core::auth at the moment they are called. Capturing a token here instead
// would leave the engine with an old one after a refresh.
core::drive::TokenSource account_tokens() {
    return {[] { return core::auth::get_credentials()->access_token(); },
            [](const std::string& rejected) { return core::auth::refresh_after_rejection(rejected); }};
}

// Everything the engine holds references to lives as long as it does.
struct DownloadService {
    BridgePage page;
    StoredHistory history;
    StoredSettings settings;
    download::CoreDriveAccess drive{account_tokens()};
    // Must stay the last member. Members are built in the order they are declared and destroyed in
    // reverse, so the ports above exist before the engine takes its references and outlast it.
    download::DownloadEngine engine{download::DownloadPorts{drive, page, history, settings, nullptr, keep_awake_share}};
};

// The shell's handle on the engine. It stores no reference and asks download_engine() on every
// call, so copies of the shared pointer can be held freely.
class ShellView : public TransferEngine {
public:
    bool is_active() const override { return download_engine().is_active(); }
    void cancel() override { download_engine().cancel(); }
    TransferMeter meter() const override {
        auto& engine = download_engine();
        TransferMeter meter;
        meter.active = engine.is_active();
        meter.paused = engine.is_paused();
        auto& state = engine.state();
        // Both byte counts are read under one lock, so the done and total figures belong to the
        // same moment.
        const std::lock_guard lock(state.lock);
        meter.bytes_done = state.bytes_done;
        meter.bytes_total = state.bytes_total;
        return meter;
    }
};

bool is_folder(const std::string& path) {
    std::error_code error;
    // With the error_code overload a missing or unreadable path gives false instead of an
    // exception.
    return !path.empty() && std::filesystem::is_directory(path_from_text(path), error);
}

}  // namespace

download::DownloadEngine& download_engine() {
    // A local static is built once, on the first call, even if several threads arrive together,
    // and lives until the program exits.
    static DownloadService service;
    return service.engine;
}

void start_download_engine() {
    download_engine();
    // The current set is read, changed in one field and written back, so an upload engine
    // registered earlier keeps its place.
    TransferEngines engines = transfer_engines();
    engines.download = std::make_shared<ShellView>();
    set_transfer_engines(std::move(engines));
}

namespace handlers {

Json get_transfer_status(const Args&) {
    const auto& down = download_engine();
    const auto& up = upload_engine();
    return {{"download", {{"active", down.is_active()}, {"paused", down.is_paused()}}},
            {"upload", {{"active", up.is_active()}, {"paused", up.is_paused()}}}};
}

// The checks go from the page's input to the device block and end with ensure_auth, because that
// one may start a sign-in; a request that would be refused anyway never gets that far. Each
// refusal is a record with "error", not a failed call.
Json start_download(const Args& args) {
    const std::string source = args.text(0);
    const std::string dest_folder = args.text(1);
    if (source.empty()) return {{"error", "Add a Google Drive link or pick something from Drive"}};
    if (!is_folder(dest_folder)) return {{"error", "Choose a folder on this computer to save into"}};
    if (device_blocked()) return {{"error", blocked_start_error("download")}};
    if (!ensure_auth()) return {{"error", "Authentication required"}};
    // The folder is remembered only once every check has passed, but before the engine answers, so
    // it is kept even if start then reports an error.
    core::update_config({{"downloadDestination", dest_folder}});
    return download_engine().start(source, dest_folder, args.boolean(2));
}

Json estimate_download_targets(const Args& args) {
    const Json& sources = args.value(0);
    // Checked by hand, because args.list would fail the page's call instead of returning a record
    // it can show.
    if (!sources.is_array()) return {{"success", false}, {"error", "sources must be a list"}};
    if (!ensure_auth()) return {{"success", false}, {"error", "Authentication required"}};
    std::vector<std::string> texts;
    // Entries that are not text are dropped without an error: ["a", 5, null] is estimated as "a"
    // alone.
    for (const auto& source : sources)
        if (source.is_string()) texts.push_back(source.get<std::string>());
    return download_engine().estimate(texts, args.text(1));
}

Json pause_download(const Args&) { return download_engine().pause(); }
Json resume_download(const Args&) { return download_engine().resume(); }
Json cancel_download(const Args&) { return download_engine().cancel(); }

}  // namespace handlers
}  // namespace carrowen::app
