#include "updater/launch.h"

#include "app_logger/logger.h"
#include "base/path_text.h"
#include "platform/process_launch.h"
#include "updater/install_paths.h"

namespace carrowen::updater {

void launch_app(const fs::path& path, InstallKind kind) {
    // Relaunching is a courtesy: the update itself is done or refused already.
    try {
#ifdef __APPLE__
        (void)kind;
        platform::start_detached({"open", path.string()});
#else
        std::error_code ignored;
        const bool folder = kind == InstallKind::AppBundle && fs::is_directory(path, ignored);
        platform::start_detached({path_text(folder ? bundle_executable(path) : path)});
#endif
    } catch (const std::exception& e) {
        app_logger::get_logger("updater").warning("Could not start " + path_text(path) + ": " + e.what());
    }
}

}  // namespace carrowen::updater
