/*
 * Fills this program's stores from the files two older programs left behind. The settings and
 * history steps each write their own store file, while the places step only changes the
 * configuration object in memory, which is saved afterwards together with the flag that stops
 * later runs. The configuration lock is held from the first read to that save, and the settings
 * and history locks are taken inside it, one after the other. Existing store files and
 * configuration keys win over imported values.
 */
#include "core/stores/legacy_import.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>

#include "app_logger/logger.h"
#include "platform_paths/platform_paths.h"
#include "core/stores/json_store.h"
#include "core/stores/settings_store.h"
#include "core/stores/store_locks.h"
#include "core/stores/store_paths.h"

namespace carrowen::core {
namespace fs = std::filesystem;

namespace {

constexpr const char* DOWNLOADER = "Brennick";
constexpr const char* UPLOADER = "Tallowin";

Json read_legacy(const char* program, const char* file, const Json& fallback) {
    return load_json(platform_paths::get_legacy_config_dir(program) / file, fallback);
}

// Adds or replaces the listed keys that `from` holds, so a default in `to` survives when the old
// file lacks the key. Values are taken over unconverted. find() on a JSON value that is not an
// object yields end(), so such a file contributes nothing.
void copy_keys(const Json& from, Json& to, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (const auto found = from.find(key); found != from.end()) to[key] = *found;
    }
}

// "Present and not empty", as the older programs understood it.
bool truthy(const Json* value) {
    if (!value || value->is_null()) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) return !value->get_ref<const std::string&>().empty();
    return !value->empty();  // list or object
}

// The pointer leads into `record` and is valid only while that lives unchanged. Null means the key
// is missing; a key holding JSON null gives a pointer to that null.
const Json* field(const Json& record, const char* key) {
    const auto found = record.find(key);
    return found == record.end() ? nullptr : &*found;
}

void import_settings() {
    const auto path = store_path(SETTINGS_FILE);
    // The existence check belongs under the lock, or a save finishing between check and write
    // would be overwritten. get_settings() takes no lock itself; save_settings() would lock this
    // non-recursive mutex a second time, hence the direct save_json below.
    std::lock_guard store_lock(settings_store_lock());
    if (fs::exists(path)) return;
    Json settings = get_settings();
    const Json downloader = read_legacy(DOWNLOADER, "settings.json", Json::object());
    copy_keys(downloader, settings["download"],
              {"keepFolderStructure", "overwriteFiles", "includeSubfolders", "createOriginalFolder",
               "concurrentDownloads"});
    const Json uploader = read_legacy(UPLOADER, "settings.json", Json::object());
    copy_keys(uploader, settings["upload"],
              {"includeSubfolders", "autoDelete", "concurrentUploads", "maxConcurrentUploads",
               "chunkingEnabled", "skipDuplicateFiles", "autoUpload", "autoUploadCountdown"});
    copy_keys(uploader, settings["general"], {"autoClose", "autoCloseDelay"});
    save_json(path, settings);
}

// Returns a reference so that sorting copies no text; `none` is static because the reference must
// outlive the call.
const std::string& start_time_of(const Json& record) {
    static const std::string none;
    const Json* time = field(record, "startTime");
    return time && time->is_string() ? time->get_ref<const std::string&>() : none;
}

void import_history() {
    const auto path = store_path(HISTORY_FILE);
    std::lock_guard store_lock(history_store_lock());
    if (fs::exists(path)) return;
    Json history = Json::array();
    const auto take = [&history](const Json& list, const char* direction) {
        for (const auto& entry : list) {
            if (!entry.is_object()) continue;
            Json record = entry;
            record["direction"] = direction;
            history.push_back(std::move(record));
        }
    };
    take(read_legacy(DOWNLOADER, "download_history.json", Json::array()), "download");
    take(read_legacy(UPLOADER, "upload_history.json", Json::array()), "upload");
    // Newest first; records without a time sort last (as the empty text); stable, so the
    // downloader's records come first on equal times.
    std::stable_sort(history.begin(), history.end(), [](const Json& a, const Json& b) {
        return start_time_of(a) > start_time_of(b);
    });
    // Cutting after the sort drops the tail of the order: 150 and 120 records make 270, and the
    // last 70 go.
    if (history.size() > static_cast<std::size_t>(HISTORY_LIMIT)) {
        history.erase(history.begin() + HISTORY_LIMIT, history.end());
    }
    save_json(path, history);
}

void import_places(Json& config) {
    const Json uploader = read_legacy(UPLOADER, "upload_config.json", Json::object());
    const Json downloader = read_legacy(DOWNLOADER, "download_config.json", Json::object());
    const auto set_missing = [&config](const char* key, Json value) {
        // A key that is present with null still counts as present and is kept.
        if (!config.contains(key)) config[key] = std::move(value);
    };
    // A last folder "D:/a" becomes ["D:/a"]; a missing, null or empty value becomes [], so no
    // blank source is stored.
    const auto one_or_none = [](const Json* value) {
        return truthy(value) ? Json::array({*value}) : Json::array();
    };
    const auto or_empty_text = [](const Json* value) { return value ? *value : Json(""); };
    set_missing("uploadSources", one_or_none(field(uploader, "lastFolder")));
    set_missing("uploadDestination", or_empty_text(field(uploader, "lastFolderId")));
    set_missing("downloadSources", one_or_none(field(downloader, "lastUrl")));
    set_missing("downloadDestination", or_empty_text(field(downloader, "lastFolder")));
}

}  // namespace

void migrate_legacy_data() {
    try {
        const auto config_path = store_path(CONFIG_FILE);
        // Held throughout, so a configuration update made meanwhile is not written over.
        std::lock_guard store_lock(config_store_lock());
        Json config = load_json(config_path, Json::object());
        const auto flag = config.find("legacyMigrated");
        // Compared with the JSON boolean, so 1 or "true" does not count as migrated.
        if (flag != config.end() && *flag == true) return;
        // The inner try covers the three steps together: an exception in one skips those after it,
        // yet control still reaches the flag and the save below.
        try {
            import_settings();
            import_history();
            import_places(config);
        } catch (const std::exception& e) {
            app_logger::get_logger().warning(std::string("Legacy data migration skipped: ") +
                                             e.what());
        }
        config["legacyMigrated"] = true;
        save_json(config_path, config);
    } catch (const std::exception& e) {
        // Only the data folder itself can fail here; the start-up goes on regardless.
        app_logger::get_logger().warning(std::string("Legacy data migration skipped: ") + e.what());
    }
}

}  // namespace carrowen::core
