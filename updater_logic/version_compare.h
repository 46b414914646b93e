#pragma once
// Order of version texts ("1.0.2" < "1.0.10"; "1.0.2" == "1.0.2.0").

#include <string_view>

namespace carrowen::updater_logic {

// -1, 0 or 1. Dotted decimal parts, padded with zeros to four; when a part is not a plain
// number the two whole texts are compared as strings instead.
int compare_versions(std::string_view version1, std::string_view version2);

}  // namespace carrowen::updater_logic
