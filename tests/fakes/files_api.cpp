/*
 * Answers metadata requests for files and shared drives from the state in a DriveStore. The
 * handlers that return JSON share one path: choose and check the `fields` mask, parse the body
 * where there is one, then work inside a store.read or store.change callback and narrow the answer
 * with select_fields. Refusals are thrown by the helpers as DriveApiError. Records found in a
 * callback are references into the state, so only JSON or copied ids leave it. File bytes lie
 * outside the state as blobs: create writes one before its change, while remove and empty_trash
 * delete theirs afterwards.
 */
#include "tests/fakes/files_api.h"

#include <algorithm>

#include "tests/fakes/drive_error.h"
#include "tests/fakes/drive_fields.h"
#include "tests/fakes/drive_ids.h"
#include "tests/fakes/drive_time.h"
#include "tests/fakes/text_split.h"

namespace carrowen::fakes {
namespace {

using Json = nlohmann::ordered_json;

// Masks for requests that name no fields. Parentheses select inside a nested value, so the list
// masks name an entry's fields separately from the page's own.
constexpr const char* DEFAULT_FILE_FIELDS = "kind,id,name,mimeType";
constexpr const char* DEFAULT_LIST_FIELDS = "kind,nextPageToken,incompleteSearch,files(kind,id,name,mimeType)";
constexpr const char* DEFAULT_DRIVE_FIELDS = "kind,id,name";
constexpr const char* DEFAULT_DRIVE_LIST_FIELDS = "kind,nextPageToken,drives(kind,id,name)";

// Only a missing parameter takes the fallback; one that is present but empty is passed on as an
// empty mask.
std::string fields_or(const RecordedRequest& request, const char* fallback) {
    return request.has("fields") ? request.value("fields") : fallback;
}

// Checks run in the order not found, not a folder, no permission, so a request wrong in several
// ways gets the first of these. Creating and moving both come through here and so refuse the same
// parents.
const FileRecord& writable_parent(const DriveState& state, const std::string& id, const RecordedRequest& request) {
    const FileRecord& parent = addressable_file(state, id, request, "parents");
    if (!parent.is_folder()) throw bad_request("The specified parent is not a folder.", "parents");
    if (!has_capability(state, parent, "canAddChildren")) {
        throw DriveApiError(403, "insufficientParentPermissions",
                            "The user does not have sufficient permissions for the parent.");
    }
    return parent;
}

// An absent field yields `fallback` exactly as given. A present one is parsed and formatted again,
// so the record holds format_drive_time's form whatever the client sent; a value that is not a
// string is refused like an unreadable time.
std::string time_field(const Json& metadata, const char* name, const std::string& fallback) {
    if (!metadata.contains(name)) return fallback;
    const auto& value = metadata.at(name);
    const auto millis = value.is_string() ? parse_drive_time(value.get<std::string>()) : std::nullopt;
    if (!millis) throw invalid_value(name);
    return format_drive_time(*millis);
}

// The field must be present: at() throws a JSON exception, not a DriveApiError, for a missing key,
// so callers test contains() first.
std::string text_field(const Json& metadata, const char* name) {
    const auto& value = metadata.at(name);
    if (!value.is_string()) throw invalid_value(name);
    return value.get<std::string>();
}

// Has the same precondition as text_field. Only true and false pass; the string "true" and the
// number 1 are refused.
bool flag_field(const Json& metadata, const char* name) {
    const auto& value = metadata.at(name);
    if (!value.is_boolean()) throw invalid_value(name);
    return value.get<bool>();
}

// The bytes of deleted files (those that had any).
void remove_blobs(const DriveStore& store, const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        // The error_code overload keeps a blob that cannot be deleted from throwing after the
        // state has already changed.
        std::error_code ignored;
        std::filesystem::remove(store.blob_path(id), ignored);
    }
}

void require(const DriveState& state, const FileRecord& file, const char* capability) {
    if (!has_capability(state, file, capability)) throw insufficient_file_permissions();
}

// The timestamp moves only when the flag does: trashing an item that is already trashed keeps its
// first trashed_time, and restoring clears it.
void set_trashed(DriveState& state, FileRecord& file, bool trashed) {
    require(state, file, trashed ? "canTrash" : "canUntrash");
    if (file.explicitly_trashed == trashed) return;
    file.explicitly_trashed = trashed;
    file.trashed_time = trashed ? drive_time_now() : "";
}

}  // namespace

const FileRecord& addressable_file(const DriveState& state, const std::string& id, const RecordedRequest& request,
                                   const std::string& location) {
    const FileRecord* file = state.find(id);
    // Either parameter opens shared drives; a file whose drive_of is empty needs neither.
    const bool all_drives = request.flag("supportsAllDrives") || request.flag("supportsTeamDrives");
    if (!file || file->hidden || (!all_drives && !state.drive_of(*file).empty())) throw file_not_found(id, location);
    return *file;
}

// Only reads the state, so a throw leaves nothing to undo. The id stays empty for the caller or
// insert_file to fill.
FileRecord new_file_record(const DriveState& state, const Json& metadata, const RecordedRequest& request,
                           const std::string& default_mime) {
    if (!metadata.is_object()) throw bad_request("Invalid request body.");
    FileRecord file;
    file.name = metadata.contains("name") ? text_field(metadata, "name") : "Untitled";
    file.mime_type = metadata.contains("mimeType") ? text_field(metadata, "mimeType") : default_mime;
    // An empty mimeType counts as an absent one.
    if (file.mime_type.empty()) file.mime_type = default_mime;
    // The root stays the parent when `parents` is absent or an empty array. Two or more are
    // refused, so a new file has exactly one parent.
    std::vector<std::string> parents{state.root_id};
    if (metadata.contains("parents")) {
        const auto& given = metadata.at("parents");
        if (!given.is_array()) throw invalid_value("parents");
        if (given.size() > 1) {
            throw DriveApiError(403, "cannotAddParent", "Increasing the number of parents is not allowed");
        }
        if (given.size() == 1) {
            if (!given[0].is_string()) throw invalid_value("parents");
            parents = {given[0].get<std::string>()};
        }
    }
    // Stores the record's own id rather than the text the request used for it.
    file.parents = {writable_parent(state, parents.front(), request).id};
    file.created_time = drive_time_now();
    file.modified_time = time_field(metadata, "modifiedTime", file.created_time);
    if (metadata.contains("description")) file.description = text_field(metadata, "description");
    if (metadata.contains("starred")) file.starred = flag_field(metadata, "starred");
    if (file.is_shortcut()) {
        const Json details = metadata.value("shortcutDetails", Json::object());
        if (!details.is_object() || !details.contains("targetId") || !details.at("targetId").is_string()) {
            throw bad_request("The shortcut target is required.", "shortcutDetails.targetId");
        }
        // The target is looked up under this request's flags, so a shortcut to an item in a shared
        // drive needs them too. The type is copied as it is now.
        const FileRecord& target =
            addressable_file(state, details.at("targetId").get<std::string>(), request, "shortcutDetails.targetId");
        file.shortcut_target_id = target.id;
        file.shortcut_target_mime = target.mime_type;
    } else if (metadata.contains("shortcutDetails")) {
        throw bad_request("shortcutDetails is only for shortcuts.", "shortcutDetails");
    }
    return file;
}

// An id set beforehand is kept, which create relies on to match its blob. Otherwise Google types
// other than folders and shortcuts get a document id and the rest a file id. A record already
// stored under the same id is replaced.
const FileRecord& insert_file(DriveState& state, FileRecord file) {
    if (file.id.empty()) {
        const bool editor = is_google_type(file.mime_type) && !file.is_folder() && !file.is_shortcut();
        file.id = editor ? new_document_id() : new_file_id();
    }
    file.order = state.next_order++;
    // Copied first because `file` is moved from in the next statement.
    const std::string id = file.id;
    return state.files.insert_or_assign(id, std::move(file)).first->second;
}

// `file_id` must name an existing record, because find() is dereferenced directly; update takes it
// from addressable_file.
void apply_update(DriveState& state, const std::string& file_id, const Json& metadata, const RecordedRequest& request) {
    if (!metadata.is_object()) throw bad_request("Invalid request body.");
    FileRecord& file = *state.find(file_id);
    if (metadata.contains("parents")) {
        throw DriveApiError(403, "fieldNotWritable",
                            "The resource body includes fields which are not directly writable.");
    }
    // Check everything before changing anything.
    std::vector<std::string> parents = file.parents;
    const auto removing = split_text(request.value("removeParents"), ',');
    const auto adding = split_text(request.value("addParents"), ',');
    // Removals come before additions and the count is checked last, so a move has to name both.
    // With parents [A], removeParents=A and addParents=B give [B], while addParents=B alone gives
    // [A, B] and is refused.
    for (const auto& id : removing) std::erase(parents, state.resolve(id));
    for (const auto& id : adding) {
        const FileRecord& parent = writable_parent(state, id, request);
        // Without this check a folder could become its own ancestor, and the parent links would
        // form a loop.
        if (parent.id == file.id || state.inside(parent, file.id)) {
            throw bad_request("A folder cannot be moved into itself or one of its descendants.", "addParents");
        }
        if (std::find(parents.begin(), parents.end(), parent.id) == parents.end()) parents.push_back(parent.id);
    }
    if (parents.size() > 1) {
        throw DriveApiError(403, "cannotAddParent", "Increasing the number of parents is not allowed");
    }
    // Compares the outcome, not the parameters: with parents [A], removing and adding A gives [A]
    // again and needs no move permission.
    if ((!adding.empty() || !removing.empty()) && parents != file.parents) require(state, file, "canMoveItemWithinDrive");
    std::optional<std::string> name, description, mime_type;
    if (metadata.contains("name")) {
        name = text_field(metadata, "name");
        // Sending the current name back is not a rename and needs no permission for one.
        if (*name != file.name) require(state, file, "canRename");
    }
    if (metadata.contains("description")) description = text_field(metadata, "description");
    if (metadata.contains("mimeType")) mime_type = text_field(metadata, "mimeType");
    const std::optional<std::string> modified =
        metadata.contains("modifiedTime") ? std::optional(time_field(metadata, "modifiedTime", "")) : std::nullopt;
    const bool change_starred = metadata.contains("starred");
    // The && keeps flag_field from reading a key that is not there.
    const bool starred = change_starred && flag_field(metadata, "starred");
    const bool change_trashed = metadata.contains("trashed");
    const bool trashed = change_trashed && flag_field(metadata, "trashed");
    if (change_trashed && trashed != file.explicitly_trashed) require(state, file, trashed ? "canTrash" : "canUntrash");
    if ((description || mime_type) && !has_capability(state, file, "canEdit")) throw insufficient_file_permissions();

    file.parents = parents;
    if (name) file.name = *name;
    if (description) file.description = *description;
    // The type changes only when neither the old nor the new one is a Google type. In other cases
    // the request still succeeds and the type stays as it was.
    if (mime_type && !is_google_type(file.mime_type) && !is_google_type(*mime_type)) file.mime_type = *mime_type;
    if (change_starred) file.starred = starred;
    if (change_trashed) set_trashed(state, file, trashed);
    // An explicit modifiedTime wins. Otherwise a name or description stamps the current time, even
    // if its text is unchanged; moving, starring, trashing or a new type alone does not.
    if (modified) file.modified_time = *modified;
    else if (name || description) file.modified_time = drive_time_now();
    // Counts every update that gets this far, even one with an empty body.
    ++file.version;
}

Json file_answer(const DriveState& state, const FileRecord& file, const std::string& fields, const ApiContext& context) {
    return select_fields(file_resource(state, file, context.resource), fields);
}

namespace files_api {

// A body of only whitespace counts as empty. Any valid JSON passes, even an array such as [1];
// new_file_record and apply_update refuse what is not an object.
Json body_json(const std::string& body) {
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
    try {
        return Json::parse(body);
    } catch (const Json::exception&) {
        throw DriveApiError(400, "parseError", "Parse Error");
    }
}

Json get(DriveStore& store, const ApiContext& context, const RecordedRequest& request, const std::string& id) {
    const std::string fields = fields_or(request, DEFAULT_FILE_FIELDS);
    check_fields(fields, file_schema());
    return store.read([&](const DriveState& state) {
        return file_answer(state, addressable_file(state, id, request), fields, context);
    });
}

Json list(DriveStore& store, const ApiContext& context, const RecordedRequest& request) {
    const std::string fields = fields_or(request, DEFAULT_LIST_FIELDS);
    check_fields(fields, file_list_schema());
    return store.read([&](const DriveState& state) {
        const ListPage page = list_files(state, request, context.list);
        Json files = Json::array();
        for (const auto& id : page.ids) files.push_back(file_resource(state, *state.find(id), context.resource));
        Json answer = {{"kind", "drive#fileList"}};
        // Left out on the last page. The JSON type keeps insertion order, so setting it here
        // places it right after `kind`.
        if (!page.next_page_token.empty()) answer["nextPageToken"] = page.next_page_token;
        answer["incompleteSearch"] = false;
        answer["files"] = std::move(files);
        return select_fields(answer, fields);
    });
}

Json create(DriveStore& store, const ApiContext& context, const RecordedRequest& request) {
    const std::string fields = fields_or(request, DEFAULT_FILE_FIELDS);
    // The mask and the body are checked before a blob is written, so a refusal up to that point
    // leaves nothing on disk.
    check_fields(fields, file_schema());
    const Json metadata = body_json(request.body);
    // Files made without media are empty binary files; their (empty) bytes exist on disk.
    const std::string blob_id = new_file_id();
    // Written before the change because the record needs the md5; the id is drawn early so that
    // blob and record share it.
    const std::string md5 = store.write_blob(blob_id, "");
    bool used = false;
    try {
        Json answer = store.change([&](DriveState& state) {
            FileRecord file = new_file_record(state, metadata, request, "application/octet-stream");
            if (!is_google_type(file.mime_type)) {
                file.id = blob_id;
                file.has_content = true;
                file.md5 = md5;
                // Stays false for Google types: insert_file gives them an id of their own, and the
                // spare blob is removed below.
                used = true;
            }
            return file_answer(state, insert_file(state, std::move(file)), fields, context);
        });
        if (!used) std::filesystem::remove(store.blob_path(blob_id));
        return answer;
    } catch (const DriveApiError&) {
        std::filesystem::remove(store.blob_path(blob_id));
        throw;
    }
}

Json update(DriveStore& store, const ApiContext& context, const RecordedRequest& request, const std::string& id) {
    const std::string fields = fields_or(request, DEFAULT_FILE_FIELDS);
    check_fields(fields, file_schema());
    const Json metadata = body_json(request.body);
    return store.change([&](DriveState& state) {
        // addressable_file returns a const reference, so only the id is taken from it and
        // apply_update finds the writable record again.
        const std::string file_id = addressable_file(state, id, request).id;
        apply_update(state, file_id, metadata, request);
        return file_answer(state, *state.find(file_id), fields, context);
    });
}

void remove(DriveStore& store, const RecordedRequest& request, const std::string& id) {
    const auto removed = store.change([&](DriveState& state) {
        const FileRecord& file = addressable_file(state, id, request);
        require(state, file, "canDelete");
        // The ids are copied out before erasing because `file` refers to an entry that may be
        // erased. canDelete is asked of the named item only, not of what lies below it.
        const auto ids = state.subtree(file.id);
        for (const auto& gone : ids) state.files.erase(gone);
        return ids;
    });
    // Reached only when the change went through; if it throws, the blobs stay.
    remove_blobs(store, removed);
}

void empty_trash(DriveStore& store) {
    const auto removed = store.change([&](DriveState& state) {
        std::vector<std::string> ids;
        for (const auto& [id, file] : state.files) {
            // Trashed items in a shared drive, and those shared_in reports, are left where they
            // are.
            if (file.explicitly_trashed && state.drive_of(file).empty() && !state.shared_in(file)) {
                const auto below = state.subtree(id);
                ids.insert(ids.end(), below.begin(), below.end());
            }
        }
        // Erasing waits until the loop is over, since erasing inside it could invalidate its
        // iterator. An id listed twice does no harm, as erasing a missing key does nothing.
        for (const auto& gone : ids) state.files.erase(gone);
        return ids;
    });
    remove_blobs(store, removed);
}

Json drives_list(DriveStore& store, const ApiContext& context, const RecordedRequest& request) {
    const std::string fields = fields_or(request, DEFAULT_DRIVE_LIST_FIELDS);
    check_fields(fields, drive_list_schema());
    return store.read([&](const DriveState& state) {
        // Pages like list, but over drive ids.
        const ListPage page = list_drives(state, request, context.list);
        Json drives = Json::array();
        for (const auto& id : page.ids) drives.push_back(drive_resource(state.drives.at(id)));
        Json answer = {{"kind", "drive#driveList"}};
        if (!page.next_page_token.empty()) answer["nextPageToken"] = page.next_page_token;
        answer["drives"] = std::move(drives);
        return select_fields(answer, fields);
    });
}

Json drives_get(DriveStore& store, const RecordedRequest& request, const std::string& id) {
    const std::string fields = fields_or(request, DEFAULT_DRIVE_FIELDS);
    check_fields(fields, drive_schema());
    return store.read([&](const DriveState& state) {
        const auto found = state.drives.find(id);
        if (found == state.drives.end()) throw drive_not_found(id);
        return select_fields(drive_resource(found->second), fields);
    });
}

}  // namespace files_api
}  // namespace carrowen::fakes
