#pragma once
// The one download job's state: counters and maps under the job lock, three flags the
// workers poll without it.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace carrowen::download {

// A file being downloaded now, as the page lists it.
struct ActiveFile {
    int id = 0;
    std::string name;        // its Drive name
    std::int64_t total = 0;  // 0 for an export
    std::int64_t done = 0;   // bytes on disk, resumed bytes included
    std::string size;        // format_bytes of total, "-" for 0
};

struct FileEvent {
    int id = 0;
    std::string status;
    std::optional<std::string> name;
    std::optional<std::int64_t> size;
};

struct FatalStop {
    std::string title;
    std::string message;
};

struct JobState {
    std::atomic<bool> in_progress{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> paused{false};

    std::mutex lock;  // guards everything below; held for bookkeeping only
    std::int64_t bytes_done = 0;
    std::int64_t bytes_moved = 0;
    std::int64_t bytes_total = 0;
    std::int64_t files_total = 0;
    std::int64_t files_processed = 0;
    std::int64_t files_done = 0;
    std::int64_t files_skipped = 0;
    std::int64_t files_failed = 0;
    std::int64_t files_verified = 0;
    std::vector<std::pair<std::string, ActiveFile>> active;  // by local path, in start order
    std::map<std::string, int> file_ids;
    std::vector<FileEvent> file_events;
    double last_emit = 0;
    bool verify = true;
    bool resume = false;
    std::optional<FatalStop> fatal;

    // Everything but in_progress back to a fresh job (call with the lock held).
    void reset_locked(bool resume_job);
};

}  // namespace carrowen::download
