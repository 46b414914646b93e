// One line per operation: name, handler, parameters, defaults of the trailing optional
// parameters. Grouped by the area that owns the handler.
#include "app/bridge/operations.h"

#include "app/bridge/handlers.h"

namespace carrowen::app {
namespace {

namespace h = handlers;

// Handlers read their arguments by position, so the order of the parameter names must match the
// indexes used there: drive_list takes kind at 0 and search at 4. Moving a name in a row means
// changing its handler as well.
std::vector<Operation> all_operations() {
    // Defaults line up with the end of the parameter list. drive_list has five parameters and four
    // defaults, so 5 - 4 = 1 is required; a call with kind alone gets null, null, true and null
    // for the rest. A nullptr here becomes JSON null, which drive_list reads as empty text.
    return {
        // General
        {"browse_local_files", h::browse_local_files, {}, {}},
        {"browse_local_folder", h::browse_local_folder, {"purpose"}, {"upload"}},
        {"get_app_info", h::get_app_info, {}, {}},
        {"get_block_status", h::get_block_status, {}, {}},
        {"get_free_space", h::get_free_space, {"folder_path"}, {nullptr}},
        {"get_log_folder", h::get_log_folder, {}, {}},
        {"get_version", h::get_version, {}, {}},
        {"handle_optional_update", h::handle_optional_update, {"update_now"}, {}},
        {"log_client_events", h::log_client_events, {"events"}, {}},
        {"open_drive_item", h::open_drive_item, {"item_id", "is_folder"}, {true}},
        {"open_folder", h::open_folder, {"folder_path"}, {}},
        {"open_history_item", h::open_history_item, {"local_path"}, {}},
        {"open_log_folder", h::open_log_folder, {}, {}},
        // Window
        {"close_window", h::close_window, {}, {}},
        {"maximize_window", h::maximize_window, {}, {}},
        {"minimize_window", h::minimize_window, {}, {}},
        // Google account
        {"authenticate", h::authenticate, {}, {}},
        {"cancel_sign_in", h::cancel_sign_in, {}, {}},
        {"get_auth_status", h::get_auth_status, {}, {}},
        {"sign_out", h::sign_out, {}, {}},
        // Google Drive
        {"add_recent_drive_location", h::add_recent_drive_location, {"item"}, {nullptr}},
        {"drive_create_folder", h::drive_create_folder, {"parent_id", "name"}, {}},
        {"drive_get_path", h::drive_get_path, {"item_id"}, {}},
        {"drive_list", h::drive_list, {"kind", "folder_id", "page_token", "show_files", "search"},
         {nullptr, nullptr, true, nullptr}},
        {"drive_resolve", h::drive_resolve, {"value"}, {}},
        {"get_recent_drive_locations", h::get_recent_drive_locations, {}, {}},
        // Settings, configuration and history
        {"clear_history", h::clear_history, {"direction"}, {nullptr}},
        {"get_config", h::get_config, {}, {}},
        {"get_history", h::get_history, {}, {}},
        {"get_settings", h::get_settings, {}, {}},
        {"get_stats", h::get_stats, {}, {}},
        {"save_config", h::save_config, {"values"}, {}},
        {"save_settings", h::save_settings, {"settings"}, {}},
        // Verification reports
        {"get_last_report", h::get_last_report, {"direction"}, {}},
        {"get_reports", h::get_reports, {"report_ids"}, {}},
        {"open_report", h::open_report, {"report_id"}, {}},
        {"save_report", h::save_report, {"report_id", "format"}, {}},
        // Downloads, and both engines' status
        {"cancel_download", h::cancel_download, {}, {}},
        {"estimate_download_targets", h::estimate_download_targets, {"sources", "dest_folder"}, {}},
        {"get_transfer_status", h::get_transfer_status, {}, {}},
        {"pause_download", h::pause_download, {}, {}},
        {"parallel_transfer", h::parallel_transfer, {"direction", "workers"}, {}},
        {"resume_download", h::resume_download, {}, {}},
        {"start_download", h::start_download, {"source", "dest_folder", "resume"}, {false}},
        // Uploads
        {"ack_duplicate_prompt", h::ack_duplicate_prompt, {}, {}},
        {"cancel_upload", h::cancel_upload, {}, {}},
        {"estimate_upload_targets", h::estimate_upload_targets, {"local_paths"}, {}},
        {"pause_upload", h::pause_upload, {}, {}},
        {"resume_upload", h::resume_upload, {}, {}},
        {"start_upload", h::start_upload, {"local_path", "drive_folder", "resume"}, {false}},
    };
}

}  // namespace

// The table is built on the first call, and the language makes that safe when several threads
// arrive at once. It stays unchanged until the program ends, so references to it and to its rows
// can be kept. An error in the rows, such as a duplicate name, therefore shows up at first use and
// not at compile time.
const OperationTable& operation_table() {
    static const OperationTable table(all_operations());
    return table;
}

// C++ callers use this entry too: ensure_auth runs authenticate through it, so that sign-in is
// checked and logged like one the page asked for.
Json call_operation(std::string_view name, const Json& args, std::stop_token stop) {
    return operation_table().call(name, args, std::move(stop));
}

// The views point at the string literals in the rows above, so they remain valid after the vector
// is gone.
std::vector<std::string_view> operation_names() { return operation_table().names(); }

// For start_upload the entry holds the params local_path, drive_folder and resume with required 2,
// because only resume has a default.
Json operation_manifest() {
    Json out = Json::array();
    for (const auto name : operation_names()) {
        // The name was just taken from the same table, so find cannot come back empty here.
        const Operation& op = *operation_table().find(name);
        // Starts as an explicit array, so an operation without parameters gives [] and not null.
        Json params = Json::array();
        for (const auto param : op.params) params.push_back(param);
        out.push_back({{"name", name}, {"params", params}, {"required", op.required_args()}});
    }
    return out;
}

}  // namespace carrowen::app
