#pragma once
// Which installation the updater replaces and which process it waits for.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "updater/install_kind.h"

namespace carrowen::updater {

struct InstallContext {
    InstallKind kind = SYSTEM_INSTALL_KIND;
    fs::path updater_executable;  // the running updater
    bool packaged = true;         // Windows: the updater sits beside Carrowen.exe
};

// The record's `main_exe_path` when it is not empty; else, for an executable, Carrowen.exe
// beside the updater (packaged) or the running executable; for an application folder, the
// outermost ".app" folder holding the updater (the main bundle, not the updater's own),
// else the running bundle. Empty when none of them is known.
fs::path current_app_path(const nlohmann::ordered_json& record, const InstallContext& context);

// Windows: the file name with its extension ("Carrowen.exe"); elsewhere the folder's
// name without ".app" ("Carrowen"), which is the name of the executable inside it.
std::string process_name_for(const fs::path& installed, InstallKind kind);

// The executable inside an application folder: Contents/MacOS/<name without ".app">.
fs::path bundle_executable(const fs::path& bundle);

}  // namespace carrowen::updater
