/*
 * Runs real child processes under chosen names and checks what process_running and
 * wait_for_process_exit report while they live and after they are killed.
 */
#include "updater/process_wait.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "tests/updater/sleeping_process.h"

namespace carrowen::updater {
namespace {

using carrowen::testing::SleepingProcess;

// Apart from case the whole name must match, so "Waitcas" does not find "Waitcase". The exception
// is the last row: "WaitcaseWithALo" is exactly the 15 characters the kernel keeps, and it matches
// too.
TEST(ProcessWait, ARunningProgramIsFoundByNameIgnoringCase) {
    const struct {
        const char* running;
        const char* asked;
        bool found;
    } cases[] = {
        {"Waitcase", "Waitcase", true},
        {"Waitcase", "waitCASE", true},
        {"WaitcaseHelper", "Waitcase", false},
        {"Waitcase", "Waitcas", false},
        // Longer than the kernel's 15-character short name.
        {"WaitcaseWithALongName", "waitcasewithalongname", true},
        {"WaitcaseWithALongName", "WaitcaseWithALo", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " / " + c.asked);
        SleepingProcess process(c.running);
        ASSERT_TRUE(process.started());
        EXPECT_EQ(process_running(c.asked), c.found);
        process.stop();
        // stop() also reaps the child, so no zombie entry is left under that name.
        EXPECT_FALSE(process_running(c.asked));
    }
}

TEST(ProcessWait, GivesUpAfterThirtyLooksAndSucceedsOnceTheProgramEnded) {
    clock::set_time_scale(1000);
    SleepingProcess process("Waitgiveup");
    ASSERT_TRUE(process.started());
    EXPECT_FALSE(wait_for_process_exit("Waitgiveup"));
    process.stop();
    EXPECT_TRUE(wait_for_process_exit("Waitgiveup"));
    clock::set_time_scale(1);
}

}  // namespace
}  // namespace carrowen::updater
