#include "core/transfer/job_thread.h"

namespace carrowen::core {

namespace {

// Plain pointers: a thread_local with a destructor is not safe on every toolchain we build.
thread_local const TransferJob* t_job = nullptr;
thread_local JobRun* t_run = nullptr;

}  // namespace

JobRun* this_thread_run(const TransferJob* job) { return t_job == job ? t_run : nullptr; }

JobThreadMark::JobThreadMark(const TransferJob* job, JobRun* run) : previous_job_(t_job), previous_run_(t_run) {
    t_job = job;
    t_run = run;
}

JobThreadMark::~JobThreadMark() {
    t_job = previous_job_;
    t_run = previous_run_;
}

}  // namespace carrowen::core
