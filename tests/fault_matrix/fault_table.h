#pragma once
// Every fault the fake Drive can play, and what the user must see after a job that met it:
// the summary of a verified job, a failed job's message, or a stopped job's title. One row
// per fault; each direction runs it with one worker and with four. The fault goes to the
// upload requests (session and chunks) or to the media downloads; a row without an
// expectation for a direction does not apply to it.

#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/drive_faults.h"

namespace carrowen::fault_matrix {

using fakes::DriveFault;

// Every job moves this many files, so four workers all meet the fault.
inline constexpr int FILES = 4;

struct Seen {
    bool success = false;
    std::string message;  // the finished job's summary
    std::string stopped;  // the title of a stop, empty when the job was not stopped
};

struct Direction {
    DriveFault fault;
    int times = 1;  // matching requests that get it; -1 for all of them
    Seen seen;
};

struct FaultRow {
    const char* name;
    std::optional<Direction> upload;
    std::optional<Direction> download;
};

inline std::string uploaded_all() {
    return "Uploaded " + std::to_string(FILES) + " file(s), all verified with Google Drive";
}
inline std::string downloaded_all() {
    return "Downloaded " + std::to_string(FILES) + " file(s), all verified with Google Drive";
}

inline DriveFault not_found() { return DriveFault::error(404, "notFound", "File not found: ."); }
inline DriveFault daily_limit() {
    return DriveFault::error(403, "dailyLimitExceeded", "Daily Limit Exceeded", "usageLimits");
}

inline const std::vector<FaultRow>& fault_rows() {
    static const std::vector<FaultRow> rows = {
        // Passing troubles: retried, and the job ends verified.
        {"BackendError", Direction{DriveFault::backend_error(), 1, {true, uploaded_all(), ""}},
         Direction{DriveFault::backend_error(), 1, {true, downloaded_all(), ""}}},
        {"BackendErrorWithRetryAfter", Direction{DriveFault::backend_error(2), 1, {true, uploaded_all(), ""}},
         Direction{DriveFault::backend_error(2), 1, {true, downloaded_all(), ""}}},
        {"HtmlErrorPage", Direction{DriveFault::html_page(502), 1, {true, uploaded_all(), ""}},
         Direction{DriveFault::html_page(502), 1, {true, downloaded_all(), ""}}},
        {"TooManyRequests", Direction{DriveFault::rate_limited(), 1, {true, uploaded_all(), ""}},
         Direction{DriveFault::rate_limited(), 1, {true, downloaded_all(), ""}}},
        {"UserRateLimit", Direction{DriveFault::user_rate_limited(), 1, {true, uploaded_all(), ""}},
         Direction{DriveFault::user_rate_limited(), 1, {true, downloaded_all(), ""}}},
        {"ExpiredToken", Direction{DriveFault::invalid_credentials(), 1, {true, uploaded_all(), ""}},
         Direction{DriveFault::invalid_credentials(), 1, {true, downloaded_all(), ""}}},
        {"ConnectionBrokenInTheRequest", Direction{DriveFault::broken_request(1000), 1, {true, uploaded_all(), ""}},
         std::nullopt},
        {"ConnectionBrokenInTheAnswer", Direction{DriveFault::broken_response(10), 1, {true, uploaded_all(), ""}},
         Direction{DriveFault::broken_response(1000), 1, {true, downloaded_all(), ""}}},
        {"SlowBody", Direction{DriveFault::slow_body(0.01, 16), -1, {true, uploaded_all(), ""}},
         Direction{DriveFault::slow_body(0.001, 64 * 1024), -1, {true, downloaded_all(), ""}}},
        {"Short308", Direction{DriveFault::short_store(100 * 1024), 1, {true, uploaded_all(), ""}}, std::nullopt},
        {"RangeIgnored", std::nullopt, Direction{DriveFault::range_ignored(), -1, {true, downloaded_all(), ""}}},
        {"DifferingCopyOnce", std::nullopt, Direction{DriveFault::corrupt_body_sent(), 1, {true, downloaded_all(), ""}}},

        // Lasting troubles: the files fail, and the summary says so.
        {"DifferingCopyAlways",
         Direction{DriveFault::checksum_mismatch(), -1,
                   {false, "Uploaded 0 file(s), 4 failed after 3 attempt(s) each", ""}},
         Direction{DriveFault::corrupt_body_sent(), -1, {false, "Downloaded 0 file(s), 4 failed", ""}}},
        {"BackendErrorAlways",
         Direction{DriveFault::backend_error(), -1, {false, "Uploaded 0 file(s), 4 failed after 3 attempt(s) each", ""}},
         Direction{DriveFault::backend_error(), -1, {false, "Downloaded 0 file(s), 4 failed", ""}}},
        {"CannotDownload", std::nullopt,
         Direction{DriveFault::cannot_download(), -1, {false, "Downloaded 0 file(s), 4 failed", ""}}},
        // Drive pauses downloads of a file, not of the account: each file fails on its own.
        {"DownloadQuota", std::nullopt,
         Direction{DriveFault::download_quota_exceeded(), -1, {false, "Downloaded 0 file(s), 4 failed", ""}}},

        // Refusals no retry changes: the job stops once, with its title.
        {"StorageFull",
         Direction{DriveFault::storage_quota_exceeded(), -1,
                   {false, "Google Drive storage full - stopped after 0 file(s)", "Google Drive storage full"}},
         std::nullopt},
        {"NotFound",
         Direction{not_found(), -1,
                   {false, "Destination folder not found - stopped after 0 file(s)", "Destination folder not found"}},
         Direction{not_found(), -1, {false, "Downloaded 0 file(s), 4 failed", ""}}},
    };
    return rows;
}

inline std::string row_name(const FaultRow& row, int workers) {
    return std::string(row.name) + (workers == 1 ? "_OneWorker" : "_FourWorkers");
}

}  // namespace carrowen::fault_matrix
