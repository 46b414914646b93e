/*
 * Builds the JSON resources for files and shared drives from the store's records. Much of a file's
 * answer depends on its ancestors, so the state is asked for its drive, trash and sharing status,
 * and the same facts yield the default capabilities, which a record may override. Fields that do
 * not apply are left out rather than set to null, so the order and the conditions of the
 * assignments shape the answer.
 */
#include "tests/fakes/drive_resource.h"

#include "tests/fakes/export_formats.h"

namespace carrowen::fakes {
namespace {

using Json = nlohmann::ordered_json;

// The part of a Google type after its prefix: "application/vnd.google-apps.document" gives
// "document", and any other type gives an empty string.
std::string kind_word(const std::string& mime_type) {
    const std::string prefix = "application/vnd.google-apps.";
    return mime_type.rfind(prefix, 0) == 0 ? mime_type.substr(prefix.size()) : "";
}

// Google types without an editor listed here, such as shortcuts, get the same plain file link as
// binary files.
std::string view_link(const FileRecord& file) {
    const std::string kind = kind_word(file.mime_type);
    if (kind == "folder") return "https://drive.google.com/drive/folders/" + file.id;
    if (kind == "document" || kind == "spreadsheet" || kind == "presentation" || kind == "drawing") {
        return "https://docs.google.com/" + kind + "/d/" + file.id + "/edit?usp=drivesdk";
    }
    return "https://drive.google.com/file/d/" + file.id + "/view?usp=drivesdk";
}

// The extension from the first dot when full, else from the last: "a.tar.gz" gives "tar.gz" or
// "gz". A chosen dot at the start or end of the name gives an empty string, so ".profile" has no
// extension.
std::string extension_of(const std::string& name, bool full) {
    const auto dot = full ? name.find('.') : name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return name.substr(dot + 1);
}

Json export_links(const FileRecord& file) {
    Json links = Json::object();
    for (const auto& format : export_formats(file.mime_type)) {
        // The plural in the path is the kind plus "s", so a document is exported under
        // "documents". Types without export formats leave the object empty, and file_resource then
        // omits the field.
        links[format.mime_type] =
            "https://docs.google.com/feeds/download/" + kind_word(file.mime_type) + "s/Export?id=" + file.id +
            "&exportFormat=" + format.extension;
    }
    return links;
}

}  // namespace

Json sharing_user() {
    return {{"kind", "drive#user"},
            {"displayName", "Sam Sharer"},
            {"me", false},
            {"permissionId", "09876543210987654321"},
            {"emailAddress", "sam.sharer@example.com"}};
}

// Works out default capabilities from four facts: whether the item is a folder, whether it is My
// Drive's root or a shared drive's own folder, whether the account may write to it, and whether it
// lies in a shared drive. Top items cannot be renamed, moved, trashed or deleted, even by a
// writer.
std::map<std::string, bool> file_capabilities(const DriveState& state, const FileRecord& file) {
    const bool folder = file.is_folder();
    const bool top = state.is_top(file);
    const bool writer = !state.shared_in(file);  // shared items come as reader
    const bool in_drive = !state.drive_of(file).empty();
    std::map<std::string, bool> caps = {
        {"canAddChildren", folder && writer},
        {"canChangeCopyRequiresWriterPermission", writer && !folder},
        {"canComment", writer},
        {"canCopy", !folder},
        {"canDelete", writer && !top},
        {"canDownload", true},
        {"canEdit", writer},
        {"canListChildren", folder},
        {"canModifyContent", writer && !folder},
        {"canMoveItemWithinDrive", writer && !top},
        {"canReadRevisions", writer && !folder},
        {"canRemoveChildren", folder && writer},
        {"canRename", writer && !top},
        {"canShare", writer},
        {"canTrash", writer && !top},
        {"canUntrash", writer && !top},
    };
    // These two keys exist only for items in a shared drive; elsewhere they are absent rather than
    // false.
    if (in_drive) {
        caps["canReadDrive"] = true;
        caps["canMoveItemOutOfDrive"] = writer && !top;
    }
    // Applied last so that a record's own values win over the defaults; they may also add names
    // the table does not have.
    for (const auto& [name, value] : file.capabilities) caps[name] = value;
    return caps;
}

// A capability that is absent counts as not granted, so canReadDrive is false for an item in My
// Drive.
bool has_capability(const DriveState& state, const FileRecord& file, const std::string& name) {
    const auto caps = file_capabilities(state, file);
    const auto found = caps.find(name);
    return found != caps.end() && found->second;
}

Json file_resource(const DriveState& state, const FileRecord& file, const ResourceOptions& options) {
    const std::string drive = state.drive_of(file);
    const bool shared = state.shared_in(file);
    // Folders, shortcuts and Docs Editors files are not binary: they have no checksum, download
    // link or file extension.
    const bool binary = !is_google_type(file.mime_type);
    Json out = {{"kind", "drive#file"}, {"id", file.id}, {"name", file.name}, {"mimeType", file.mime_type}};
    if (!file.description.empty()) out["description"] = file.description;
    out["starred"] = file.starred;
    // trashed also holds when an ancestor is in the trash, while explicitlyTrashed and trashedTime
    // speak only of the item itself.
    out["trashed"] = state.trashed(file);
    out["explicitlyTrashed"] = file.explicitly_trashed;
    if (file.explicitly_trashed && !file.trashed_time.empty()) out["trashedTime"] = file.trashed_time;
    if (const auto parents = state.visible_parents(file); !parents.empty()) out["parents"] = parents;
    out["spaces"] = Json::array({"drive"});
    // The API writes 64-bit integers as JSON strings, which also applies to size and
    // quotaBytesUsed.
    out["version"] = std::to_string(file.version);
    if (binary) out["webContentLink"] = "https://drive.google.com/uc?id=" + file.id + "&export=download";
    out["webViewLink"] = view_link(file);
    out["iconLink"] = "https://drive-thirdparty.googleusercontent.com/16/type/" + file.mime_type;
    out["hasThumbnail"] = false;
    out["thumbnailVersion"] = "0";
    out["viewedByMe"] = true;
    out["viewedByMeTime"] = file.modified_time;
    out["createdTime"] = file.created_time;
    out["modifiedTime"] = file.modified_time;
    if (!shared) {
        out["modifiedByMeTime"] = file.modified_time;
        out["modifiedByMe"] = true;
    }
    // Tests the item's own flag, unlike shared above, which is inherited: a file inside a shared
    // folder counts as shared but has no sharedWithMeTime.
    if (file.shared_with_me) {
        out["sharedWithMeTime"] = file.modified_time;
        out["sharingUser"] = sharing_user();
    }
    // Items in a shared drive belong to the drive, so they carry its id under both the old and the
    // current name and have no owners.
    if (drive.empty()) {
        out["owners"] = Json::array({shared ? sharing_user() : options.me});
    } else {
        out["teamDriveId"] = drive;
        out["driveId"] = drive;
    }
    out["lastModifyingUser"] = shared ? sharing_user() : options.me;
    // Like owners, these two describe sharing from My Drive and are left out for items in a shared
    // drive.
    if (drive.empty()) {
        out["shared"] = shared;
        out["ownedByMe"] = !shared;
    }
    Json caps = Json::object();
    for (const auto& [name, value] : file_capabilities(state, file)) caps[name] = value;
    out["capabilities"] = caps;
    out["viewersCanCopyContent"] = true;
    out["copyRequiresWriterPermission"] = false;
    out["writersCanShare"] = true;
    if (binary) {
        out["originalFilename"] = file.original_filename.empty() ? file.name : file.original_filename;
        out["fullFileExtension"] = extension_of(file.name, true);
        out["fileExtension"] = extension_of(file.name, false);
        out["md5Checksum"] = file.md5;
        out["size"] = std::to_string(file.size);
        out["quotaBytesUsed"] = std::to_string(file.size);
        // Includes the version, so the value changes whenever the version does: id "1AbC" at
        // version 3 gives "0BAbC3". The id must not be empty, as substr throws when its start lies
        // past the end.
        out["headRevisionId"] = "0B" + file.id.substr(1, 20) + std::to_string(file.version);
    } else {
        if (options.workspace_files_have_size && !file.is_folder() && !file.is_shortcut()) out["size"] = "1024";
        out["quotaBytesUsed"] = "0";
    }
    out["isAppAuthorized"] = false;
    if (const Json links = export_links(file); !links.empty()) out["exportLinks"] = links;
    if (file.is_shortcut()) {
        out["shortcutDetails"] = {{"targetId", file.shortcut_target_id},
                                  {"targetMimeType", file.shortcut_target_mime}};
    }
    return out;
}

// Only the id, name, creation time and hidden flag come from the record; the rest is the same for
// every drive, including the capabilities.
Json drive_resource(const DriveRecord& drive) {
    return {{"kind", "drive#drive"},
            {"id", drive.id},
            {"name", drive.name},
            {"colorRgb", "#4986e7"},
            {"backgroundImageLink", "https://ssl.gstatic.com/team_drive_themes/abstract_blue_background.jpg"},
            {"capabilities",
             {{"canAddChildren", true},
              {"canComment", true},
              {"canCopy", true},
              {"canDeleteDrive", true},
              {"canDownload", true},
              {"canEdit", true},
              {"canListChildren", true},
              {"canManageMembers", true},
              {"canReadRevisions", true},
              {"canRename", true},
              {"canRenameDrive", true},
              {"canShare", true},
              {"canTrashChildren", true}}},
            {"themeId", "abstract_blue"},
            {"createdTime", drive.created_time},
            {"hidden", drive.hidden},
            {"restrictions",
             {{"adminManagedRestrictions", false},
              {"copyRequiresWriterPermission", false},
              {"domainUsersOnly", false},
              {"driveMembersOnly", false},
              {"sharingFoldersRequiresOrganizerPermission", false}}}};
}

}  // namespace carrowen::fakes
