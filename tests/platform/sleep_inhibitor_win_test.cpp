// The idle-sleep hold: taken on a thread of its own, given back when the object goes,
// from whichever thread lets it go. The system's combined state shows a hold only where
// the system reports it (CallNtPowerInformation); elsewhere only taking and giving back
// are shown.
#include "platform/sleep_inhibitor.h"

#include <windows.h>
#include <powrprof.h>

#include <gtest/gtest.h>

#include <thread>

namespace carrowen::platform {
namespace {

const InhibitRequest REQUEST{"Carrowen", "A transfer is running", ""};

std::optional<ULONG> system_state() {
    ULONG state = 0;
    if (CallNtPowerInformation(SystemExecutionState, nullptr, 0, &state, sizeof state) != 0) return std::nullopt;
    return state;
}

// Whether the system's reported state follows a thread's request at all: a thread of its
// own asks and gives back, the way the hold does.
bool state_is_reported() {
    bool seen = false;
    std::thread([&seen] {
        const auto before = system_state();
        if (!before || (*before & ES_SYSTEM_REQUIRED)) return;
        SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
        const auto during = system_state();
        seen = during && (*during & ES_SYSTEM_REQUIRED);
        SetThreadExecutionState(ES_CONTINUOUS);
    }).join();
    return seen;
}

TEST(SleepInhibitorWin, HoldsAreTakenAndGivenBackInAnyOrderFromAnyThread) {
    auto first = inhibit_idle_sleep(REQUEST);
    ASSERT_NE(first, nullptr);
    auto second = inhibit_idle_sleep(REQUEST);
    ASSERT_NE(second, nullptr);
    first.reset();
    // Given back by another thread than the one that took it.
    std::thread([&second] { second.reset(); }).join();
    for (int i = 0; i < 20; ++i) EXPECT_NE(inhibit_idle_sleep(REQUEST), nullptr);
}

TEST(SleepInhibitorWin, TheSystemSeesTheHoldUntilItIsGivenBack) {
    if (!state_is_reported())
        GTEST_SKIP() << "this system does not report its execution state (CallNtPowerInformation gives "
                     << system_state().value_or(0) << " throughout), or another program holds it already";
    {
        const auto hold = inhibit_idle_sleep(REQUEST);
        ASSERT_NE(hold, nullptr);
        EXPECT_TRUE(system_state().value_or(0) & ES_SYSTEM_REQUIRED);
        EXPECT_FALSE(system_state().value_or(0) & ES_DISPLAY_REQUIRED) << "the display is held on too";
        // The thread that asked holds nothing itself: the hold outlives what it does.
        std::thread([] {}).join();
        EXPECT_TRUE(system_state().value_or(0) & ES_SYSTEM_REQUIRED);
    }
    EXPECT_FALSE(system_state().value_or(0) & ES_SYSTEM_REQUIRED) << "the hold was not given back";
}

}  // namespace
}  // namespace carrowen::platform
