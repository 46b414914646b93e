#pragma once
// The shell sees the two transfer engines only through this interface: whether a job is
// running, how far it is, and how to cancel it. Engines register themselves when they exist.

#include <memory>
#include <vector>

#include "app/shell/window_progress.h"

namespace carrowen::app {

class TransferEngine {
public:
    virtual ~TransferEngine() = default;
    virtual bool is_active() const = 0;
    virtual void cancel() = 0;
    virtual TransferMeter meter() const = 0;
};

// The engines in the order the shell cancels them: download first, then upload.
struct TransferEngines {
    std::shared_ptr<TransferEngine> download;
    std::shared_ptr<TransferEngine> upload;

    bool any_active() const;
    // Cancels download then upload; with `only_active`, skips an engine that is idle.
    void cancel_all(bool only_active) const;
    // The window's title and taskbar progress for both jobs together.
    WindowProgress progress() const;
};

}  // namespace carrowen::app
