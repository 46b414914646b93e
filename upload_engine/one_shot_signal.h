#pragma once
// A signal that is set once and stays set; the job thread waits on it for the page.

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace carrowen::upload {

class OneShotSignal {
public:
    void set();
    bool is_set() const;
    // Waits until set, `stop` is requested or `real_seconds` of real time passed (a person
    // answers in real time, whatever the clock's test mode). Returns is_set().
    bool wait(double real_seconds, std::stop_token stop = {});

private:
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    bool set_ = false;
};

}  // namespace carrowen::upload
