/*
 * Supplies the wording of a job's verification report and gathers its rows. Workers append through
 * a locked collection, and take empties it in one step, so a row is handed out once.
 */
#include "core/transfer/job_report.h"

#include <utility>

namespace carrowen::core {

const char* outcome_text(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::verified: return "verified";
        case FileOutcome::unverified: return "not verified";
        case FileOutcome::skipped: return "skipped as duplicate";
        case FileOutcome::failed: return "failed";
        case FileOutcome::stopped: return "stopped";
    }
    return "failed";
}

std::string reason_line(std::string_view error_text) {
    // "HTTP 403: {" followed by a line break becomes "HTTP 403". The brace has to go first, as it
    // hides the colon and space behind it.
    std::string_view line = error_text.substr(0, error_text.find_first_of("\r\n"));
    if (line.ends_with("{")) line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == ':')) line.remove_suffix(1);
    return std::string(line);
}

void ReportRows::add(ReportRow row) {
    std::lock_guard guard(lock_);
    rows_.push_back(std::move(row));
}

std::vector<ReportRow> ReportRows::take() {
    std::lock_guard guard(lock_);
    return std::exchange(rows_, {});
}

}  // namespace carrowen::core
