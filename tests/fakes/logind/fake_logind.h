#pragma once
// Stands in for logind's Manager on a bus of the test's own: answers Inhibit with the
// write end of a pipe, records each call, and sees through the read end when every copy
// of the lock's descriptor was closed.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread_group.h"

namespace carrowen::testing {

struct InhibitCall {
    std::string what, who, why, mode;
};

class FakeLogind {
public:
    // Owns org.freedesktop.login1 on `bus_address`, served from a thread of its own.
    explicit FakeLogind(const std::string& bus_address);
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    std::vector<InhibitCall> calls() const;
    // Whether the lock of call `index` is still held by someone.
    bool held(std::size_t index) const;
    // Waits (a few seconds at most) until the lock of call `index` is given back.
    bool wait_released(std::size_t index) const;
    // Locks handed out and not yet given back.
    std::size_t held_count() const;

    // Called on the service thread.
    int record(InhibitCall call);

private:
    struct Service;
    mutable std::mutex lock_;
    std::vector<InhibitCall> calls_;
    std::vector<int> read_ends_;
    std::shared_ptr<Service> service_;
    ThreadGroup threads_;
};

}  // namespace carrowen::testing
