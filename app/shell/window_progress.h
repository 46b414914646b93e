#pragma once
// What the window shows of running transfers outside the page: its title (taskbar,
// window switcher, dock menu) and the taskbar or dock progress. Worked out from the two
// engines' meters, so it is right even while the page is busy or hidden.

#include <cstdint>
#include <optional>
#include <string>

namespace carrowen::app {

// One engine's job as the shell sees it.
struct TransferMeter {
    bool active = false;
    bool paused = false;
    bool waiting = false;  // held back by a Drive limit or by a network that is gone
    std::int64_t bytes_done = 0;
    std::int64_t bytes_total = 0;  // 0 while the job is still counting
};

enum class ProgressMode { none, normal, indeterminate, paused };

struct WindowProgress {
    std::string title;
    ProgressMode mode = ProgressMode::none;
    double fraction = 0;  // 0..1 for normal and paused

    bool operator==(const WindowProgress&) const = default;
};

// Idle: the plain program name. One job: "<verb> <percent> - <name>"; both: their
// combined bytes under "Transferring".
WindowProgress window_progress(const TransferMeter& upload, const TransferMeter& download);

}  // namespace carrowen::app
