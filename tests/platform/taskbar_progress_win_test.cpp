// The taskbar button's progress: without a window nothing happens and nothing breaks,
// with or without COM on the thread; with a window every mode and any fraction is taken.
// What the button then shows is drawn by the shell and not read back here.
#include "platform/taskbar_progress.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace carrowen::platform {
namespace {

const struct {
    TaskbarMode mode;
    double fraction;
} STEPS[] = {
    {TaskbarMode::normal, 0.0},   {TaskbarMode::normal, 0.5},   {TaskbarMode::normal, 1.0},
    {TaskbarMode::paused, 0.25},  {TaskbarMode::indeterminate, 0.0},
    // Out of range, as a rounding or an early event may give.
    {TaskbarMode::normal, -0.5},  {TaskbarMode::normal, 1.5},   {TaskbarMode::paused, -1e300},
    {TaskbarMode::normal, std::numeric_limits<double>::quiet_NaN()},
    {TaskbarMode::normal, std::numeric_limits<double>::infinity()},
    {TaskbarMode::none, 0.0},
};

void run_steps(std::uintptr_t window) {
    auto progress = make_taskbar_progress(window, "carrowen");
    ASSERT_NE(progress, nullptr);
    for (const auto& step : STEPS) progress->show(step.mode, step.fraction);
    progress->show(TaskbarMode::normal, 0.3);  // left showing: the destructor clears it
}

class ComThread {
public:
    ComThread() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComThread() {
        if (ok_) CoUninitialize();
    }
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

TEST(TaskbarProgressWin, WithoutAWindowNothingHappens) {
    // COM not set up on this thread, then set up, as before and after the window exists.
    run_steps(0);
    const ComThread com;
    ASSERT_TRUE(com.ok());
    run_steps(0);
}

TEST(TaskbarProgressWin, AWindowTakesEveryModeAndFraction) {
    const ComThread com;
    ASSERT_TRUE(com.ok());
    HWND window = CreateWindowExW(0, L"STATIC", L"Carrowen progress test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Without a desktop (no display) only a message-only window can be made: the shell
    // has no button for it, and the calls must still be harmless.
    if (!window)
        window = CreateWindowExW(0, L"STATIC", L"Carrowen progress test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!window) GTEST_SKIP() << "no window can be made here (error " << GetLastError() << ")";
    run_steps(reinterpret_cast<std::uintptr_t>(window));
    DestroyWindow(window);
}

}  // namespace
}  // namespace carrowen::platform
