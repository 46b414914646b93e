/*
 * Reads the settings section key by key, with a fallback for each switch that is missing or not a
 * boolean, so a damaged section still gives usable settings.
 */
#include "download_engine/download_settings.h"

namespace carrowen::download {
namespace {

bool flag(const nlohmann::ordered_json& section, const char* key, bool fallback) {
    if (!section.is_object()) return fallback;
    const auto it = section.find(key);
    // The type is tested before the read, so text such as "true" or the number 1 gives the
    // fallback instead of an exception.
    return it != section.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

DownloadSettings DownloadSettings::from_json(const nlohmann::ordered_json& section) {
    DownloadSettings settings;
    settings.keep_folder_structure = flag(section, "keepFolderStructure", true);
    settings.overwrite_files = flag(section, "overwriteFiles", false);
    settings.include_subfolders = flag(section, "includeSubfolders", true);
    settings.create_original_folder = flag(section, "createOriginalFolder", true);
    settings.export_workspace_files = flag(section, "exportWorkspaceFiles", true);
    settings.concurrent_downloads = flag(section, "concurrentDownloads", false);
    // Copied as raw JSON of whatever type; run() passes it to clamp_workers before it is used as a
    // count.
    if (section.is_object() && section.contains("maxConcurrentDownloads"))
        settings.max_concurrent_downloads = section["maxConcurrentDownloads"];
    return settings;
}

}  // namespace carrowen::download
