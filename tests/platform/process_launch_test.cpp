/*
 * Runs real programs to check how they are started, waited for, captured and stopped at a time
 * limit. Results come back as optionals: an empty one means the program could not start, while a
 * program that ran and failed still gives a value with its status. The tests rely on common Unix
 * commands such as sh, printf and sleep being on the path.
 */
#include "platform/process_launch.h"

#include <gtest/gtest.h>

#include "tests/support/stand_in_opener.h"

namespace carrowen::platform {
namespace {

TEST(ProcessLaunch, ArgumentsReachTheProgramUnchanged) {
    // Characters a shell would act on are passed as plain text.
    const auto run = run_capture({"printf", "%s|", "a b", "$(id)", "*", "'q'"}, 10.0);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, 0);
    // printf repeats its format for each remaining argument, so four arguments give four pieces,
    // each ended by '|'.
    EXPECT_EQ(run->output, "a b|$(id)|*|'q'|");
    EXPECT_FALSE(run->timed_out);
}

TEST(ProcessLaunch, ErrorOutputIsKeptApartFromOutput) {
    // Enough on both streams to fill a pipe, so a reader that drains only one would hang.
    const std::string script =
        "i=0; while [ $i -lt 3000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done; exit 3";
    const auto run = run_capture({"sh", "-c", script}, 60.0);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, 3);
    // rfind with position 0 matches only at the start, so this pins the first line; the next
    // checks look for the last line and for strays from the other stream.
    EXPECT_EQ(run->output.rfind("out0\n", 0), 0u);
    EXPECT_NE(run->output.find("out2999\n"), std::string::npos);
    EXPECT_EQ(run->output.find("err"), std::string::npos);
    EXPECT_EQ(run->error_output.rfind("err0\n", 0), 0u);
    EXPECT_NE(run->error_output.find("err2999\n"), std::string::npos);
    EXPECT_EQ(run->error_output.find("out"), std::string::npos);
}

TEST(ProcessLaunch, ExitStatusIsReported) {
    EXPECT_EQ(run_and_wait({"false"}), 1);
    EXPECT_EQ(run_and_wait({"true"}), 0);
}

TEST(ProcessLaunch, MissingProgramCannotStart) {
    EXPECT_FALSE(run_and_wait({"carrowen-no-such-program"}).has_value());
    EXPECT_FALSE(run_capture({"carrowen-no-such-program"}, 1.0).has_value());
    EXPECT_FALSE(run_and_wait({}).has_value());
}

TEST(ProcessLaunch, ProgramOverItsTimeLimitIsStopped) {
    const auto run = run_capture({"sleep", "30"}, 0.2);
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->timed_out);
    // No exit code exists for a stopped program, so -1 stands in, and timed_out tells why.
    EXPECT_EQ(run->status, -1);
}

TEST(ProcessLaunch, OpenerGetsTheTargetAsOneArgument) {
    carrowen::testing::StandInOpener opener;
    EXPECT_TRUE(open_with_default("https://example.com/a b?c=1&d=2"));
    EXPECT_FALSE(open_with_default(""));
    // One entry proves both that the address was not split and that the empty target never reached
    // the opener.
    EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://example.com/a b?c=1&d=2"});
}

}  // namespace
}  // namespace carrowen::platform
