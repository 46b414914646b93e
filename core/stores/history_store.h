#pragma once
// The transfer history (history.json): the last HISTORY_LIMIT finished jobs, newest first,
// and the totals the page shows.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/stores/json_store.h"

namespace carrowen::core {

// One finished job, as the engines report it.
struct HistoryEntry {
    std::string direction;  // "upload" or "download"
    std::string name;       // the job's top item
    std::int64_t size = 0;  // bytes transferred
    std::int64_t files_count = 0;
    std::string status;    // "completed", "cancelled" or "failed"
    double avg_speed = 0;  // bytes per second
    std::optional<std::string> local_path;
    std::optional<std::string> drive_id;
    std::int64_t skipped = 0;
    std::int64_t failed = 0;
    std::int64_t verified = 0;
    // The job's verification report in the reports folder (report_store.h), when written.
    std::optional<std::string> report_id;
};

// Logs the INFO line "History: <direction> '<name>' <status> - <files> file(s), <size>,
// <skipped> skipped, <failed> failed, avg <speed>" and puts the record in front of the
// history, keeping the newest HISTORY_LIMIT. Stamped with the local time of the call.
// Written durably (a finished job's record survives a power cut); false when the write
// failed.
bool add_history(const HistoryEntry& entry);

// The history as stored (an empty list when absent or unreadable).
Json get_history();

// "upload" or "download" keeps only the records of the other direction; any other value
// (null included) keeps none. Entries that are not objects are dropped either way.
// False when the write failed.
bool clear_history(const Json& direction = nullptr);

// {"upload": {count, totalSize, filesCount, avgSpeed}, "download": {...}}. avgSpeed is
// the plain average over completed records with a non-zero speed, else 0. Fields of the
// wrong kind count as absent.
Json get_stats();

// Local time in ISO 8601 form without zone, "2026-03-01T14:05:09.012345", the fraction
// left out when the microseconds are exactly zero.
std::string iso_local_time(std::chrono::system_clock::time_point time);

}  // namespace carrowen::core
