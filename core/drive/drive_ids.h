#pragma once
// Drive ids from pasted links, links made from ids, query-safe values and Workspace types.

#include <optional>
#include <string>
#include <string_view>

namespace carrowen::core::drive {

// The id inside a Drive link (folder, file, document, old-style "?id=" link), else the
// trimmed text itself, so a bare id passes through. Null and blank give "".
std::string parse_drive_id(std::optional<std::string_view> value);

// The web address of a Drive item: a folder's page or a file's view, the id percent-encoded
// outside [A-Za-z0-9_-]. Empty for an empty id.
std::string drive_item_link(const std::string& item_id, bool is_folder);

// `value` made safe inside a single-quoted Drive query string: backslashes doubled first,
// then a backslash before every single quote (whose new backslash is not doubled).
std::string escape_query(std::string_view value);

// True for Google-native types other than folders and shortcuts (Docs, Sheets, ...),
// which have no binary content to download.
bool is_workspace_mime(std::string_view mime_type);

// `text` without leading and trailing white space (Unicode's, such as no-break spaces, too).
std::string_view trim(std::string_view text);

}  // namespace carrowen::core::drive
