// The bridge operations that belong to no other area: pickers, opening folders and Drive
// pages, the page's own log lines, free space, version and application facts.
#include <filesystem>

#include "app_config/app_config.h"
#include "base/path_text.h"
#include "app/bridge/desktop_open.h"
#include "app/bridge/handlers.h"
#include "app/bridge/page_events.h"
#include "app/bridge/value_shape.h"
#include "app_logger/logger.h"
#include "platform_paths/platform_paths.h"
#include "core/stores/config_store.h"

namespace carrowen::app::handlers {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_CLIENT_EVENTS = 200;
constexpr std::size_t MAX_CLIENT_MESSAGE_CHARS = 4000;

// A missing key and a value that is not text both give an empty string, so the pickers can pass
// the result on without checks.
std::string config_text(const char* key) {
    const Json config = core::get_config();
    const auto it = config.find(key);
    return it != config.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing, non-text or unknown level is logged as Debug, so an odd entry is still written.
app_logger::Level client_level(const Json& entry) {
    const auto it = entry.find("level");
    if (it == entry.end() || !it->is_string()) return app_logger::Level::Debug;
    const auto& level = it->get_ref<const std::string&>();
    if (level == "error") return app_logger::Level::Error;
    if (level == "warning") return app_logger::Level::Warning;
    if (level == "info") return app_logger::Level::Info;
    return app_logger::Level::Debug;
}

std::string client_message(const Json& entry) {
    const auto it = entry.find("message");
    if (it == entry.end() || it->is_null()) return {};
    // A message that is not text is written as compact JSON. The replace handler matters: by
    // default dump throws on invalid UTF-8, and one bad message would end the whole batch.
    const std::string text = it->is_string() ? it->get<std::string>()
                                             : it->dump(-1, ' ', false, Json::error_handler_t::replace);
    return utf8_prefix(text, MAX_CLIENT_MESSAGE_CHARS);
}

std::string text_or_empty(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string log_folder() {
    return path_text(platform_paths::get_log_file_path().parent_path());
}

}  // namespace

Json browse_local_folder(const Args& args) {
    const auto window = get_window();
    if (!window) return nullptr;
    const Json& purpose = args.value(0);
    // Every purpose other than "upload", null included, uses the download folder.
    const char* key = purpose == "upload" ? "lastLocalUploadDir" : "lastLocalDownloadDir";
    const auto chosen = window->choose_folder(config_text(key));
    // Without a choice the page gets null and the remembered folder stays as it was.
    if (!chosen) return nullptr;
    core::update_config(Json{{key, *chosen}});
    return *chosen;
}

Json browse_local_files(const Args&) {
    const auto window = get_window();
    if (!window) return Json::array();
    const auto chosen = window->choose_files(config_text("lastLocalUploadDir"));
    if (!chosen.empty()) {
        // The folder of the first file is what gets remembered: /data/in/x.bin stores /data/in.
        // browse_local_folder starts from the same key for uploads, so the two pickers follow each
        // other.
        const auto folder = path_text(path_from_text(chosen.front()).parent_path());
        core::update_config(Json{{"lastLocalUploadDir", folder}});
    }
    return chosen;
}

// A history record's localPath may be null; like an empty path it opens nothing.
Json open_folder(const Args& args) { return open_path(text_or_empty(args.value(0))); }

Json open_history_item(const Args& args) { return open_path(text_or_empty(args.value(0))); }

Json log_client_events(const Args& args) {
    const Json& events = args.value(0);
    if (!events.is_array()) return true;  // null or not a list: nothing to write
    auto& log = app_logger::get_logger("ui");
    std::size_t taken = 0;
    for (const auto& entry : events) {
        // The counter is compared before it is raised, so entries 0 to 199 are handled and the
        // next one ends the loop. Entries that are not records count towards the limit as well,
        // which bounds the work for any list.
        if (taken++ == MAX_CLIENT_EVENTS) break;
        if (!entry.is_object()) continue;
        log.log(client_level(entry), client_message(entry));
    }
    return true;
}

Json get_free_space(const Args& args) {
    const Json& folder = args.value(0);
    if (!folder.is_string() || folder.get_ref<const std::string&>().empty()) return nullptr;
    std::error_code ec;
    const auto info = fs::space(path_from_text(folder.get<std::string>()), ec);
    // The standard library marks an unknown figure with the largest uintmax_t value; without this
    // test the page would show it as an enormous amount of free space.
    if (ec || info.available == static_cast<std::uintmax_t>(-1)) return nullptr;
    return info.available;
}

Json get_log_folder(const Args&) { return log_folder(); }

Json open_log_folder(const Args&) { return open_path(log_folder()); }

Json open_drive_item(const Args& args) {
    const Json& item_id = args.value(0);
    // Read before the id is examined, so a second argument of the wrong kind fails the call even
    // when the id is empty.
    const bool is_folder = args.boolean(1);
    if (!item_id.is_string() || item_id.get_ref<const std::string&>().empty()) return false;
    open_url(drive_item_url(item_id.get<std::string>(), is_folder));
    return true;
}

Json get_version(const Args&) { return app_config::APP_VERSION; }

// The page learns only whether a dashboard id is set, not the id itself.
Json get_app_info(const Args&) {
    return Json{{"name", app_config::APP_NAME},
                {"version", app_config::APP_VERSION},
                {"dashboardRegistered", !app_config::DASHBOARD_APP_ID().empty()}};
}

}  // namespace carrowen::app::handlers
