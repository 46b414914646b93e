#include "updater/launch.h"

#include "app_logger/logger.h"
#include "platform/process_launch.h"
#include "updater/install_paths.h"

namespace carrowen::updater {

void launch_app(const fs::path& path, InstallKind kind) {
    try {
        bool started = false;
#ifdef __APPLE__
        (void)kind;
        started = platform::start_detached({"open", path.string()});
#else
        std::error_code ignored;
        const bool folder = kind == InstallKind::AppBundle && fs::is_directory(path, ignored);
        started = platform::start_detached({(folder ? bundle_executable(path) : path).string()});
#endif
        if (!started) app_logger::get_logger("updater").warning("Could not start " + path.string());
    } catch (...) {
        // Relaunching is a courtesy; the update itself is done or refused already.
    }
}

}  // namespace carrowen::updater
