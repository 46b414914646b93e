// Starting a program of the test's own (launch_child) through each way the program starts
// others, on every system: what it was given is what it reports, whatever the quotes,
// spaces and backslashes; its exit code, its two output streams and its time limit hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/path_text.h"
#include "platform/process_launch.h"
#include "tests/support/temp_home.h"

namespace carrowen::platform {
namespace {

namespace fs = std::filesystem;
using carrowen::testing::TempDir;

// Arguments that a careless quoting would split, join or change, as a path or an address
// from the page may be.
const std::vector<std::string> AWKWARD = {
    "plain",
    "",
    "two words",
    "\"",
    "a\"b",
    "\"quoted\"",
    "trailing backslash\\",
    "C:\\Program Files\\Carrowen\\",
    "\\\\server\\share\\",
    "back\\\\slashes\\\\\"and quote",
    "\\\"",
    "a\\\\b\\c",
    "tab\there",
    "new\nline",
    "  ",
    "%PATH% $(id) `id` * ? ; & | < > ^ !",
    "--option=value with space",
    "Zo\xC3\xAB \xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
};

bool ascii(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// What launch_child wrote: the arguments as main got them, then as the wide split gave them.
struct Reported {
    std::vector<std::string> runtime;
    std::vector<std::string> wide;
};

Reported read_report(const fs::path& file) {
    const std::string bytes = carrowen::testing::read_file(file);
    std::vector<std::string> fields;
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(bytes.substr(start, end - start));
    Reported out;
    std::size_t at = 0;
    for (auto* list : {&out.runtime, &out.wide}) {
        if (at >= fields.size()) break;
        const std::size_t count = std::stoul(fields[at++]);
        for (std::size_t i = 0; i < count && at < fields.size(); ++i) list->push_back(fields[at++]);
    }
    return out;
}

// The runtime's own split must match wherever the characters exist in its code page (on
// Windows main gets the arguments in the ANSI code page).
void expect_reported(const Reported& reported, const std::vector<std::string>& given) {
    EXPECT_EQ(reported.wide, given);
    ASSERT_EQ(reported.runtime.size(), given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (ascii(given[i])) {
            EXPECT_EQ(reported.runtime[i], given[i]) << "argument " << i;
        }
    }
}

std::vector<std::string> echo_command(const fs::path& report, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {LAUNCH_CHILD, "echo", path_text(report)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

bool appears(const fs::path& file) {
    for (int i = 0; i < 1000 && !fs::exists(file); ++i) clock::sleep_for(0.01);
    return fs::exists(file);
}

TEST(LaunchedChild, EveryWayOfStartingPassesEachArgumentExactly) {
    TempDir dir;
    struct Way {
        const char* name;
        bool (*start)(const std::vector<std::string>& argv);
    };
    const Way ways[] = {
        {"run_and_wait", [](const std::vector<std::string>& argv) { return run_and_wait(argv) == 0; }},
        {"run_capture",
         [](const std::vector<std::string>& argv) {
             const auto run = run_capture(argv, 60.0);
             return run && run->status == 0;
         }},
        {"start_detached",
         [](const std::vector<std::string>& argv) {
             start_detached(argv);
             return true;
         }},
    };
    for (const auto& way : ways) {
        // All at once, so none runs into the next; and each alone, as the first and last.
        std::vector<std::vector<std::string>> runs = {AWKWARD};
        for (const auto& argument : AWKWARD) runs.push_back({argument});
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(std::string(way.name) + ", run " + std::to_string(i));
            const fs::path report = dir.path() / (std::string(way.name) + std::to_string(i));
            ASSERT_TRUE(way.start(echo_command(report, runs[i])));
            ASSERT_TRUE(appears(report));
            // A detached child may still be writing: its report ends with the second list.
            Reported reported;
            for (int tries = 0; tries < 500; ++tries) {
                reported = read_report(report);
                if (reported.wide.size() == runs[i].size()) break;
                clock::sleep_for(0.01);
            }
            expect_reported(reported, runs[i]);
        }
    }
}

TEST(LaunchedChild, ExitCodesAndBothStreamsComeBackApart) {
    for (const int code : {0, 1, 3, 42, 255}) {
        EXPECT_EQ(run_and_wait({LAUNCH_CHILD, "exit", std::to_string(code)}), code);
    }
    // Enough on both streams to fill a pipe, so a reader that drains only one would hang.
    const auto run = run_capture({LAUNCH_CHILD, "streams", "5000", "7"}, 120.0);
    ASSERT_TRUE(run.has_value());
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->status, 7);
    // The child writes text: the platform's line end.
#ifdef _WIN32
    const std::string eol = "\r\n";
#else
    const std::string eol = "\n";
#endif
    EXPECT_EQ(run->output.rfind("out0" + eol + "out1" + eol, 0), 0u) << run->output.substr(0, 40);
    EXPECT_NE(run->output.find(eol + "out4999" + eol), std::string::npos);
    EXPECT_EQ(run->output.find("err"), std::string::npos);
    EXPECT_EQ(run->error_output.rfind("err0" + eol + "err1" + eol, 0), 0u) << run->error_output.substr(0, 40);
    EXPECT_NE(run->error_output.find(eol + "err4999" + eol), std::string::npos);
    EXPECT_EQ(run->error_output.find("out"), std::string::npos);
}

TEST(LaunchedChild, AProgramOverItsTimeLimitIsStoppedAndAMissingOneNeverStarts) {
    const double started = clock::now();
    const auto run = run_capture({LAUNCH_CHILD, "sleep", "60"}, 0.3);
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->timed_out);
    EXPECT_EQ(run->status, -1);
    EXPECT_LT(clock::now() - started, 30.0) << "the child was not stopped";

    TempDir dir;
    const std::string missing = path_text(dir.path() / "no-such-program");
    EXPECT_FALSE(run_and_wait({missing}).has_value());
    EXPECT_FALSE(run_capture({missing}, 1.0).has_value());
    EXPECT_THROW(start_detached({missing}), std::system_error);
    EXPECT_THROW(start_detached({}), std::system_error);
}

// What the updater hands over to may be given by name: it is found on PATH.
TEST(LaunchedChild, ADetachedProgramGivenByNameIsFoundOnPath) {
    TempDir dir;
    const fs::path source = LAUNCH_CHILD;
    const std::string name = "carrowen-launch-child";
    fs::copy_file(source, dir.path() / (name + source.extension().string()));
#ifdef _WIN32
    const char separator = ';';
#else
    const char separator = ':';
#endif
    const carrowen::testing::ScopedEnv path(
        "PATH", path_text(dir.path()) + separator + carrowen::testing::get_env("PATH").value_or(""));
    const fs::path report = dir.path() / "report";
    start_detached({name, "echo", path_text(report), "by name", "x\\"});
    ASSERT_TRUE(appears(report));
    for (int tries = 0; tries < 500 && read_report(report).wide.size() < 2; ++tries) clock::sleep_for(0.01);
    expect_reported(read_report(report), {"by name", "x\\"});
}

#ifdef _WIN32
// The shell's default action: the one way that takes no arguments, so the child marks its
// own start next to itself.
TEST(LaunchedChild, TheShellsDefaultActionRunsTheTargetAndRefusesWhatItCannot) {
    TempDir dir;
    const fs::path program = dir.path() / "opened child.exe";
    fs::copy_file(LAUNCH_CHILD, program);
    EXPECT_TRUE(run_opener({"open", {path_text(program)}}));
    EXPECT_TRUE(appears(dir.path() / "opened child.exe.started"));

    const struct {
        const char* name;
        OpenCommand command;
    } refused[] = {
        {"no verb", {"", {path_text(program)}}},
        {"no target", {"open", {}}},
        {"empty target", {"open", {""}}},
        {"two targets", {"open", {path_text(program), "x"}}},
        {"missing file", {"open", {path_text(dir.path() / "missing.exe")}}},
    };
    for (const auto& c : refused) EXPECT_FALSE(run_opener(c.command)) << c.name;
}
#endif

}  // namespace
}  // namespace carrowen::platform
