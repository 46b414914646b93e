/*
 * Decides by name alone which files an upload leaves out; the settings can switch the filter off.
 */
#include "upload_engine/system_files.h"

#include <algorithm>
#include <cctype>

namespace carrowen::upload {

bool is_system_file(std::string_view name) {
    std::string lower(name);
    // The listed names are lower case, so the name is lowered before the lookup.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return SYSTEM_FILE_NAMES.contains(lower) || name.starts_with("~$") || name.starts_with("._");
}

bool wanted(std::string_view name, const UploadSettings& settings) {
    return !(settings.skip_system_files && is_system_file(name));
}

}  // namespace carrowen::upload
