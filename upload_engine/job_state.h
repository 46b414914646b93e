#pragma once
// The one upload job's state: counters and maps under the job lock, three flags the
// workers poll without it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "upload_engine/one_shot_signal.h"

namespace carrowen::upload {

// A file being sent now.
struct ActiveFile {
    int id = 0;
    std::string name;  // its name on Drive
    std::string size;  // format_bytes text
    std::int64_t total = 0;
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

// Progress keys: the local path of a file being sent, "skip:<path>" for a skipped duplicate.
inline constexpr std::string_view SKIP_PREFIX = "skip:";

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
    std::int64_t files_uploaded = 0;
    std::int64_t files_skipped = 0;
    std::int64_t files_failed = 0;
    std::int64_t files_verified = 0;
    std::vector<std::pair<std::string, ActiveFile>> active;  // in insertion order
    std::map<std::string, std::int64_t> file_progress;
    std::map<std::string, int> file_ids;
    std::vector<FileEvent> file_events;
    double last_emit = 0;
    std::shared_ptr<OneShotSignal> duplicate_prompt_event;
    bool resume = false;
    std::optional<FatalStop> fatal;

    // Everything but in_progress back to a fresh job (call with the lock held).
    void reset_locked(bool resume_job);
};

}  // namespace carrowen::upload
