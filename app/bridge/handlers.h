#pragma once
// The handlers behind the operation table, grouped by the area that owns them. Each one
// checks its arguments through Args and calls the owning component.

#include "app/bridge/operation_table.h"

namespace carrowen::app::handlers {

// General operations (general_ops.cpp).
Json browse_local_folder(const Args& args);
Json browse_local_files(const Args& args);
Json open_folder(const Args& args);
Json open_history_item(const Args& args);
Json log_client_events(const Args& args);
Json get_free_space(const Args& args);
Json get_log_folder(const Args& args);
Json open_log_folder(const Args& args);
Json open_drive_item(const Args& args);
Json get_version(const Args& args);
Json get_app_info(const Args& args);

// The dashboard (dashboard_ops.cpp).
Json get_block_status(const Args& args);

// Updates (update_ops.cpp).
Json handle_optional_update(const Args& args);

// Window operations (window_ops.cpp).
Json minimize_window(const Args& args);
Json maximize_window(const Args& args);
Json close_window(const Args& args);

// Stores (store_ops.cpp).
Json get_config(const Args& args);
Json save_config(const Args& args);
Json get_settings(const Args& args);
Json save_settings(const Args& args);
Json get_history(const Args& args);
Json clear_history(const Args& args);
Json get_stats(const Args& args);

// Google account (auth_ops.cpp).
Json get_auth_status(const Args& args);
Json sign_out(const Args& args);
Json authenticate(const Args& args);
Json cancel_sign_in(const Args& args);

// Google Drive picker (drive_ops.cpp).
Json drive_list(const Args& args);
Json drive_resolve(const Args& args);
Json drive_get_path(const Args& args);
Json drive_create_folder(const Args& args);
Json get_recent_drive_locations(const Args& args);
Json add_recent_drive_location(const Args& args);

// Verification reports of finished jobs (report_ops.cpp).
// {"reportId", "available"} of the direction's last job that wrote a report (null, false
// before any).
Json get_last_report(const Args& args);
// {<report id>: still kept} for each id asked about.
Json get_reports(const Args& args);
// Opens the HTML form in the system's program for web pages.
Json open_report(const Args& args);
// A save dialog, then a copy of the "csv" or "html" form where the person chose.
Json save_report(const Args& args);

// Uploads (upload_ops.cpp).
Json start_upload(const Args& args);
Json estimate_upload_targets(const Args& args);
Json pause_upload(const Args& args);
Json resume_upload(const Args& args);
Json cancel_upload(const Args& args);
Json ack_duplicate_prompt(const Args& args);

// Downloads, and the status of both transfer engines (download_ops.cpp).
Json get_transfer_status(const Args& args);
Json start_download(const Args& args);
Json estimate_download_targets(const Args& args);
Json pause_download(const Args& args);
// The running job of `direction` sends `workers` files at a time from the next file on.
Json parallel_transfer(const Args& args);
Json resume_download(const Args& args);
Json cancel_download(const Args& args);

}  // namespace carrowen::app::handlers
