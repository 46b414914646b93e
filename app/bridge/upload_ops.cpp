// The page's upload operations and the engine behind them.

#include "app/bridge/upload_ops.h"
#include "app/shell/keep_awake.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "app/bridge/auth_ops.h"
#include "app/bridge/handlers.h"
#include "app/bridge/page_events.h"
#include "app/shell/close_logic.h"
#include "app/shell/dashboard.h"
#include "app_logger/scrubbing.h"
#include "core/auth/auth_state.h"
#include "core/auth/credential.h"
#include "core/data_folder.h"
#include "core/stores/config_store.h"
#include "core/stores/settings_store.h"
#include "platform/system_trash.h"
#include "upload_engine/drive_ports.h"
#include "upload_engine/upload_run.h"
#include "base/path_text.h"

namespace carrowen::app {
namespace {

class BridgePage : public upload::PageEvents {
public:
    // Unpacks the engine's single JSON array into the separate positional arguments of the page
    // function: [3, "a"] becomes two arguments.
    void emit(std::string_view name, const upload::Json& arguments) override {
        std::vector<Json> args;
        for (const auto& argument : arguments) args.push_back(argument);
        js_call_args(name, args);
    }
};

class Trash : public upload::SystemTrash {
public:
    upload::TrashResult move_to_trash(const std::filesystem::path& path) override {
        const auto outcome = platform::move_to_system_trash(path);
        return {outcome.ok, outcome.error};
    }
};

// Both functions ask the sign-in state at the moment they are called, so the engine, built once,
// follows a later sign-in or a refreshed token.
upload::TokenSource account_tokens() {
    return {[] { return core::auth::get_credentials()->access_token(); },
            [](const std::string& rejected) { return core::auth::refresh_after_rejection(rejected); }};
}

upload::RunSettings run_settings() {
    upload::RunSettings settings;
    settings.upload = core::get_settings("upload");
    const Json general = core::get_settings("general");
    const auto verify = general.find("verifyFiles");
    // Verification is off only for an explicit false; a missing entry or one of another kind, such
    // as "false" as text, leaves it on.
    settings.verify_files = verify == general.end() || !verify->is_boolean() || verify->get<bool>();
    return settings;
}

// Everything the engine holds references to lives as long as it does.
struct UploadService {
    BridgePage page;
    Trash trash;
    upload::CoreDriveAccess drive{account_tokens()};
    // Has to stay the last member: members are built in order and destroyed in reverse, so page,
    // trash and drive exist before the engine and outlive it. The settings go in as functions, so
    // they are read when called and not frozen when the engine is built.
    upload::UploadEngine engine{upload::UploadPorts{drive, page, trash, path_from_text(core::APPDATA_DIR()),
                                                     keep_awake_share},
                                upload::upload_run({run_settings, core::add_history}),
                                [] { return core::get_settings("upload"); }};
};

class ShellView : public TransferEngine {
public:
    bool is_active() const override { return upload_engine().is_active(); }
    void cancel() override { upload_engine().cancel(); }
    TransferMeter meter() const override {
        auto& engine = upload_engine();
        TransferMeter meter;
        meter.active = engine.is_active();
        meter.paused = engine.is_paused();
        meter.waiting = engine.rate_limit().remaining().has_value();
        auto& state = engine.state();
        // The lock makes the two byte counts belong to the same moment; the flags above are read
        // before it and may be slightly older.
        const std::lock_guard lock(state.lock);
        meter.bytes_done = state.bytes_done;
        meter.bytes_total = state.bytes_total;
        return meter;
    }
};

}  // namespace

upload::UploadEngine& upload_engine() {
    static UploadService service;
    return service.engine;
}

void start_upload_engine() {
    // Called for its effect: the engine is built here, at start-up, and not by the page's first
    // upload call.
    upload_engine();
    // Works on a copy and changes just the upload slot, so a download engine registered earlier
    // stays.
    TransferEngines engines = transfer_engines();
    engines.upload = std::make_shared<ShellView>();
    set_transfer_engines(std::move(engines));
}

namespace handlers {

Json start_upload(const Args& args) {
    const std::string local_path = args.text(0);
    const std::string drive_folder = args.text(1);
    // The refusal below echoes the path, and the call log records answers: a path that does
    // not exist is still the user's own.
    app_logger::sensitive({local_path, drive_folder});
    // With an error_code, exists() gives false for a failed lookup, such as a folder without
    // access, instead of throwing, so that case also answers "Not found".
    std::error_code error;
    if (local_path.empty() || !std::filesystem::exists(path_from_text(local_path), error))
        return {{"error", "Not found on this computer: " + local_path}};
    if (drive_folder.empty()) return {{"error", "Choose a Google Drive folder to upload into"}};
    if (device_blocked()) return {{"error", blocked_start_error("upload")}};
    if (!ensure_auth()) return {{"error", "Authentication required"}};
    // Reached only once the checks above have passed, so a refused start keeps the earlier
    // destination.
    core::update_config({{"uploadDestination", drive_folder}});
    return upload_engine().start(local_path, drive_folder, args.boolean(2));
}

Json estimate_upload_targets(const Args& args) {
    const Json& paths = args.value(0);
    if (!paths.is_array()) return {{"success", false}, {"error", "local_paths must be a list"}};
    std::vector<std::string> texts;
    // Entries that are not text are skipped, so ["a.txt", 5] estimates one path; an empty list
    // still goes to the engine.
    for (const auto& path : paths)
        if (path.is_string()) texts.push_back(path.get<std::string>());
    return upload_engine().estimate(texts);
}

Json pause_upload(const Args&) { return upload_engine().pause(); }
Json resume_upload(const Args&) { return upload_engine().resume(); }
Json cancel_upload(const Args&) { return upload_engine().cancel(); }
Json ack_duplicate_prompt(const Args&) { return upload_engine().ack_duplicate_prompt(); }

}  // namespace handlers
}  // namespace carrowen::app
