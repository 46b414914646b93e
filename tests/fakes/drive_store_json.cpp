/*
 * Turns the store's whole state into one JSON document and builds the state back from it. Files
 * and uploads have a writer and a reader each, while shared drives are handled inline, and both
 * directions must use the same key names. Reading checks the format number first, then fills a
 * fresh state record by record, and finally refuses a result whose root file is absent. A failure
 * throws before anything is returned, so the caller gets a complete state or none.
 */
#include "tests/fakes/drive_store_json.h"

namespace carrowen::fakes {
namespace {

using Json = nlohmann::ordered_json;

// Compared for equality on loading, so raising it makes documents saved earlier unreadable unless
// the reader also learns to accept them.
constexpr int FORMAT_VERSION = 1;

// The keys must match those in file_from. A mismatch in an optional key raises no error there; the
// field just comes back as its default.
Json file_json(const FileRecord& f) {
    Json out = {{"id", f.id},
                {"name", f.name},
                {"mimeType", f.mime_type},
                {"parents", f.parents},
                {"createdTime", f.created_time},
                {"modifiedTime", f.modified_time},
                {"description", f.description},
                {"explicitlyTrashed", f.explicitly_trashed},
                {"trashedTime", f.trashed_time},
                {"starred", f.starred},
                {"sharedWithMe", f.shared_with_me},
                {"hidden", f.hidden},
                {"hasContent", f.has_content},
                {"size", f.size},
                {"md5", f.md5},
                {"originalFilename", f.original_filename},
                {"shortcutTargetId", f.shortcut_target_id},
                {"shortcutTargetMime", f.shortcut_target_mime},
                {"capabilities", f.capabilities},
                {"version", f.version},
                {"order", f.order}};
    // Left out when unset, so reading gives nullopt again. A stored 0 is different: it means an
    // export of zero bytes.
    if (f.export_size) out["exportSize"] = *f.export_size;
    return out;
}

// The keys read with at() are required and make loading throw when absent; the others fall back to
// a default. A key that is present with the wrong type throws in both cases.
FileRecord file_from(const Json& j) {
    FileRecord f;
    f.id = j.at("id");
    f.name = j.at("name");
    f.mime_type = j.at("mimeType");
    f.parents = j.at("parents").get<std::vector<std::string>>();
    f.created_time = j.at("createdTime");
    f.modified_time = j.at("modifiedTime");
    f.description = j.value("description", "");
    f.explicitly_trashed = j.value("explicitlyTrashed", false);
    f.trashed_time = j.value("trashedTime", "");
    f.starred = j.value("starred", false);
    f.shared_with_me = j.value("sharedWithMe", false);
    f.hidden = j.value("hidden", false);
    f.has_content = j.value("hasContent", false);
    f.size = j.value("size", std::uint64_t{0});
    f.md5 = j.value("md5", "");
    f.original_filename = j.value("originalFilename", "");
    f.shortcut_target_id = j.value("shortcutTargetId", "");
    f.shortcut_target_mime = j.value("shortcutTargetMime", "");
    if (j.contains("capabilities")) f.capabilities = j.at("capabilities").get<std::map<std::string, bool>>();
    if (j.contains("exportSize")) f.export_size = j.at("exportSize").get<std::uint64_t>();
    // The same starting value as in FileRecord, so a document without the key loads like a newly
    // made record.
    f.version = j.value("version", std::uint64_t{1});
    f.order = j.value("order", std::uint64_t{0});
    return f;
}

Json upload_json(const UploadRecord& u) {
    Json out = {{"id", u.id},
                {"targetFileId", u.target_file_id},
                {"metadata", u.metadata},
                {"params", u.params},
                {"contentType", u.content_type},
                {"stored", u.stored},
                {"createdAt", u.created_at},
                {"finishedFileId", u.finished_file_id}};
    // An absent total means "not known yet", while 0 declares an empty file, so the two must stay
    // distinct.
    if (u.declared_total) out["declaredTotal"] = *u.declared_total;
    return out;
}

// The id alone is required; a session without the other keys loads as one that has stored nothing.
UploadRecord upload_from(const Json& j) {
    UploadRecord u;
    u.id = j.at("id");
    u.target_file_id = j.value("targetFileId", "");
    u.metadata = j.value("metadata", Json::object());
    // Must be an object even when empty, because finishing an upload looks up names in it with
    // value().
    u.params = j.value("params", Json::object());
    u.content_type = j.value("contentType", "");
    if (j.contains("declaredTotal")) u.declared_total = j.at("declaredTotal").get<std::uint64_t>();
    u.stored = j.value("stored", std::uint64_t{0});
    u.created_at = j.value("createdAt", 0.0);
    u.finished_file_id = j.value("finishedFileId", "");
    return u;
}

}  // namespace

Json state_to_json(const DriveState& state) {
    Json files = Json::array();
    // The map key is not written separately. Loading rebuilds it from the record's own id, so the
    // two have to be equal.
    for (const auto& [id, file] : state.files) files.push_back(file_json(file));
    Json drives = Json::array();
    for (const auto& [id, drive] : state.drives) {
        drives.push_back({{"id", drive.id},
                          {"name", drive.name},
                          {"createdTime", drive.created_time},
                          {"hidden", drive.hidden},
                          {"order", drive.order}});
    }
    Json uploads = Json::array();
    for (const auto& [id, upload] : state.uploads) uploads.push_back(upload_json(upload));
    return {{"format", FORMAT_VERSION},
            {"rootId", state.root_id},
            {"nextOrder", state.next_order},
            {"files", files},
            {"drives", drives},
            {"uploads", uploads}};
}

DriveState state_from_json(const Json& json) {
    // Tested before any other key is read, so a document in another format fails here and not on
    // some missing field.
    if (json.at("format").get<int>() != FORMAT_VERSION) {
        // Thrown as a JSON library exception, so one handler covers this, missing keys and wrong
        // types.
        throw Json::other_error::create(501, "unknown drive.json format", &json);
    }
    DriveState state;
    state.root_id = json.at("rootId");
    state.next_order = json.at("nextOrder");
    for (const auto& item : json.at("files")) {
        FileRecord file = file_from(item);
        // The pair's key is copied from file.id before its value takes over the record. If two
        // records share an id, emplace keeps the first.
        state.files.emplace(file.id, std::move(file));
    }
    for (const auto& item : json.at("drives")) {
        DriveRecord drive{item.at("id"), item.at("name"), item.at("createdTime"), item.value("hidden", false),
                          item.value("order", std::uint64_t{0})};
        state.drives.emplace(drive.id, std::move(drive));
    }
    // A document without uploads loads with no open sessions, unlike files and drives, which must
    // be present.
    for (const auto& item : json.value("uploads", Json::array())) {
        UploadRecord upload = upload_from(item);
        state.uploads.emplace(upload.id, std::move(upload));
    }
    // resolve("root") hands out this id, so a state without that file could not answer for My
    // Drive's top folder.
    if (!state.files.contains(state.root_id)) throw Json::other_error::create(501, "root missing", &json);
    return state;
}

}  // namespace carrowen::fakes
