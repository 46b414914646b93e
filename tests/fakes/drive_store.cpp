/*
 * Keeps the fake drive's records in memory and its contents in a folder. Questions about an item's
 * place, such as its drive or whether it is trashed, are answered by walking up through the
 * parents, so nothing inherited is stored on the items. With a folder given, the metadata is
 * loaded from it and each save replaces it as a whole; without one, a temporary folder holds the
 * contents and is removed with the store.
 */
#include "tests/fakes/drive_store.h"

#include <fstream>
#include <stdexcept>

#include "tests/fakes/content_digest.h"
#include "tests/fakes/drive_ids.h"
#include "tests/fakes/drive_store_json.h"
#include "tests/fakes/drive_time.h"

namespace carrowen::fakes {
namespace {

namespace fs = std::filesystem;

constexpr const char* METADATA_FILE = "drive.json";
constexpr int MAX_DEPTH = 10'000;  // guards the walks against a parent cycle in a hand-edited file

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed before the check so that an error in writing buffered data, such as a full disk, is
    // noticed here.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

bool is_google_type(const std::string& mime_type) { return mime_type.rfind("application/vnd.google-apps.", 0) == 0; }

// Ids go through resolve before the lookup; an unknown id gives nullptr.
const FileRecord* DriveState::find(const std::string& id) const {
    const auto found = files.find(resolve(id));
    return found == files.end() ? nullptr : &found->second;
}

FileRecord* DriveState::find(const std::string& id) {
    const auto found = files.find(resolve(id));
    return found == files.end() ? nullptr : &found->second;
}

bool DriveState::is_top(const FileRecord& file) const { return file.id == root_id || drives.contains(file.id); }

// Visits the file, then its ancestors from the nearest up, until the visitor returns true. Only
// the first parent is followed, and the walk ends with false when a parent is not on record.
template <class Visit>
bool DriveState::any_ancestor_or_self(const FileRecord& file, Visit visit) const {
    const FileRecord* current = &file;
    for (int depth = 0; current && depth < MAX_DEPTH; ++depth) {
        if (visit(*current)) return true;
        current = current->parents.empty() ? nullptr : find(current->parents.front());
    }
    return false;
}

// A shared drive has a file record under its own id, so the walk ends at the first record whose id
// is also a drive's. Items outside shared drives give an empty string.
std::string DriveState::drive_of(const FileRecord& file) const {
    std::string drive;
    any_ancestor_or_self(file, [&](const FileRecord& f) {
        if (drives.contains(f.id)) drive = f.id;
        return !drive.empty();
    });
    return drive;
}

bool DriveState::trashed(const FileRecord& file) const {
    return any_ancestor_or_self(file, [](const FileRecord& f) { return f.explicitly_trashed; });
}

bool DriveState::shared_in(const FileRecord& file) const {
    return any_ancestor_or_self(file, [](const FileRecord& f) { return f.shared_with_me; });
}

bool DriveState::inside(const FileRecord& file, const std::string& ancestor_id) const {
    const std::string wanted = resolve(ancestor_id);
    // The first condition leaves out the file itself, so a folder is not inside itself.
    return any_ancestor_or_self(file, [&](const FileRecord& f) { return f.id != file.id && f.id == wanted; });
}

// Lists the item first and then its descendants level by level. An id without children gives a
// list of just that id.
std::vector<std::string> DriveState::subtree(const std::string& id) const {
    std::multimap<std::string, std::string> children;
    for (const auto& [child_id, file] : files) {
        for (const auto& parent : file.parents) children.emplace(parent, child_id);
    }
    std::vector<std::string> out{resolve(id)};
    // The list grows while it is read, so it is walked by index; push_back would invalidate
    // iterators. The size limit ends the loop if the parents form a cycle.
    for (size_t i = 0; i < out.size() && out.size() < files.size() + 1; ++i) {
        const auto [first, last] = children.equal_range(out[i]);
        for (auto it = first; it != last; ++it) out.push_back(it->second);
    }
    return out;
}

std::vector<std::string> DriveState::visible_parents(const FileRecord& file) const {
    if (file.shared_with_me) return {};
    return file.parents;
}

DriveStore::DriveStore(std::optional<fs::path> folder) : persistent_(folder.has_value()) {
    if (folder) {
        folder_ = *folder;
    } else {
        folder_ = fs::temp_directory_path() / ("carrowen-fake-drive-" + random_id_text(12));
    }
    fs::create_directories(folder_ / "files");
    fs::create_directories(folder_ / "uploads");
    // Existing metadata already contains a root, so a new one is made only for a folder without
    // metadata or for a temporary store.
    if (persistent_ && fs::exists(folder_ / METADATA_FILE)) {
        load();
        return;
    }
    FileRecord root;
    root.id = new_drive_id();
    root.name = "My Drive";
    root.mime_type = FOLDER_MIME;
    root.created_time = root.modified_time = drive_time_now();
    // The id is copied before the record is moved into the map.
    state_.root_id = root.id;
    state_.files.emplace(root.id, std::move(root));
    // save replaces the metadata only for a revision above the last one saved, so a change must be
    // counted before it is saved.
    ++revision_;
    save();
}

DriveStore::~DriveStore() {
    if (persistent_) return;
    // The overload with an error code is used because an exception must not leave a destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

fs::path DriveStore::blob_path(const std::string& file_id) const { return folder_ / "files" / file_id; }

fs::path DriveStore::upload_path(const std::string& upload_id) const { return folder_ / "uploads" / upload_id; }

// Writes beside the blob and renames over it, so a reader sees either the old content or the new,
// never a part. Returns the MD5 of the content.
std::string DriveStore::write_blob(const std::string& file_id, const std::string& content) const {
    const fs::path path = blob_path(file_id);
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    // The inner block has closed the stream by now, so buffered data is handed over before the
    // rename.
    fs::rename(temporary, path);
    return md5_hex(content);
}

void DriveStore::save() {
    if (!persistent_) return;
    std::string text;
    std::uint64_t revision = 0;
    {
        // The lock covers only the snapshot, so writing to disk does not hold up requests. Text
        // and revision are taken together so that they belong to the same state.
        std::lock_guard lock(mutex_);
        text = state_to_json(state_).dump(1);
        revision = revision_;
    }
    // Written beside the file, then renamed over it; saves may finish out of order, and an
    // older snapshot never replaces a newer one.
    const fs::path final_path = folder_ / METADATA_FILE;
    // The revision in the name keeps saves of different revisions from writing to the same
    // temporary file.
    const fs::path temporary = final_path.string() + "." + std::to_string(revision) + ".tmp";
    write_file(temporary, text);
    std::lock_guard lock(save_mutex_);
    // If revision 8 has been saved when 7 gets here, 7 > 8 is false and the older snapshot is
    // removed.
    if (revision > saved_revision_) {
        fs::rename(temporary, final_path);
        saved_revision_ = revision;
    } else {
        fs::remove(temporary);
    }
}

// Takes no lock, as it runs from the constructor before the store can be shared. Malformed JSON
// throws, and construction then fails.
void DriveStore::load() {
    std::ifstream in(folder_ / METADATA_FILE, std::ios::binary);
    const auto json = nlohmann::ordered_json::parse(in);
    state_ = state_from_json(json);
}

}  // namespace carrowen::fakes
