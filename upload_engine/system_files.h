#pragma once
// Files the operating systems leave in folders, which a folder upload leaves out.

#include <set>
#include <string>
#include <string_view>

#include "upload_engine/upload_settings.h"

namespace carrowen::upload {

inline const std::set<std::string, std::less<>> SYSTEM_FILE_NAMES = {".ds_store", "thumbs.db", "desktop.ini",
                                                                     "ehthumbs.db", "ehthumbs_vista.db"};

// A listed name (case ignored), or a name beginning with "~$" or "._".
bool is_system_file(std::string_view name);
// False only when system files are skipped and `name` is one.
bool wanted(std::string_view name, const UploadSettings& settings);

}  // namespace carrowen::upload
