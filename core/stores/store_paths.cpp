/*
 * Joins a store's file name to the data folder, converted from text.
 */
#include "core/stores/store_paths.h"

#include "core/data_folder.h"
#include "base/path_text.h"

namespace carrowen::core {

std::filesystem::path store_path(const char* file) {
    return path_from_text(APPDATA_DIR()) / file;
}

}  // namespace carrowen::core
