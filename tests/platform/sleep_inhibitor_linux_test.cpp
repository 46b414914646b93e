// The logind lock for real: a D-Bus daemon of the test's own, with a stand-in for logind
// that hands out the lock's descriptor and sees when it is closed.

#include "platform/sleep_inhibitor.h"

#include <gtest/gtest.h>

#include "tests/fakes/logind/fake_logind.h"
#include "tests/fakes/logind/private_bus.h"

namespace carrowen::platform {
namespace {

using testing::FakeLogind;
using testing::PrivateBus;

TEST(SleepInhibitorLinux, AsksLogindForAnIdleSleepLockAndHoldsItUntilDestroyed) {
    PrivateBus bus;
    FakeLogind logind(bus.address());

    auto first = inhibit_idle_sleep({"Carrowen", "A transfer is running", bus.address()});
    ASSERT_NE(first, nullptr);
    const auto calls = logind.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "sleep:idle");  // idle sleep only: the display may still turn off
    EXPECT_EQ(calls[0].who, "Carrowen");
    EXPECT_EQ(calls[0].why, "A transfer is running");
    EXPECT_EQ(calls[0].mode, "block");
    EXPECT_TRUE(logind.held(0));  // the reply's own copy is gone, ours holds it

    // Two holds are two locks, each given back by itself.
    auto second = inhibit_idle_sleep({"Carrowen", "again", bus.address()});
    ASSERT_NE(second, nullptr);
    first.reset();
    EXPECT_TRUE(logind.wait_released(0));
    EXPECT_TRUE(logind.held(1));
    second.reset();
    EXPECT_TRUE(logind.wait_released(1));
}

TEST(SleepInhibitorLinux, NoLogindOrNoBusGivesNoHoldAndNoError) {
    PrivateBus bus;  // nobody owns logind's name on it
    EXPECT_EQ(inhibit_idle_sleep({"Carrowen", "why", bus.address()}), nullptr);
    testing::TempDir gone;
    EXPECT_EQ(inhibit_idle_sleep({"Carrowen", "why", "unix:path=" + (gone.path() / "none").string()}), nullptr);
}

}  // namespace
}  // namespace carrowen::platform
