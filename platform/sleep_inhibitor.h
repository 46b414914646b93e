#pragma once
// Asking the system not to sleep because of idleness while a transfer runs. The display
// may still turn off; only idle sleep is held back.

#include <memory>
#include <string>

namespace carrowen::platform {

// One held request: taken when made, given back when destroyed (whatever the way out).
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
};

struct InhibitRequest {
    std::string who;   // the program's name, as the system lists holders
    std::string why;   // one line for the person who wonders why the computer stays awake
    // Linux only: the D-Bus address of the bus logind is reached on; empty means the
    // system bus. Other systems ignore it.
    std::string bus_address;
};

// Takes the hold; nullptr when the system refused it or offers no way to ask (the transfer
// still runs, the computer may then sleep). Never throws. Windows: SetThreadExecutionState
// on a thread of its own; macOS: an IOKit power assertion; Linux: a logind inhibitor lock
// "sleep:idle" whose file descriptor is held open.
std::unique_ptr<SleepInhibitor> inhibit_idle_sleep(const InhibitRequest& request);

}  // namespace carrowen::platform
