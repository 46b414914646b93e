// FakeDrive's seeding and inspection methods: tests lay out a Drive without going
// through the HTTP API.

#include <stdexcept>

#include "tests/fakes/drive_ids.h"
#include "tests/fakes/drive_resource.h"
#include "tests/fakes/drive_store.h"
#include "tests/fakes/drive_time.h"
#include "tests/fakes/fake_drive.h"
#include "tests/fakes/files_api.h"

namespace carrowen::fakes {
namespace {

// Lays out items straight in the fake Drive's stored state and reads them back, without any HTTP
// request. The add methods prepare a FileRecord, and all but the shared-drive one hand it to
// add_item, which resolves the parent and inserts the record inside a single store change. The set
// methods pass through edit_file, which finds the record and applies a small edit to it in place.
// An id that the add and set methods cannot find ends in std::invalid_argument, while the two
// lookups at the end answer an unknown id with an empty optional.
[[noreturn]] void unknown(const std::string& id) { throw std::invalid_argument("fake Drive has no item " + id); }

// Both times come from one clock reading, so a new record starts with them equal. The id, parents
// and content fields are left for the caller to fill.
FileRecord record(const std::string& name, const std::string& mime_type) {
    FileRecord file;
    file.name = name;
    file.mime_type = mime_type;
    file.created_time = file.modified_time = drive_time_now();
    return file;
}

}  // namespace

std::string FakeDrive::add_item(FileRecord file, const std::string& parent_id) {
    return store_->change([&](DriveState& state) {
        const FileRecord* parent = state.find(parent_id);
        if (!parent || !parent->is_folder()) unknown(parent_id);
        // Replaces whatever parents the record had with the id of the folder that was found.
        file.parents = {parent->id};
        return insert_file(state, std::move(file)).id;
    });
}

// The edit works on the stored record itself. Nothing here updates modified_time, so an edit that
// should show as a change must set it.
void FakeDrive::edit_file(const std::string& id, const std::function<void(FileRecord&)>& edit) {
    store_->change([&](DriveState& state) {
        FileRecord* file = state.find(id);
        if (!file) unknown(id);
        edit(*file);
    });
}

std::string FakeDrive::root_id() const {
    return store_->read([](const DriveState& state) { return state.root_id; });
}

bool FakeDrive::is_empty() const {
    // The root folder is itself a record in files, so an empty Drive has size 1. One added file
    // makes it 2, even if that file is trashed.
    return store_->read([](const DriveState& state) { return state.files.size() == 1 && state.drives.empty(); });
}

std::string FakeDrive::add_folder(const std::string& name, const std::string& parent_id) {
    return add_item(record(name, FOLDER_MIME), parent_id);
}

std::string FakeDrive::add_file(const std::string& name, const std::string& parent_id, const std::string& content,
                                const std::string& mime_type) {
    if (is_google_type(mime_type)) throw std::invalid_argument("binary files only: " + mime_type);
    FileRecord file = record(name, mime_type);
    // The id has to be chosen here because write_blob stores the content under it before add_item
    // runs.
    file.id = new_file_id();
    file.has_content = true;
    file.size = content.size();
    file.md5 = store_->write_blob(file.id, content);
    return add_item(std::move(file), parent_id);
}

std::string FakeDrive::add_workspace_file(const std::string& name, const std::string& parent_id,
                                          const std::string& mime_type) {
    if (!is_google_type(mime_type)) throw std::invalid_argument("not a Google type: " + mime_type);
    return add_item(record(name, mime_type), parent_id);
}

std::string FakeDrive::add_shortcut(const std::string& name, const std::string& parent_id,
                                    const std::string& target_id) {
    FileRecord file = record(name, SHORTCUT_MIME);
    store_->read([&](const DriveState& state) {
        const FileRecord* target = state.find(target_id);
        if (!target) unknown(target_id);
        // Id and type are copied now, so later edits to the target do not reach the shortcut. An
        // unknown target throws before anything is inserted.
        file.shortcut_target_id = target->id;
        file.shortcut_target_mime = target->mime_type;
    });
    return add_item(std::move(file), parent_id);
}

std::string FakeDrive::add_shared_drive(const std::string& name) {
    return store_->change([&](DriveState& state) {
        FileRecord top = record(name, FOLDER_MIME);
        // The shared drive and its top folder share this id, so the returned value also works as a
        // parent_id for the add methods.
        top.id = new_drive_id();
        // Copied out because top is moved into insert_file before the id is returned.
        const std::string id = top.id;
        state.drives.emplace(id, DriveRecord{id, name, top.created_time, false, state.next_order});
        insert_file(state, std::move(top));
        return id;
    });
}

void FakeDrive::set_starred(const std::string& id, bool starred) {
    edit_file(id, [&](FileRecord& file) { file.starred = starred; });
}

void FakeDrive::set_trashed(const std::string& id, bool trashed) {
    edit_file(id, [&](FileRecord& file) {
        file.explicitly_trashed = trashed;
        // Restoring an item clears the time. Only this record changes; items inside a trashed
        // folder keep their own flags.
        file.trashed_time = trashed ? drive_time_now() : "";
    });
}

void FakeDrive::set_shared_with_me(const std::string& id, bool shared) {
    edit_file(id, [&](FileRecord& file) { file.shared_with_me = shared; });
}

void FakeDrive::set_modified_time(const std::string& id, const std::string& rfc3339) {
    // Parsed before the item is looked up, then written back through format_drive_time, so the
    // stored text has that function's form, not the caller's.
    const auto millis = parse_drive_time(rfc3339);
    if (!millis) throw std::invalid_argument("not an RFC 3339 time: " + rfc3339);
    edit_file(id, [&](FileRecord& file) { file.modified_time = format_drive_time(*millis); });
}

void FakeDrive::set_hidden(const std::string& id, bool hidden) {
    edit_file(id, [&](FileRecord& file) { file.hidden = hidden; });
}

void FakeDrive::set_capability(const std::string& id, const std::string& name, bool value) {
    edit_file(id, [&](FileRecord& file) { file.capabilities[name] = value; });
}

void FakeDrive::set_export_size(const std::string& id, std::uint64_t bytes) {
    edit_file(id, [&](FileRecord& file) { file.export_size = bytes; });
}

std::optional<nlohmann::ordered_json> FakeDrive::file(const std::string& id) const {
    const ApiContext context = api_context();
    return store_->read([&](const DriveState& state) -> std::optional<nlohmann::ordered_json> {
        const FileRecord* file = state.find(id);
        if (!file) return std::nullopt;
        return file_resource(state, *file, context.resource);
    });
}

std::optional<std::string> FakeDrive::content_path(const std::string& id) const {
    return store_->read([&](const DriveState& state) -> std::optional<std::string> {
        const FileRecord* file = state.find(id);
        // Items without stored bytes, such as folders, get the same empty answer as an unknown id.
        if (!file || !file->has_content) return std::nullopt;
        return store_->blob_path(file->id).string();
    });
}

}  // namespace carrowen::fakes
