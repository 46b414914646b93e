/*
 * Finds the macOS application bundle that contains a path by walking up its parent folders; for
 * the running program, the walk starts at its executable.
 */
#include "platform_paths/platform_paths.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <vector>
#endif

namespace carrowen::platform_paths {

std::optional<fs::path> find_app_bundle(const std::initializer_list<fs::path>& starting_points) {
    for (const fs::path& start : starting_points) {
        if (start.empty()) continue;
        // From /Applications/Demo.app/Contents/MacOS/demo the walk goes up three levels and
        // returns /Applications/Demo.app. It ends at the root, or at the empty path for a relative
        // start.
        for (fs::path p = start;; p = p.parent_path()) {
            if (p.filename().extension() == ".app") return p;
            if (!p.has_relative_path() || p.parent_path() == p) break;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> get_app_bundle_path() {
#ifdef __APPLE__
    uint32_t size = 0;
    // With no room given, this call only fills in the size needed.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
    std::error_code ec;
    fs::path exe = fs::weakly_canonical(fs::path(buffer.data()), ec);
    if (ec) exe = fs::path(buffer.data());
    return find_app_bundle({exe});
#else
    return std::nullopt;
#endif
}

}  // namespace carrowen::platform_paths
