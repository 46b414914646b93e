#pragma once
// One job of a TransferJob and which job the calling thread works for. A thread of a job
// keeps answering to its own job (its stop signal, its end) after a newer job began.

#include <cstdint>
#include <stop_token>
#include <string>

#include "base/thread_group.h"

namespace carrowen::core {

class TransferJob;

struct JobRun {
    std::uint64_t generation = 0;
    std::string transfer_id;
    std::stop_source stop;  // the job's one stop signal: cancel and fatal stops
    ThreadGroup threads;    // the job thread, its heartbeat; stopped when the job is retired
};

// The job the calling thread works for in `job`, or null. A run outlives its threads.
JobRun* this_thread_run(const TransferJob* job);

// Marks the calling thread as working for `run` while the mark lives.
class JobThreadMark {
public:
    JobThreadMark(const TransferJob* job, JobRun* run);
    ~JobThreadMark();
    JobThreadMark(const JobThreadMark&) = delete;
    JobThreadMark& operator=(const JobThreadMark&) = delete;

private:
    const TransferJob* previous_job_;
    JobRun* previous_run_;
};

}  // namespace carrowen::core
