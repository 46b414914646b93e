#pragma once
// The network gone for a whole job: one shared wait that every worker of the job joins
// instead of spending its file's attempts. The worker that finds the network gone probes
// with growing pauses; the others wait for its outcome. Every upload session and ".part"
// is kept meanwhile, so each file goes on where Google or the disk holds it.
//
// Drive counts as gone when a request got no answer at all, or a 5xx, and the probe then
// fares no better. A wait lasts until the probe gets through, the job is cancelled, or
// the person's patience (a setting; none by default) runs out: then the job stops with
// "No connection to Google Drive", every session and part kept for the next start.
//
// The page hears onNetworkWait(direction, seconds) when the wait begins and before each
// later try (seconds: until that try), and onNetworkResumed(direction) once it is over;
// the log says it once per wait, not once per worker.
//
// Thread rule: any thread of the job; nothing is locked while probing or sleeping.

#include <functional>
#include <mutex>
#include <optional>

namespace carrowen::core {

class TransferJob;

inline constexpr double NETWORK_PROBE_FIRST_PAUSE_SEC = 2.0;
inline constexpr double NETWORK_PROBE_MAX_PAUSE_SEC = 60.0;

// The pause before the n-th try of a wait (from 1): 2, 4, 8 ... at most 60 seconds, for
// any n.
double network_probe_pause(int attempt);

enum class NetworkState {
    Reachable,  // the first probe got through: the failure was the request's own
    Restored,   // the network was gone and is back; the failure counts against nothing
    Stopped,    // the job was cancelled, stopped by a fatal error, or out of patience
};

inline constexpr const char* NETWORK_GONE_TITLE = "No connection to Google Drive";

class NetworkWait {
public:
    // True once a request to Google gets an answer that is not a server error.
    using Probe = std::function<bool()>;

    explicit NetworkWait(TransferJob& job) : job_(job) {}

    // After a failure at the network level (no connection, reset, time-out, name lookup)
    // or a 5xx. `patience`: seconds the wait may last before the job stops; none: no bound.
    NetworkState wait_out(const Probe& probe, std::optional<double> patience = std::nullopt);
    bool waiting() const;

private:
    NetworkState probe_until_back(const Probe& probe, std::optional<double> patience);
    void give_up(double waited);

    TransferJob& job_;
    mutable std::mutex lock_;  // guards the two below
    bool waiting_ = false;
    unsigned long long waits_ = 0;  // waits that ended
};

}  // namespace carrowen::core
