#pragma once
// Keeps the computer from idle sleep while any transfer job runs: each job holds a share,
// the system's hold is taken with the first share and given back with the last.

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/sleep_inhibitor.h"

namespace carrowen::app {

class KeepAwake {
public:
    // Takes the system's hold; may give nullptr when the system refuses.
    using Take = std::function<std::unique_ptr<platform::SleepInhibitor>()>;
    // The "keep awake" setting as it is now.
    using Enabled = std::function<bool()>;

    KeepAwake(Take take, Enabled enabled);
    // Gives the system's hold back even while shares are out (they then hold nothing).
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // One job's share, held until it is destroyed; empty when the setting is off at the
    // job's start. Never throws.
    std::shared_ptr<void> share();
    // Shares out now.
    std::size_t shares() const;
    // Whether the system's hold is in place now.
    bool holding() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    Enabled enabled_;
};

// The program's one owner, set at start-up; without it jobs hold nothing.
void install_keep_awake(std::shared_ptr<KeepAwake> owner);
// A share of the installed owner for a starting job (empty without one).
std::shared_ptr<void> keep_awake_share();

}  // namespace carrowen::app
