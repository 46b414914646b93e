/*
 * Lets the workers of a job share one wait for a lost network. The first worker whose own probe
 * fails becomes the prober and loops through pause and probe; the others poll until it is done.
 * The waiting flag and the count of ended waits, both under one lock, decide who probes.
 */
#include "core/transfer/network_wait.h"

#include <algorithm>
#include <cmath>

#include "core/transfer/transfer_job.h"
#include "core/transfer/transfer_text.h"

namespace carrowen::core {

double network_probe_pause(int attempt) {
    // Attempt 3 gives 2 doublings and 8 seconds; attempt 6 would give 64 and is cut to 60. The
    // clamp treats 0 and below as the first attempt and keeps the power finite for huge numbers.
    const int doublings = std::clamp(attempt, 1, 64) - 1;
    return std::min(std::ldexp(NETWORK_PROBE_FIRST_PAUSE_SEC, doublings), NETWORK_PROBE_MAX_PAUSE_SEC);
}

bool NetworkWait::waiting() const {
    std::lock_guard guard(lock_);
    return waiting_;
}

NetworkState NetworkWait::wait_out(const Probe& probe, std::optional<double> patience) {
    unsigned long long seen = 0;
    {
        std::lock_guard guard(lock_);
        // Remembered before probing, which may take long: if a whole wait began and ended
        // meanwhile, the count differs and this worker does not start another on its outdated
        // failure.
        seen = waits_;
    }
    if (!waiting()) {
        if (probe()) return NetworkState::Reachable;
        bool mine = false;
        {
            std::lock_guard guard(lock_);
            // Test and set under one lock, so two workers whose probes fail together cannot both
            // become the prober.
            if (!waiting_ && waits_ == seen) mine = waiting_ = true;
        }
        if (mine) return probe_until_back(probe, patience);
    }
    // Another worker probes: its outcome is this one's.
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (!waiting_) break;
        }
        if (!job_.sleep(0.25)) return NetworkState::Stopped;
    }
    return job_.is_cancelled() ? NetworkState::Stopped : NetworkState::Restored;
}

NetworkState NetworkWait::probe_until_back(const Probe& probe, std::optional<double> patience) {
    const std::string& direction = job_.direction();
    job_.program_log().warning("No connection to Google Drive: the " + direction +
                               " waits for the network, every file keeps what it has");
    NetworkState outcome = NetworkState::Stopped;
    double waited = 0;  // time a pause of the job leaves out
    for (int attempt = 1;; ++attempt) {
        double pause = network_probe_pause(attempt);
        if (patience) {
            const double left = *patience - waited;
            if (left <= 0) {
                give_up(waited);
                break;
            }
            // With a patience of 10 the pauses are 2, 4 and 4, each followed by a probe; the next
            // round finds nothing left and gives up.
            pause = std::min(pause, left);
        }
        job_.emit("onNetworkWait", Json::array({direction, static_cast<long long>(std::lround(pause))}));
        if (!job_.sleep(pause)) break;
        waited += pause;
        if (!job_.wait_if_paused()) break;
        if (probe()) {
            outcome = NetworkState::Restored;
            break;
        }
    }
    {
        std::lock_guard guard(lock_);
        // Flag and count change together, since wait_out compares both to tell a wait that is over
        // from one that never began.
        waiting_ = false;
        ++waits_;
    }
    job_.emit("onNetworkResumed", Json::array({direction}));
    if (outcome == NetworkState::Restored) job_.log("Connection to Google Drive is back - continuing...");
    return outcome;
}

void NetworkWait::give_up(double waited) {
    const std::string& direction = job_.direction();
    const std::string message = "Waited " + format_time(waited) + " for the network. Every file keeps what it has: start the " +
                                direction + " again to go on.";
    if (job_.fatal_stop(FatalStop{NETWORK_GONE_TITLE, message}))
        job_.program_log().error("Stopping the " + direction + ": no connection to Google Drive for " + format_time(waited));
}

}  // namespace carrowen::core
