#pragma once
// Progress of the main window outside it: the taskbar button (Windows), the dock icon
// (macOS) or the launcher icon of Linux desktops that follow the Unity launcher protocol
// (KDE Plasma, GNOME's docks). Each does nothing where the desktop has no such place, and
// is used from the window's own thread.

#include <cstdint>
#include <memory>
#include <string>

namespace carrowen::platform {

enum class TaskbarMode { none, normal, indeterminate, paused };

class TaskbarProgress {
public:
    virtual ~TaskbarProgress() = default;
    // `fraction` (0..1) counts for normal and paused.
    virtual void show(TaskbarMode mode, double fraction) = 0;
};

// `native_window`: the window's handle (used on Windows); `desktop_id`: the name of the
// program's desktop entry without ".desktop" (used on Linux), and `bus_address` the D-Bus
// to speak on (empty: the session bus; tests give one of their own).
std::unique_ptr<TaskbarProgress> make_taskbar_progress(std::uintptr_t native_window,
                                                       const std::string& desktop_id,
                                                       const std::string& bus_address = {});

}  // namespace carrowen::platform
