#include "app/qt/resource_folder.h"

#include <QCoreApplication>

namespace carrowen::app {

namespace fs = std::filesystem;

fs::path resource_folder() {
    const fs::path exe_dir = QCoreApplication::applicationDirPath().toStdString();
    std::error_code ec;
    if (fs::exists(exe_dir / "web" / "index.html", ec)) return exe_dir;
    // Installed layout: <prefix>/bin/carrowen with resources in <prefix>/share/carrowen.
    const fs::path installed = exe_dir.parent_path() / "share" / "carrowen";
    if (fs::exists(installed / "web" / "index.html", ec)) return installed;
    return exe_dir;
}

fs::path get_resource_path(const std::string& relative_path) {
    return resource_folder() / relative_path;
}

}  // namespace carrowen::app
