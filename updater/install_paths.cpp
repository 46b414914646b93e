#include "updater/install_paths.h"

#include "app_config/app_config.h"
#include "base/path_text.h"
#include "platform_paths/platform_paths.h"

namespace carrowen::updater {

namespace {

// A folder named just ".app" does not count, as stripping it would leave no name.
bool ends_with_app(const fs::path& folder) {
    const std::string name = folder.filename().string();
    return name.size() > 4 && name.ends_with(".app");
}

std::string strip_app(std::string name) {
    if (name.ends_with(".app")) name.resize(name.size() - 4);
    return name;
}

}  // namespace

fs::path backup_path_for(const fs::path& installed) {
    fs::path out = installed;
    // += extends the last name, where / would add a level: Carrowen.app becomes Carrowen.app.old
    // in the same parent folder.
    out += ".old";
    return out;
}

fs::path staging_path_for(const fs::path& installed) {
    fs::path out = installed;
    out += ".new";
    return out;
}

fs::path current_app_path(const nlohmann::ordered_json& record, const InstallContext& context) {
    if (const auto it = record.find("main_exe_path"); it != record.end() && it->is_string()) {
        const std::string given = it->get<std::string>();
        // UTF-8 text: fs::path(std::string) would read it in the ANSI code page on Windows.
        if (!given.empty()) return path_from_text(given);
    }
    if (context.kind == InstallKind::Executable) {
        if (context.packaged) {
            return context.updater_executable.parent_path() /
                   (std::string(app_config::APP_NAME) + ".exe");
        }
        return platform_paths::get_exe_path().value_or(fs::path());
    }
    fs::path outermost;
    for (fs::path folder = context.updater_executable.parent_path();
         !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        if (ends_with_app(folder)) outermost = folder;
        if (folder.parent_path() == folder) break;
    }
    if (!outermost.empty()) return outermost;
    return platform_paths::get_app_bundle_path().value_or(fs::path());
}

std::string process_name_for(const fs::path& installed, InstallKind kind) {
    const std::string name = path_text(installed.filename());
    if (kind == InstallKind::Executable) return name;
    return strip_app(name);
}

fs::path bundle_executable(const fs::path& bundle) {
    return bundle / "Contents" / "MacOS" / strip_app(path_text(bundle.filename()));
}

}  // namespace carrowen::updater
