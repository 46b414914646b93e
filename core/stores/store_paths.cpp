#include "core/stores/store_paths.h"

#include "core/data_folder.h"

namespace carrowen::core {

std::filesystem::path store_path(const char* file) {
    return std::filesystem::path(APPDATA_DIR()) / file;
}

}  // namespace carrowen::core
