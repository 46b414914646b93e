/*
 * Runs a real sleeping process under a chosen program name and checks what the lookup by name and
 * the wait for exit report about it. The lookup is asked while the process lives and again once it
 * is stopped. The wait runs on a clock sped up 1000 times, which is set back to 1 at the end.
 */
#include "updater/process_wait.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "tests/updater/sleeping_process.h"

namespace carrowen::updater {
namespace {

using carrowen::testing::PROGRAM_SUFFIX;
using carrowen::testing::SleepingProcess;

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
#ifdef _WIN32
        // Windows lists the whole file name: a shortened one is another program.
        {"WaitcaseWithALongName", "WaitcaseWithALo", false},
#else
        {"WaitcaseWithALongName", "WaitcaseWithALo", true},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " / " + c.asked);
        const std::string asked = std::string(c.asked) + PROGRAM_SUFFIX;
        SleepingProcess process(c.running);
        ASSERT_TRUE(process.started());
        EXPECT_EQ(process_running(asked), c.found);
        process.stop();
        // On POSIX stop() also reaps the child, so no zombie entry with this name is left to be
        // found.
        EXPECT_FALSE(process_running(asked));
    }
}

TEST(ProcessWait, GivesUpAfterThirtyLooksAndSucceedsOnceTheProgramEnded) {
    clock::set_time_scale(1000);
    SleepingProcess process("Waitgiveup");
    ASSERT_TRUE(process.started());
    const std::string name = std::string("Waitgiveup") + PROGRAM_SUFFIX;
    // The process sleeps for 600 seconds, so this call can end only by giving up.
    EXPECT_FALSE(wait_for_process_exit(name));
    process.stop();
    EXPECT_TRUE(wait_for_process_exit(name));
    clock::set_time_scale(1);
}

}  // namespace
}  // namespace carrowen::updater
