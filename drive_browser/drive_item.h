#pragma once
// The picker's one record of a Drive thing, in the key order the page relies on:
//   id, name, type ("folder" | "file"), mimeType, size, modifiedTime, isWorkspace, isShortcut
// Shared drives add isDrive after type.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace carrowen::core::drive_browser {

using Json = nlohmann::ordered_json;

// The record of a Drive file resource. A shortcut shows its target's id and type (its own
// when Drive gives no target) under its own name. Never throws: missing or malformed
// fields take their empty values.
Json to_item(const Json& file);

// The record of a shared drive from drives.list.
Json shared_drive_item(const Json& drive);

// The record of a folder just created.
Json folder_item(std::string id, std::string name);

// Drive's decimal size text as a number; 0 unless it is a whole non-negative number.
long long parse_size(const Json& size);

// Stable: folders first, then by name lower-cased; equal keys keep their order.
void sort_items(Json& items);

}  // namespace carrowen::core::drive_browser
