#pragma once
// The journal of resumable upload sessions (upload_sessions.json in the data folder), so
// that an interrupted file resumes in a later attempt or a later job, for up to six days.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "upload_engine/upload_settings.h"

namespace carrowen::upload {

inline constexpr std::string_view SESSION_JOURNAL = "upload_sessions.json";
inline constexpr double SESSION_MAX_AGE = 518'400.0;  // 6 days

// "<absolute path>|<size>|<mtime>|<folder id>|<Drive name>": a change of any of them
// gives a new key, so a session is never taken up for changed content or destination.
// The modification time is read from the file (whole seconds; 0 when unreadable).
std::string session_key(const std::string& path, std::int64_t size, const std::string& folder_id,
                        const std::string& drive_name);

class SessionJournal {
public:
    explicit SessionJournal(const std::filesystem::path& data_folder);

    std::optional<std::string> journal_get(const std::string& key);
    void journal_put(const std::string& key, const std::string& url);
    void journal_remove(const std::string& key);

    const std::filesystem::path& path() const { return path_; }

private:
    nlohmann::ordered_json load_locked() const;
    void save_locked(const nlohmann::ordered_json& journal) const;

    std::filesystem::path path_;
    std::mutex journal_lock_;  // one load-change-write at a time
};

}  // namespace carrowen::upload
