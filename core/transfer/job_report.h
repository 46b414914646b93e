#pragma once
// The verification report of one finished job: one row per file with where it was and
// where it went, its size, the MD5 computed here and the one Drive gave, and how it ended.
// Rows are collected while the job runs (from any of its workers) and written once at its
// end; the report holds names and paths in clear, so it never goes to the log.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carrowen::core {

enum class FileOutcome {
    verified,    // Drive's MD5 and the one computed here are the same
    unverified,  // moved, but not compared (verification off, or Drive keeps no MD5)
    skipped,     // already at its destination: a duplicate on Drive, a file already here
    failed,
    stopped,  // the job was cancelled while this file moved
};

// The report's word for an outcome: "verified", "not verified", "skipped as duplicate",
// "failed", "stopped".
const char* outcome_text(FileOutcome outcome);

struct ReportRow {
    std::string local_path;
    std::string drive_path;  // below the job's Drive folder, "/" between the parts
    std::string drive_id;    // empty when the file has none on Drive (a failed upload)
    std::int64_t size = 0;
    std::optional<std::string> local_md5;
    std::optional<std::string> drive_md5;
    FileOutcome outcome = FileOutcome::failed;
    std::string reason;  // why it failed or was skipped; empty otherwise
};

// An error's text as a report's reason: its first line, without the start of a server
// answer that follows it ("...: {").
std::string reason_line(std::string_view error_text);

struct JobReport {
    std::string report_id;  // also its file names in the reports folder
    std::string direction;  // "upload" or "download"
    std::string name;       // the job's top item
    std::string status;     // as in the history: "completed", "cancelled" or "failed"
    std::string finished;   // local time, ISO 8601
    std::vector<ReportRow> rows;
};

// One job's rows, added from the job's threads. The lock is held only to append or take.
class ReportRows {
public:
    void add(ReportRow row);
    // Every row so far, in the order they were added; the collection is then empty.
    std::vector<ReportRow> take();

private:
    std::mutex lock_;
    std::vector<ReportRow> rows_;  // guarded by lock_
};

}  // namespace carrowen::core
