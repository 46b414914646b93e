/*
 * Puts the job object back to its starting values, so that counts, lists or a fatal stop do not
 * carry over into the next job.
 */
#include "download_engine/job_state.h"

namespace carrowen::download {

void JobState::reset_locked(bool resume_job) {
    cancelled = false;
    paused = false;
    bytes_done = bytes_moved = bytes_total = 0;
    files_total = files_processed = files_done = files_skipped = files_failed = files_verified = 0;
    active.clear();
    file_ids.clear();
    file_events.clear();
    last_emit = 0;
    verify = true;
    resume = resume_job;
    fatal.reset();
}

}  // namespace carrowen::download
