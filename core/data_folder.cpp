#include "core/data_folder.h"

#include <mutex>
#include <optional>
#include <vector>

#include "app_logger/logger.h"
#include "platform_paths/platform_paths.h"
#include "base/path_text.h"

namespace carrowen::core {
namespace {
std::mutex g_lock;
std::optional<std::string> g_dir;
}  // namespace

const std::string& APPDATA_DIR() {
    std::vector<std::string> carry_over_problems;
    std::unique_lock guard(g_lock);
    if (!g_dir) {
        const auto dir = platform_paths::get_config_dir();
        carry_over_problems = platform_paths::carry_over_previous_name();
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec || !std::filesystem::is_directory(dir)) {
            throw DataFolderError("Cannot create the data folder " + path_text(dir) + ": " +
                                  (ec ? ec.message() : std::string("not a folder")));
        }
        g_dir = path_text(dir);
    }
    const std::string& dir = *g_dir;
    guard.unlock();
    // The log lives in the folder just made, so it can tell now what the carry-over could
    // not bring: settings or history silently left behind would look like a fresh start.
    for (const auto& problem : carry_over_problems) app_logger::get_logger().warning(problem);
    return dir;
}

void reset_appdata_dir_for_tests() {
    std::lock_guard guard(g_lock);
    g_dir.reset();
}

}  // namespace carrowen::core
