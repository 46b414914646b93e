/*
 * Asks the system for its colour scheme and finds the updater's page. The path list is built
 * without touching the disk, then get_web_path probes it in order, so an earlier entry wins.
 */
#include "updater/appearance.h"

#include <algorithm>
#include <cctype>

#include "platform/process_launch.h"

namespace carrowen::updater {

namespace fs = std::filesystem;

bool system_is_dark() {
    const auto run = platform::run_capture({"defaults", "read", "-g", "AppleInterfaceStyle"}, 2.0);
    if (!run || run->status != 0) return false;
    std::string text = run->output;
    // tolower is undefined for negative char values, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("dark") != std::string::npos;
}

std::vector<fs::path> web_path_candidates(const fs::path& exe_dir, const fs::path& resource_dir,
                                          const fs::path& built_page_dir) {
    std::vector<fs::path> out;
    // An empty folder would turn this into a path relative to the working directory.
    if (!resource_dir.empty()) out.push_back(resource_dir / "web" / "updater.html");
    out.push_back(exe_dir / "web" / "updater.html");
    out.push_back(exe_dir / ".." / "Resources" / "web" / "updater.html");
    out.push_back(exe_dir / ".." / "share" / "carrowen" / "web" / "updater.html");
    // The package keeps the programs in <prefix>/lib/carrowen; a bundle's updater.app sits
    // in the main bundle's Contents/Helpers, whose Resources hold the page.
    out.push_back(exe_dir / ".." / ".." / "share" / "carrowen" / "web" / "updater.html");
    // From Main.app/Contents/Helpers/updater.app/Contents/MacOS, four steps up reach
    // Main.app/Contents.
    out.push_back(exe_dir / ".." / ".." / ".." / ".." / "Resources" / "web" / "updater.html");
    if (!built_page_dir.empty()) out.push_back(built_page_dir / "updater.html");
    return out;
}

fs::path get_web_path(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code ignored;
        // A probe that fails counts as absent. Normalising turns bin/../share into share.
        if (fs::is_regular_file(candidate, ignored)) return candidate.lexically_normal();
    }
    return candidates.empty() ? fs::path() : candidates.back().lexically_normal();
}

}  // namespace carrowen::updater
