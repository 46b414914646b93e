#pragma once
// Files and folders dropped onto the main window.

#include <string>
#include <vector>

#include "app/bridge/bridge_error.h"

namespace carrowen::app {

// {path, type} for each dropped path that exists, in drop order; type is "folder" for a
// directory and "file" otherwise. Empty paths and paths that do not exist are left out.
Json usable_drop_items(const std::vector<std::string>& paths);

// Logs "Dropped on the window: <usable> of <dropped> item(s) usable" (counts only) and
// raises onFilesDropped when at least one item is usable. Never throws.
void on_files_dropped(const std::vector<std::string>& paths);

}  // namespace carrowen::app
