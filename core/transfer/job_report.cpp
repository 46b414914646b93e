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

void ReportRows::add(ReportRow row) {
    std::lock_guard guard(lock_);
    rows_.push_back(std::move(row));
}

std::vector<ReportRow> ReportRows::take() {
    std::lock_guard guard(lock_);
    return std::exchange(rows_, {});
}

}  // namespace carrowen::core
