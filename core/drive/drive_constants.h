#pragma once
// Drive values shared by the picker and both transfer engines.

#include <string_view>

#include "core/http/http_client.h"

namespace carrowen::core::drive {

inline constexpr std::string_view FOLDER_MIME = "application/vnd.google-apps.folder";
inline constexpr std::string_view SHORTCUT_MIME = "application/vnd.google-apps.shortcut";
// Every Google-native type starts with this; most of them have no binary content.
inline constexpr std::string_view WORKSPACE_PREFIX = "application/vnd.google-apps.";

// Added to every files.get and files.create, so items of shared drives are found too.
inline const http::Params ALL_DRIVES = {{"supportsAllDrives", "true"}};
// Added to every files.list.
inline const http::Params ALL_DRIVES_LIST = {{"supportsAllDrives", "true"},
                                             {"includeItemsFromAllDrives", "true"}};

// `params` followed by `more`.
inline http::Params with_params(http::Params params, const http::Params& more) {
    params.insert(params.end(), more.begin(), more.end());
    return params;
}

}  // namespace carrowen::core::drive
