/*
 * Starts real programs through the launch functions and checks the captured output, the exit
 * status, the time limit and the yes-or-no answer of the openers. Plain commands such as printf,
 * sh and sleep serve as the programs, so the tests need a POSIX system. StayingOpener puts its own
 * xdg-open ahead of the real one in PATH, and the test and that script then signal each other
 * through files in a temporary folder. PATH belongs to the whole process, so it has to be put back
 * before a later test looks up a command.
 */
#include "platform/process_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/support/stand_in_command.h"
#include "tests/support/stand_in_opener.h"
#include "tests/support/temp_home.h"

namespace carrowen::platform {
namespace {

TEST(ProcessLaunch, ArgumentsReachTheProgramUnchanged) {
    // Characters a shell would act on are passed as plain text.
    const auto run = run_capture({"printf", "%s|", "a b", "$(id)", "*", "'q'"}, 10.0);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, 0);
    // printf repeats its format for each argument, so each one ends with a bar; "a b" split in two
    // would show as "a|b|".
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
    // rfind from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(run->output.rfind("out0\n", 0), 0u);
    EXPECT_NE(run->output.find("out2999\n"), std::string::npos);
    EXPECT_EQ(run->output.find("err"), std::string::npos);
    EXPECT_EQ(run->error_output.rfind("err0\n", 0), 0u);
    EXPECT_NE(run->error_output.find("err2999\n"), std::string::npos);
    EXPECT_EQ(run->error_output.find("out"), std::string::npos);
}

TEST(ProcessLaunch, ExitStatusIsReported) {
    // An empty result never equals a number, so a failed start fails these checks too.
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
    // No program can exit with -1, so it can't be mistaken for a real exit code.
    EXPECT_EQ(run->status, -1);
}

TEST(ProcessLaunch, OpenerGetsTheTargetAsOneArgument) {
    carrowen::testing::StandInOpener opener;
    EXPECT_TRUE(open_with_default("https://example.com/a b?c=1&d=2"));
    EXPECT_FALSE(open_with_default(""));
    EXPECT_EQ(opener.opened_when(1), std::vector<std::string>{"https://example.com/a b?c=1&d=2"});
}

// An opener that stays until the test lets it go (or 20 s pass), as `xdg-open` does when
// it runs the browser itself.
class StayingOpener {
public:
    StayingOpener() {
        namespace fs = std::filesystem;
        const auto script = dir_.path() / "xdg-open";
        // The script records its target, polls for the release file up to 200 times at 0.1 s, then
        // marks its end. The paths stand in single quotes, so the folder's path must not contain
        // one.
        carrowen::testing::write_file(
            script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record().string() +
                        "'\ni=0\nwhile [ ! -e '" + release().string() +
                        "' ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n: > '" + ended().string() +
                        "'\nexit 3\n");
        fs::permissions(script, fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        // Copied before setenv, which may invalidate the pointer getenv gave.
        old_path_ = old ? old : "";
        setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    }
    ~StayingOpener() {
        // Until it has gone: it holds the test's output open, and its folder goes with this.
        carrowen::testing::write_file(release(), "");
        // Waits at most 5 s, and only if the script has recorded a target: one that never ran
        // would never create the end mark.
        for (int i = 0; i < 500 && std::filesystem::exists(record()) && !std::filesystem::exists(ended()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        setenv("PATH", old_path_.c_str(), 1);
    }
    std::filesystem::path record() const { return dir_.path() / "opened.txt"; }
    std::filesystem::path release() const { return dir_.path() / "release"; }
    std::filesystem::path ended() const { return dir_.path() / "ended"; }

private:
    carrowen::testing::TempDir dir_;
    std::string old_path_;
};

TEST(ProcessLaunch, TheBrowserOpenerIsNotWaitedFor) {
    StayingOpener opener;
    // Declared after the opener, so it is destroyed first: if the assertion below fails, its
    // destructor blocks until the call returns, at the latest after the script's own limit.
    auto opening = std::async(std::launch::async, [] { return open_with_default("https://example.com/consent"); });
    // Bounded only so that a waiting opener fails the test instead of hanging it.
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "open_with_default waited for the opener to end";
    EXPECT_TRUE(opening.get());
    // The call may return before the script has written anything, so the record gets up to 10 s to
    // appear.
    for (int i = 0; i < 1000 && !std::filesystem::exists(opener.record()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(carrowen::testing::read_file(opener.record()), "https://example.com/consent\n");
}

TEST(ProcessLaunch, StartingAnOpenerThatCannotRunAnswersFalse) {
    EXPECT_FALSE(start_opener({"", {"carrowen-no-such-opener", "https://example.com"}}));
    EXPECT_FALSE(start_opener({"", {"/nonexistent/xdg-open", "https://example.com"}}));
    EXPECT_FALSE(start_opener({"", {"xdg-open"}}));
    EXPECT_TRUE(start_opener({"", {"true", "https://example.com"}}));
}

TEST(ProcessLaunch, AFolderOpenerThatEndsBadlyAnswersFalse) {
    // xdg-open ends with 3 or 4 when no file manager takes the folder.
    for (const int status : {3, 4}) {
        carrowen::testing::StandInCommand opener("xdg-open", status);
        EXPECT_FALSE(run_opener({"", {"xdg-open", "/tmp"}})) << status;
        // One call shows that the false came from the exit status, not from a failed start, and
        // that nothing was retried.
        EXPECT_EQ(opener.calls().size(), 1u);
    }
    carrowen::testing::StandInCommand opener("xdg-open", 0);
    EXPECT_TRUE(run_opener({"", {"xdg-open", "/tmp"}}));
}

}  // namespace
}  // namespace carrowen::platform
