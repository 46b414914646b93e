#pragma once
// Run time of a transfer with the user's pauses left out.

#include <mutex>
#include <optional>

namespace carrowen::core {

class ActiveClock {
public:
    // Started now, not paused.
    ActiveClock();
    ActiveClock(const ActiveClock&) = delete;
    ActiveClock& operator=(const ActiveClock&) = delete;

    // Starts afresh as if just constructed (each transfer start).
    void restart();
    // Starts a pause; no effect while paused.
    void pause();
    // Ends a pause; no effect while running.
    void resume();
    // Seconds run so far without pauses, never below 0.
    double elapsed() const;

private:
    // Pause/resume come from the bridge thread and elapsed from the run thread.
    mutable std::mutex lock_;
    double start_;
    double paused_total_ = 0.0;
    std::optional<double> paused_since_;
};

}  // namespace carrowen::core
