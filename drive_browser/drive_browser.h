#pragma once
// The program side of the page's Drive picker: one screen of a Drive location, the
// readable path of an item, the look-up of a pasted link, new folders, and the list of
// recently picked locations. Answers are plain JSON records for the page.
//
// Every Drive request goes through the client passed in (the bridge passes the calling
// thread's, auth::get_service()). Unless said otherwise a function may raise
// drive::DriveHttpError, drive::DriveResponseError or http::TransportError.

#include <string>
#include <string_view>

#include "core/drive/drive_client.h"
#include "drive_browser/drive_item.h"
#include "drive_browser/recent_locations.h"

namespace carrowen::core::drive_browser {

inline constexpr int PAGE_SIZE = 200;
inline constexpr int SHARED_DRIVE_PAGE_SIZE = 100;
inline constexpr int MAX_PATH_DEPTH = 12;
inline constexpr std::string_view ITEM_FIELDS =
    "id, name, mimeType, size, modifiedTime, driveId, shortcutDetails(targetId, targetMimeType)";
inline constexpr std::string_view PATH_SEPARATOR = " \xE2\x80\xBA ";  // U+203A between spaces

// One files.list page for the query `q` (an empty token asks for the first page), sorted
// by Drive with orderBy; when Drive refuses that with HTTP 400 the same request is sent once
// more without it. Returns Drive's answer.
Json list_files(drive::DriveClient& client, const std::string& q, const std::string& page_token = {});

// One page of shared drives as records sorted by name:
// {success: true, items, nextPageToken: text or null}.
Json list_shared_drives(drive::DriveClient& client, const std::string& page_token = {});

// One screen of `kind`: "folder" (`folder_id`, "" for My Drive), "shared", "starred",
// "search" (`search`) or "drives". Without `show_files` only folders (and shortcuts to
// folders) are listed. {success: true, items, nextPageToken: text or null}, or for an
// unknown kind {success: false, error: "Unknown location: <kind>"} without a request.
Json list_location(drive::DriveClient& client, const std::string& kind, const std::string& folder_id = {},
                   const std::string& page_token = {}, bool show_files = true, const std::string& search = {});

// Where the item lives, top first, joined with " › "; at most `max_depth` names. A Drive
// error on the way (e.g. a parent this account cannot see) ends the walk silently.
std::string get_path(drive::DriveClient& client, const std::string& item_id, int max_depth = MAX_PATH_DEPTH);

// One place on an item's path: its id, its name and its kind: "myDrive" (My Drive's top),
// "drive" (a shared drive's top) or "folder".
struct PathStep {
    std::string id;
    std::string name;
    std::string kind;
};

// The page's answer for an item's path: {success: true, path, steps}, `path` as get_path
// gives it and `steps` the places it names, top first, as {id, name, kind}, so that the
// picker can go up from a folder it was opened in by id. Asks Drive once more than get_path
// when the walk reaches a top that is no shared drive, to tell My Drive from an item
// shared with this account.
Json get_path_record(drive::DriveClient& client, const std::string& item_id, int max_depth = MAX_PATH_DEPTH);

// The item behind a pasted link or id (behind a shortcut: its target) with ok, its
// capabilities and its path; or {ok: false, error[, id]} when the link is empty or Drive
// refuses the look-up.
Json resolve(drive::DriveClient& client, std::string_view value);

// A new folder under `parent_id` ("" for My Drive): {success: true, item}, or
// {success: false, error: "Folder name is required"} for a blank name, without a request.
Json create_folder(drive::DriveClient& client, const std::string& parent_id, std::string_view name);

}  // namespace carrowen::core::drive_browser
