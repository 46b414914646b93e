#include "app/qt/resource_folder.h"

#include <QCoreApplication>

namespace carrowen::app {

namespace fs = std::filesystem;

std::vector<fs::path> resource_folder_candidates(const fs::path& exe_dir) {
    // For /usr/lib/carrowen the third entry gives /usr/share/carrowen; for /usr/bin the second one
    // does.
    return {exe_dir, exe_dir.parent_path() / "share" / "carrowen",
            exe_dir.parent_path().parent_path() / "share" / "carrowen", exe_dir.parent_path() / "Resources"};
}

fs::path find_resource_folder(const fs::path& exe_dir) {
    std::error_code ec;
    for (const auto& candidate : resource_folder_candidates(exe_dir)) {
        // With the error_code overload, a folder that cannot be read counts as not holding the
        // page instead of throwing.
        if (fs::is_regular_file(candidate / "web" / "index.html", ec)) return candidate;
    }
    return exe_dir;
}

fs::path resource_folder() {
    // applicationDirPath follows the /usr/bin link to the program's real folder.
    // As wide text: a std::string would be read in the ANSI code page on Windows.
    return find_resource_folder(fs::path(QCoreApplication::applicationDirPath().toStdWString()));
}

fs::path get_resource_path(const std::string& relative_path) {
    return resource_folder() / relative_path;
}

}  // namespace carrowen::app
