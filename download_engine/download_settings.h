#pragma once
// The "download" settings section as the engine uses it, with the built-in defaults for
// what is missing or of the wrong type.

#include <nlohmann/json.hpp>

namespace carrowen::download {

struct DownloadSettings {
    bool keep_folder_structure = true;
    bool overwrite_files = false;
    bool include_subfolders = true;
    bool create_original_folder = true;
    bool export_workspace_files = true;
    bool concurrent_downloads = false;
    nlohmann::ordered_json max_concurrent_downloads = 3;  // bounded by clamp_workers

    static DownloadSettings from_json(const nlohmann::ordered_json& section);
};

}  // namespace carrowen::download
