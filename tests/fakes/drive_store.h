#pragma once
// The fake Drive's model: files and folders with their metadata, shared drives, open
// upload sessions, and the content of binary files as files on disk (never in memory,
// so multi-GB uploads are fine). With a folder of the caller's, the metadata is saved
// there as JSON after every change and loaded at start; without one the store lives in
// a temporary folder that goes away with it.
//
// Thread contract: read() and change() run the given function under the store's lock;
// keep such functions to bookkeeping (no network, no waiting).

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace carrowen::fakes {

inline constexpr const char* FOLDER_MIME = "application/vnd.google-apps.folder";
inline constexpr const char* SHORTCUT_MIME = "application/vnd.google-apps.shortcut";

// Folders, shortcuts and Docs Editors files: "application/vnd.google-apps.*".
bool is_google_type(const std::string& mime_type);

struct FileRecord {
    std::string id;
    std::string name;
    std::string mime_type;
    std::vector<std::string> parents;  // at most one, as Drive allows today
    std::string created_time;
    std::string modified_time;
    std::string description;
    bool explicitly_trashed = false;
    std::string trashed_time;
    bool starred = false;
    bool shared_with_me = false;  // directly shared with the account, owned by someone else
    bool hidden = false;          // exists, but the account cannot see it
    bool has_content = false;     // binary file with bytes on disk
    std::uint64_t size = 0;
    std::string md5;
    std::string original_filename;
    std::string shortcut_target_id;
    std::string shortcut_target_mime;
    std::map<std::string, bool> capabilities;  // overrides of the computed ones
    std::optional<std::uint64_t> export_size;  // Docs Editors files: size any export would have
    std::uint64_t version = 1;
    std::uint64_t order = 0;  // creation order: the listing order without orderBy

    bool is_folder() const { return mime_type == FOLDER_MIME; }
    bool is_shortcut() const { return mime_type == SHORTCUT_MIME; }
};

struct DriveRecord {
    std::string id;  // also the id of its top folder
    std::string name;
    std::string created_time;
    bool hidden = false;
    std::uint64_t order = 0;
};

// A resumable upload session (see drive_upload.h).
struct UploadRecord {
    std::string id;
    std::string target_file_id;        // set for new content of an existing file
    nlohmann::ordered_json metadata;   // the initiation body
    nlohmann::ordered_json params;     // initiation query parameters, name -> value
    std::string content_type;          // X-Upload-Content-Type
    std::optional<std::uint64_t> declared_total;  // X-Upload-Content-Length or a Content-Range total
    std::uint64_t stored = 0;
    double created_at = 0;             // clock seconds
    std::string finished_file_id;      // set once complete
};

struct DriveState {
    std::string root_id;
    std::map<std::string, FileRecord> files;
    std::map<std::string, DriveRecord> drives;
    std::map<std::string, UploadRecord> uploads;
    std::uint64_t next_order = 1;

    // "root" names My Drive's root wherever an id is accepted.
    std::string resolve(const std::string& id) const { return id == "root" ? root_id : id; }
    const FileRecord* find(const std::string& id) const;
    FileRecord* find(const std::string& id);
    // My Drive's root or the top folder of a shared drive.
    bool is_top(const FileRecord& file) const;
    // The shared drive holding `file` ("" in My Drive and for items shared with the account).
    std::string drive_of(const FileRecord& file) const;
    // Trashed itself or inside a trashed folder.
    bool trashed(const FileRecord& file) const;
    // Shared with the account itself or inside a folder that is.
    bool shared_in(const FileRecord& file) const;
    // `file` lies (at any depth) inside `ancestor_id`.
    bool inside(const FileRecord& file, const std::string& ancestor_id) const;
    // `id` and everything below it, parents before children.
    std::vector<std::string> subtree(const std::string& id) const;
    // Parents as the account sees them: none for items shared with it.
    std::vector<std::string> visible_parents(const FileRecord& file) const;

private:
    template <class Visit>
    bool any_ancestor_or_self(const FileRecord& file, Visit visit) const;
};

class DriveStore {
public:
    explicit DriveStore(std::optional<std::filesystem::path> folder = std::nullopt);
    ~DriveStore();
    DriveStore(const DriveStore&) = delete;
    DriveStore& operator=(const DriveStore&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    bool persistent() const { return persistent_; }
    std::filesystem::path blob_path(const std::string& file_id) const;
    std::filesystem::path upload_path(const std::string& upload_id) const;

    template <class F>
    decltype(auto) read(F&& f) const {
        std::lock_guard lock(mutex_);
        return f(static_cast<const DriveState&>(state_));
    }

    // Runs `f` on the state, then saves the metadata (when persistent). A function that
    // throws must not have changed anything yet.
    template <class F>
    decltype(auto) change(F&& f) {
        using Result = decltype(f(state_));
        if constexpr (std::is_void_v<Result>) {
            {
                std::lock_guard lock(mutex_);
                f(state_);
                ++revision_;
            }
            save();
        } else {
            Result result = [&] {
                std::lock_guard lock(mutex_);
                ++revision_;
                return f(state_);
            }();
            save();
            return result;
        }
    }

    // Writes `content` as the bytes of `file_id` (replacing any) and returns its MD5.
    std::string write_blob(const std::string& file_id, const std::string& content) const;

private:
    void save();
    void load();

    std::filesystem::path folder_;
    bool persistent_ = false;
    mutable std::mutex mutex_;
    DriveState state_;
    std::uint64_t revision_ = 0;
    std::mutex save_mutex_;
    std::uint64_t saved_revision_ = 0;
};

}  // namespace carrowen::fakes
