#pragma once
// Every fault the fake Drive can play, and what the user must see after a job that met it:
// the summary of a verified job, a failed job's message, or a stopped job's title. One row
// per fault; each direction runs it with one worker and with four. The fault goes to every
// upload request (so a single fault meets the opening of a session), to the upload chunks
// only, or to the media downloads; a row without an expectation for one of them does not
// apply there.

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
    std::optional<Direction> upload_chunks;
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
    const Seen up{true, uploaded_all(), ""};
    const Seen down{true, downloaded_all(), ""};
    const Seen up_failed{false, "Uploaded 0 file(s), 4 failed after 3 attempt(s) each", ""};
    const Seen down_failed{false, "Downloaded 0 file(s), 4 failed", ""};
    const Seen one_down_failed{true, "Downloaded 3 file(s), all verified with Google Drive, 1 failed", ""};
    const auto stop = [](const std::string& title) {
        return Seen{false, title + " - stopped after 0 file(s)", title};
    };
    using D = Direction;
    static const std::vector<FaultRow> rows = {
        //  name                            upload (any request)                 download (media)                      upload (chunks only)
        // Passing troubles: retried, and the job ends verified.
        {"BackendError",                    D{DriveFault::backend_error(), 1, up},  D{DriveFault::backend_error(), 1, down},  D{DriveFault::backend_error(), 1, up}},
        {"BackendErrorWithRetryAfter",      D{DriveFault::backend_error(2), 1, up}, D{DriveFault::backend_error(2), 1, down}, D{DriveFault::backend_error(2), 1, up}},
        {"HtmlErrorPage",                   D{DriveFault::html_page(502), 1, up},   D{DriveFault::html_page(502), 1, down},   D{DriveFault::html_page(502), 1, up}},
        {"TooManyRequests",                 D{DriveFault::rate_limited(), 1, up},   D{DriveFault::rate_limited(), 1, down},   D{DriveFault::rate_limited(), 1, up}},
        {"UserRateLimit",                   D{DriveFault::user_rate_limited(), 1, up}, D{DriveFault::user_rate_limited(), 1, down}, D{DriveFault::user_rate_limited(), 1, up}},
        // An upload waits a daily limit out; a download gives that one file up and says so.
        {"DailyLimit",                      D{daily_limit(), 1, up},                D{daily_limit(), 1, one_down_failed},     D{daily_limit(), 1, up}},
        {"ExpiredToken",                    D{DriveFault::invalid_credentials(), 1, up}, D{DriveFault::invalid_credentials(), 1, down}, D{DriveFault::invalid_credentials(), 1, up}},
        {"ConnectionBrokenInTheRequest",    D{DriveFault::broken_request(1000), 1, up}, std::nullopt,                     D{DriveFault::broken_request(1000), 1, up}},
        {"ConnectionBrokenInTheAnswer",     D{DriveFault::broken_response(10), 1, up}, D{DriveFault::broken_response(1000), 1, down}, D{DriveFault::broken_response(10), 1, up}},
        {"SlowBody",                        D{DriveFault::slow_body(0.01, 16), -1, up}, D{DriveFault::slow_body(0.001, 64 * 1024), -1, down}, std::nullopt},
        {"Short308",                        std::nullopt,                           std::nullopt,                             D{DriveFault::short_store(100 * 1024), 1, up}},
        {"RangeIgnored",                    std::nullopt,                           D{DriveFault::range_ignored(), -1, down}, std::nullopt},
        {"DifferingCopyOnce",               std::nullopt,                           D{DriveFault::corrupt_body_sent(), 1, down}, std::nullopt},

        // Lasting troubles: the files fail, and the summary says so.
        {"DifferingCopyAlways",             D{DriveFault::checksum_mismatch(), -1, up_failed}, D{DriveFault::corrupt_body_sent(), -1, down_failed}, std::nullopt},
        {"BackendErrorAlways",              D{DriveFault::backend_error(), -1, up_failed}, D{DriveFault::backend_error(), -1, down_failed}, D{DriveFault::backend_error(), -1, up_failed}},
        {"CannotDownload",                  std::nullopt,                           D{DriveFault::cannot_download(), -1, down_failed}, std::nullopt},
        // Drive pauses downloads of a file, not of the account: each file fails on its own.
        {"DownloadQuota",                   std::nullopt,                           D{DriveFault::download_quota_exceeded(), -1, down_failed}, std::nullopt},

        // Refusals no retry changes: the job stops once, with its title.
        {"StorageFull",                     D{DriveFault::storage_quota_exceeded(), -1, stop("Google Drive storage full")}, std::nullopt,
                                            D{DriveFault::storage_quota_exceeded(), -1, stop("Google Drive storage full")}},
        {"NotFound",                        D{not_found(), -1, stop("Destination folder not found")}, D{not_found(), -1, down_failed}, std::nullopt},
    };
    return rows;
}

inline std::string row_name(const FaultRow& row, int workers) {
    return std::string(row.name) + (workers == 1 ? "_OneWorker" : "_FourWorkers");
}

}  // namespace carrowen::fault_matrix
