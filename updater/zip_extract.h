#pragma once
// Unpacking a downloaded archive that holds the new application folder.

#include <filesystem>
#include <optional>

namespace carrowen::updater {

namespace fs = std::filesystem;

struct Extraction {
    std::optional<fs::path> app;  // the application folder found, if any
    fs::path folder;              // where the archive was unpacked (delete it when done)
};

// Unpacks `zip` with `ditto -x -k` (which keeps symbolic links, permissions and extended
// attributes) into "<archive name>_extracted" beside it, replacing an earlier one. The
// application is the folder directly inside named "Carrowen.app", else the first other
// ".app" folder found. Failures are logged and leave `app` empty.
Extraction extract_app_from_zip(const fs::path& zip);

}  // namespace carrowen::updater
