/*
 * Builds the full settings from the built-in defaults and what settings.json holds, and writes
 * changes back. Reading and saving both pass through merge_over_defaults, so callers get all three
 * sections even when the file lacks some. A save loads, merges, compares and writes in one hold of
 * the settings lock, while a read takes no store lock here.
 */
#include "core/stores/settings_store.h"

#include <array>
#include <mutex>
#include <string>

#include "app_logger/logger.h"
#include "core/stores/store_errors.h"
#include "core/stores/store_locks.h"
#include "core/stores/store_paths.h"

namespace carrowen::core {
namespace {

constexpr std::array<const char*, 3> SECTIONS = {"download", "upload", "general"};

// Entries are laid over by key without checking the value's type, so a reader of a setting must
// still expect a wrong one. With {"general": {"theme": "dark"}} saved, "general" comes out with
// its ten default keys and only theme replaced.
Json merge_over_defaults(const Json& saved) {
    Json merged = Json::object();
    for (const char* name : SECTIONS) {
        // A copy, so that the entries laid over it never reach the shared defaults.
        Json section = DEFAULT_SETTINGS().at(name);
        const auto found = saved.find(name);
        if (found != saved.end() && found->is_object()) {
            for (const auto& [key, value] : found->items()) section[key] = value;
        } else if (found != saved.end() && !found->is_null()) {
            app_logger::get_logger().warning(std::string("Settings section '") + name + "' is " +
                                             found->type_name() +
                                             ", not an object; using its defaults");
        }
        merged[name] = std::move(section);
    }
    return merged;
}

// The replace handler turns invalid UTF-8 into a substitute character. With the default handler
// dump would throw, and save_settings would be left before its write.
std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

const Json& DEFAULT_SETTINGS() {
    // Parsed once, on the first call; the language makes this initialisation thread-safe, and the
    // returned reference stays valid until static objects are destroyed. A typing error in the
    // text shows only then, as a parse exception.
    static const Json defaults = Json::parse(R"({
        "download": {
            "keepFolderStructure": true,
            "overwriteFiles": false,
            "includeSubfolders": true,
            "createOriginalFolder": true,
            "exportWorkspaceFiles": true,
            "concurrentDownloads": false,
            "maxConcurrentDownloads": 3,
            "limitMbps": 0
        },
        "upload": {
            "includeSubfolders": true,
            "createFolderOnDrive": true,
            "skipSystemFiles": true,
            "skipDuplicateFiles": false,
            "autoDelete": false,
            "concurrentUploads": false,
            "maxConcurrentUploads": 4,
            "chunkingEnabled": true,
            "autoUpload": false,
            "autoUploadCountdown": 60,
            "limitMbps": 0
        },
        "general": {
            "verifyFiles": true,
            "autoClose": false,
            "autoCloseDelay": 5,
            "theme": "system",
            "keepAwake": true,
            "notifications": true,
            "networkPatienceMinutes": 0,
            "limitSchedule": "always",
            "limitFromHour": 8,
            "limitUntilHour": 18
        }
    })");
    return defaults;
}

Json get_settings() {
    return merge_over_defaults(load_json(store_path(SETTINGS_FILE), Json::object()));
}

Json get_settings(std::string_view section) {
    Json merged = get_settings();
    const auto found = merged.find(section);
    if (found == merged.end()) {
        throw StoreArgumentError("Unknown settings section: " + std::string(section));
    }
    return std::move(*found);
}

Json save_settings(const Json& settings, bool* written) {
    if (!settings.is_object()) {
        throw StoreArgumentError(std::string("Settings must be an object, not ") +
                                 settings.type_name());
    }
    const auto path = store_path(SETTINGS_FILE);
    std::vector<std::string> change_lines;
    Json current;
    {
        // The whole read-modify-write, so that concurrent saves never lose an entry.
        std::lock_guard store_lock(settings_store_lock());
        // Loaded afresh under the lock, so entries another call has just saved are part of what is
        // written back.
        current = merge_over_defaults(load_json(path, Json::object()));
        for (const char* name : SECTIONS) {
            const auto given = settings.find(name);
            if (given == settings.end() || !given->is_object()) continue;
            Json& section = current[name];
            std::string changes;
            // The comparison must come before the loop that overwrites the section, or nothing
            // would ever differ. Numbers compare by value: 5.0 given over a stored 5 is no change
            // and is not listed, though it is still stored.
            for (const auto& [key, value] : given->items()) {
                const auto old = section.find(key);
                if (old != section.end() && *old == value) continue;
                if (!changes.empty()) changes += ", ";
                changes += key + "=" + compact(value);
            }
            if (!changes.empty()) {
                change_lines.push_back(std::string("Settings changed (") + name + "): " + changes);
            }
            for (const auto& [key, value] : given->items()) section[key] = value;
        }
        // Runs even when nothing changed. The merged settings are returned whatever the result, so
        // only `written` tells the caller of a failure.
        const bool saved = save_json(path, current);
        if (written != nullptr) *written = saved;
    }
    // Logged after the lock is released, so other saves need not wait for the log.
    for (const auto& line : change_lines) app_logger::get_logger().info(line);
    return current;
}

}  // namespace carrowen::core
