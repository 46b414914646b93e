#pragma once
// Starting the installed program again.

#include <filesystem>

#include "updater/install_kind.h"

namespace carrowen::updater {

// macOS: `open <path>`. Windows: the executable itself, without a console. Elsewhere an
// application folder's executable (Contents/MacOS/<name>), else the path itself, started
// directly. Never fails: a start that does not happen is only logged.
void launch_app(const fs::path& path, InstallKind kind);

}  // namespace carrowen::updater
