// The page's estimate before a job: files and bytes per chosen path.

#include <filesystem>

#include "upload_engine/file_count.h"
#include "upload_engine/upload_engine.h"
#include "base/path_text.h"

namespace carrowen::upload {

// Walks the chosen paths in order and gives each one its own item, while the totals add up only
// the paths that could be counted. The settings are read once per call and handed to every count,
// so all paths are counted by the same rules.
Json UploadEngine::estimate(const std::vector<std::string>& local_paths) {
    const UploadSettings settings = UploadSettings::from_json(settings_section());
    Json items = Json::array();
    std::int64_t files = 0, bytes = 0;
    for (const auto& text : local_paths) {
        std::error_code error;
        const auto path = path_from_text(text);
        // The error_code overload keeps a path that cannot be examined from throwing; it reads as
        // "Not found", and the other paths are still counted.
        if (text.empty() || !std::filesystem::exists(path, error)) {
            items.push_back({{"ok", false}, {"path", text}, {"files", 0}, {"size", 0}, {"error", "Not found"}});
            continue;
        }
        const FileCount count = count_files(path, settings);
        items.push_back({{"ok", true},
                         {"path", text},
                         {"files", count.files},
                         {"size", count.bytes},
                         {"type", std::filesystem::is_directory(path, error) ? "folder" : "file"}});
        files += count.files;
        bytes += count.bytes;
    }
    return {{"success", true}, {"items", items}, {"totalFiles", files}, {"totalSize", bytes}};
}

}  // namespace carrowen::upload
