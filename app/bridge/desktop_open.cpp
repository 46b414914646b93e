#include "app/bridge/desktop_open.h"
#include "base/path_text.h"

#include <filesystem>

#include "core/drive/drive_ids.h"
#include "platform/process_launch.h"

namespace carrowen::app {

namespace fs = std::filesystem;

bool open_path(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // Absolute, so that a relative folder named like an option is never read as one.
    const fs::path item = fs::absolute(path_from_text(path), ec);
    if (ec) return false;
    // For the file /data/a.txt, folder is /data and item stays the file, and the command gets
    // both. A missing path is taken as a folder here and refused by the next check.
    const fs::path folder = fs::is_regular_file(item, ec) ? item.parent_path() : item;
    if (!fs::is_directory(folder, ec)) return false;
    return platform::run_opener(
        platform::show_folder_command(path_text(folder), path_text(item), platform::this_system()));
}

bool open_url(const std::string& url) { return platform::open_with_default(url); }

bool open_document(const fs::path& file) {
    std::error_code ec;
    // Absolute, so that the opener never reads it as an option.
    const fs::path item = fs::absolute(file, ec);
    if (ec || !fs::is_regular_file(item, ec)) return false;
    return platform::open_with_default(path_text(item));
}

std::string drive_item_url(const std::string& item_id, bool is_folder) {
    return core::drive::drive_item_link(item_id, is_folder);
}

}  // namespace carrowen::app
