// Drive v3 requests of the picker: files.list, files.get, files.create, drives.list,
// drives.get (https://developers.google.com/drive/api/reference/rest/v3).

#include "drive_browser/drive_browser.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app_logger/logger.h"
#include "app_logger/scrubbing.h"
#include "core/drive/drive_constants.h"
#include "core/drive/drive_ids.h"

namespace carrowen::core::drive_browser {
namespace {

using drive::DriveHttpError;
using http::Params;

// Gives a reference into `object`, or to one shared empty string when the key is missing or holds
// no string. The reference lives no longer than `object`: a temporary may be passed only if the
// result is copied in the same expression, as shared_drive_name does.
const std::string& text_or_empty(const Json& object, const char* key) {
    static const std::string empty;
    if (!object.is_object()) return empty;
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ref<const std::string&>() : empty;
}

// A missing and an empty token both become null, which tells the caller that there is no further
// page.
Json token_or_null(const Json& answer) {
    const std::string& token = text_or_empty(answer, "nextPageToken");
    return token.empty() ? Json(nullptr) : Json(token);
}

// The list under `key` of a Drive answer; a missing list is an empty page.
const Json& list_in(const Json& answer, const char* key) {
    // Static because a reference to it is returned.
    static const Json none = Json::array();
    const auto found = answer.find(key);
    if (found == answer.end() || found->is_null()) return none;
    if (!found->is_array()) throw drive::DriveResponseError(std::string("Drive sent no list of ") + key);
    return *found;
}

// The name of the shared drive whose top folder `item` is.
std::string shared_drive_name(drive::DriveClient& client, const Json& item) {
    std::string name;
    try {
        name = text_or_empty(client.drives_get(text_or_empty(item, "driveId"), {{"fields", "name"}}), "name");
    } catch (const DriveHttpError&) {
        // The folder's own name serves.
    }
    // The fallbacks run from the drive's name to the folder's own to a fixed text, so the result
    // is never empty and joined() won't drop the step.
    if (name.empty()) name = text_or_empty(item, "name");
    if (name.empty()) name = "Shared drive";
    return name;
}

Json fetch_for_resolve(drive::DriveClient& client, const std::string& id) {
    return client.files_get(
        id, drive::with_params({{"fields", std::string(ITEM_FIELDS) + ", capabilities(canAddChildren, canDownload)"}},
                               drive::ALL_DRIVES));
}

// `absent` is the answer when Drive sent no boolean for the capability, so the caller decides
// which way a gap counts.
bool capability(const Json& file, const char* name, bool absent) {
    const auto caps = file.find("capabilities");
    if (caps == file.end() || !caps->is_object()) return absent;
    const auto found = caps->find(name);
    return found != caps->end() && found->is_boolean() ? found->get<bool>() : absent;
}

}  // namespace

// Asks for one page, sorted by Drive if it accepts that. `params` is kept without orderBy, so the
// second request has the same query, fields and page token; its errors go to the caller.
Json list_files(drive::DriveClient& client, const std::string& q, const std::string& page_token) {
    Params params = {{"q", q},
                     {"fields", "nextPageToken, files(" + std::string(ITEM_FIELDS) + ")"},
                     {"pageSize", std::to_string(PAGE_SIZE)}};
    if (!page_token.empty()) params.emplace_back("pageToken", page_token);
    params = drive::with_params(std::move(params), drive::ALL_DRIVES_LIST);
    try {
        return client.files_list(drive::with_params(params, {{"orderBy", "folder,name_natural"}}));
    } catch (const DriveHttpError& error) {
        // Some corpora refuse this sort order; Drive's own order is good enough then.
        if (error.status() != 400) throw;
        app_logger::get_logger().info(std::string("Retrying Drive list without orderBy: ") + error.what());
    }
    return client.files_list(params);
}

// Builds the same answer shape as list_location, so both can be paged alike.
Json list_shared_drives(drive::DriveClient& client, const std::string& page_token) {
    Params params = {{"pageSize", std::to_string(SHARED_DRIVE_PAGE_SIZE)}};
    if (!page_token.empty()) params.emplace_back("pageToken", page_token);
    params.emplace_back("fields", "nextPageToken, drives(id, name)");
    const Json answer = client.drives_list(params);
    Json items = Json::array();
    for (const auto& shared_drive : list_in(answer, "drives")) items.push_back(shared_drive_item(shared_drive));
    sort_items(items);  // all are folders: by name
    return Json{{"success", true}, {"items", std::move(items)}, {"nextPageToken", token_or_null(answer)}};
}

// Turns `kind` into a Drive query and returns one page of items. An unknown kind comes back as an
// error object before Drive is asked, while Drive's own failures are raised.
Json list_location(drive::DriveClient& client, const std::string& kind, const std::string& folder_id,
                   const std::string& page_token, bool show_files, const std::string& search) {
    // Shared drives have their own list request, so folder, search and show_files play no part in
    // it.
    if (kind == "drives") return list_shared_drives(client, page_token);

    std::string q;
    if (kind == "folder") {
        // An empty folder id stands for My Drive's top, giving "'root' in parents and trashed =
        // false". Escaping keeps a quote in the id from ending the query's string early.
        q = "'" + (folder_id.empty() ? std::string("root") : drive::escape_query(folder_id)) +
            "' in parents and trashed = false";
    } else if (kind == "shared") {
        q = "sharedWithMe = true and trashed = false";
    } else if (kind == "starred") {
        q = "starred = true and trashed = false";
    } else if (kind == "search") {
        q = "name contains '" + drive::escape_query(search) + "' and trashed = false";
    } else {
        return Json{{"success", false}, {"error", "Unknown location: " + kind}};
    }
    // Drive's error texts may quote the query, and the retry without orderBy logs them.
    app_logger::sensitive({folder_id, search});
    if (!show_files) {
        // Shortcuts pass the filter whatever they point to; those to files go below.
        q += " and (mimeType = '" + std::string(drive::FOLDER_MIME) + "' or mimeType = '" +
             std::string(drive::SHORTCUT_MIME) + "')";
    }

    const Json answer = list_files(client, q, page_token);
    Json items = Json::array();
    // Dropping items here can leave a page short or even empty while nextPageToken is set, so
    // paging has to go by the token and not by the item count.
    for (const auto& file : list_in(answer, "files")) {
        Json item = to_item(file);
        if (show_files || item["type"] == "folder") items.push_back(std::move(item));
    }
    // Sorts within this page; items of different pages are not merged.
    sort_items(items);
    return Json{{"success", true}, {"items", std::move(items)}, {"nextPageToken", token_or_null(answer)}};
}

namespace {

// The walk from an item up through its first parents, nearest first. `top` tells how it
// ended: at an item without parents (My Drive's root or a shared drive's), or short of one.
struct Walk {
    std::vector<PathStep> steps;
    bool reached_top = false;
};

// Makes one files.get per level, and one more to name a shared drive. max_depth bounds the walk
// even if parents formed a loop. With a depth of 0 or an empty id there are no steps. After a
// refused request or at the depth limit, the steps found so far are returned with reached_top
// false.
Walk walk_up(drive::DriveClient& client, const std::string& item_id, int max_depth) {
    Walk walk;
    std::string current = item_id;
    for (int depth = 0; depth < max_depth && !current.empty(); ++depth) {
        Json item;
        try {
            item = client.files_get(current, drive::with_params({{"fields", "id, name, parents, driveId"}},
                                                                 drive::ALL_DRIVES));
        } catch (const DriveHttpError&) {
            break;  // e.g. a parent this account cannot see: show what we have
        }
        // Refers into `item`, so it is valid for this turn of the loop only.
        const std::string& id = text_or_empty(item, "id");
        const auto parents = item.find("parents");
        const bool has_parent = parents != item.end() && parents->is_array() && !parents->empty();
        if (!has_parent) {
            const std::string& drive_id = text_or_empty(item, "driveId");
            // A shared drive's top folder has the drive's id as its own. An item inside such a
            // drive whose parents are not shown has a different id and stays a "folder".
            const bool shared_drive_root = !drive_id.empty() && drive_id == id;
            // The id Drive returned is preferred to the one asked for, which may be an alias such
            // as "root".
            walk.steps.push_back({id.empty() ? current : id,
                                  shared_drive_root ? shared_drive_name(client, item) : text_or_empty(item, "name"),
                                  shared_drive_root ? "drive" : "folder"});
            walk.reached_top = true;
            break;
        }
        walk.steps.push_back({id.empty() ? current : id, text_or_empty(item, "name"), "folder"});
        const Json& parent = parents->front();
        // A parent that is no string leaves `current` empty, which ends the loop without
        // reached_top.
        current = parent.is_string() ? parent.get<std::string>() : std::string();
    }
    return walk;
}

// Reverses the walk: steps c, b, a become a, b, c with PATH_SEPARATOR between them. Unnamed steps
// are skipped before the separator is added, so none is doubled.
std::string joined(const std::vector<PathStep>& nearest_first) {
    std::string path;
    for (auto step = nearest_first.rbegin(); step != nearest_first.rend(); ++step) {
        if (step->name.empty()) continue;
        if (!path.empty()) path += PATH_SEPARATOR;
        path += step->name;
    }
    return path;
}

}  // namespace

// May be a partial path, or empty when not even the item itself could be read.
std::string get_path(drive::DriveClient& client, const std::string& item_id, int max_depth) {
    return joined(walk_up(client, item_id, max_depth).steps);
}

// Like get_path, but with the steps as well. reached_top implies at least one step, which makes
// back() valid below. The extra request for the root's id is made only when the top is not a
// shared drive, and its errors are raised.
Json get_path_record(drive::DriveClient& client, const std::string& item_id, int max_depth) {
    Walk walk = walk_up(client, item_id, max_depth);
    // An item without parents that is no shared drive is My Drive's top only when Drive says
    // so: one shared with this account shows no parents either.
    if (walk.reached_top && walk.steps.back().kind == "folder" &&
        text_or_empty(client.files_get("root", {{"fields", "id"}}), "id") == walk.steps.back().id)
        walk.steps.back().kind = "myDrive";
    // Same order and same skipping of unnamed steps as joined(), so "steps" and "path" agree.
    Json steps = Json::array();
    for (auto step = walk.steps.rbegin(); step != walk.steps.rend(); ++step) {
        if (step->name.empty()) continue;
        steps.push_back({{"id", step->id}, {"name", step->name}, {"kind", step->kind}});
    }
    return Json{{"success", true}, {"path", joined(walk.steps)}, {"steps", std::move(steps)}};
}

// Turns a pasted link or id into an item with its capabilities and path. An empty id or a refused
// first lookup gives "ok" false with a text to show.
Json resolve(drive::DriveClient& client, std::string_view value) {
    const std::string id = drive::parse_drive_id(value);
    if (id.empty()) return Json{{"ok", false}, {"error", "Empty link"}};

    Json file;
    try {
        file = fetch_for_resolve(client, id);
    } catch (const DriveHttpError& error) {
        // Drive answers 404 both for a missing file and for one this account may not see, so the
        // text names both.
        const std::string text = error.status() == 404 ? std::string("Not found, or this account doesn't have access")
                                                       : "Drive error " + std::to_string(error.status());
        return Json{{"ok", false}, {"id", id}, {"error", text}};
    }
    Json item = to_item(file);
    // For a shortcut, an item id different from the file's own is the target's. Without the second
    // lookup, the capabilities below would be the shortcut's.
    if (item["isShortcut"] == true && item["id"] != text_or_empty(file, "id")) {
        // The target's own record and capabilities; its errors go to the caller.
        file = fetch_for_resolve(client, item["id"].get<std::string>());
        item = to_item(file);
    }
    item["ok"] = true;
    // Where Drive says nothing, adding children counts as not allowed and downloading as allowed.
    item["canAddChildren"] = capability(file, "canAddChildren", false);
    item["canDownload"] = capability(file, "canDownload", true);
    // Uses the item's id, so for a followed shortcut this is the target's path, not the
    // shortcut's.
    item["path"] = get_path(client, item["id"].get<std::string>());
    return item;
}

// Creates the folder under `parent_id`, or in My Drive's top when that is empty. Drive permits
// several folders of one name, so a repeated call makes another one.
Json create_folder(drive::DriveClient& client, const std::string& parent_id, std::string_view name) {
    const std::string wanted(drive::trim(name));
    if (wanted.empty()) return Json{{"success", false}, {"error", "Folder name is required"}};
    const Json metadata = {{"name", wanted},
                           {"mimeType", drive::FOLDER_MIME},
                           {"parents", Json::array({parent_id.empty() ? std::string("root") : parent_id})}};
    const Json created =
        client.files_create(metadata, drive::with_params({{"fields", "id, name"}}, drive::ALL_DRIVES));
    const std::string& id = text_or_empty(created, "id");
    // Without an id the caller could not open or fill the folder, so this raises although Drive
    // may have created it.
    if (id.empty()) throw drive::DriveResponseError("Drive did not say which folder it created");
    const std::string& returned_name = text_or_empty(created, "name");
    return Json{{"success", true}, {"item", folder_item(id, returned_name.empty() ? wanted : returned_name)}};
}

}  // namespace carrowen::core::drive_browser
