#pragma once
// The user's settings (settings.json): three sections merged over built-in defaults.

#include <string_view>

#include "core/stores/json_store.h"

namespace carrowen::core {

// Sections "download", "upload", "general" in this order, keys in the order the page and
// the file show them.
const Json& DEFAULT_SETTINGS();

// Each section's defaults with the saved entries laid over them: default keys first in
// their order, then saved keys without a default in their saved order. A saved section
// that is missing, null or not an object leaves the defaults (the last with a WARNING);
// saved sections other than the three are ignored.
Json get_settings();
// One section of the above; throws StoreArgumentError for a name that is not a section.
Json get_settings(std::string_view section);

// Lays each given section's entries over the merged settings, logs the INFO line
// "Settings changed (<section>): <changes>" for a section whose given values differ, and
// writes the whole merged settings (defaults included); returns them. <changes> lists the
// changed keys in the given order as key=<compact JSON value>, separated by ", ", for
// example: theme="dark", autoCloseDelay=10. Given entries that are not one of the three
// sections, or whose value is not an object, are ignored. Throws StoreArgumentError when
// `settings` is not an object. Concurrent calls never lose one another's entries. When
// `written` is given it tells whether the file was written; otherwise a failed write is
// only logged.
Json save_settings(const Json& settings, bool* written = nullptr);

}  // namespace carrowen::core
