#import <AppKit/AppKit.h>

#include <cmath>

#include "platform/taskbar_progress.h"

namespace carrowen::platform {
namespace {

// The dock icon's badge: the percentage, or a pause sign; cleared when idle.
class DockBadgeProgress : public TaskbarProgress {
public:
    ~DockBadgeProgress() override { [[NSApp dockTile] setBadgeLabel:nil]; }

    void show(TaskbarMode mode, double fraction) override {
        NSString* label = nil;
        const int percent = static_cast<int>(std::floor(fraction * 100));
        switch (mode) {
            case TaskbarMode::none: break;
            case TaskbarMode::indeterminate: label = @"…"; break;
            case TaskbarMode::normal: label = [NSString stringWithFormat:@"%d%%", percent]; break;
            case TaskbarMode::paused: label = @"❚❚"; break;
        }
        [[NSApp dockTile] setBadgeLabel:label];
    }
};

}  // namespace

std::unique_ptr<TaskbarProgress> make_taskbar_progress(std::uintptr_t, const std::string&, const std::string&) {
    return std::make_unique<DockBadgeProgress>();
}

}  // namespace carrowen::platform
