// The swap: retries, refusals that touch nothing, and a process killed at every step
// leaving one complete version startable.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "platform/process_launch.h"
#include "tests/support/log_capture.h"
#include "tests/updater/stand_in_commands.h"
#include "updater/replace_app.h"
#include "updater/retry.h"

#ifndef SWAP_KILLER
#error "SWAP_KILLER must name the swap-killing program"
#endif

namespace carrowen::updater {
namespace {

namespace fs = std::filesystem;
using namespace carrowen::testing;

// Speeds up the shared clock for one scope. The destructor sets the scale back even when an ASSERT
// returns early or an exception leaves the test. It sets 1 rather than the earlier value, so two
// of these should not be nested.
class FastClock {
public:
    FastClock() { clock::set_time_scale(1000); }
    ~FastClock() { clock::set_time_scale(1); }
};

// The type matters, because retry repeats this one. The given text and the code's own text both
// end up in the message that the locked-copy test compares: "locked: Permission denied".
fs::filesystem_error file_error(const char* what) {
    return fs::filesystem_error(what, std::make_error_code(std::errc::permission_denied));
}

TEST(Retry, FileErrorsAreTriedAgainUpToTenRunsAndOthersAreNot) {
    FastClock fast;
    int runs = 0;
    retry([&] {
        // Runs 1 to 5 throw and run 6 returns, which ends the loop at once.
        if (++runs <= 5) throw file_error("locked");
    });
    EXPECT_EQ(runs, 6);

    runs = 0;
    // A file error that never clears reaches the caller after the tenth run, with its type kept.
    EXPECT_THROW(retry([&] {
        ++runs;
        throw file_error("locked");
    }),
                 fs::filesystem_error);
    EXPECT_EQ(runs, 10);

    runs = 0;
    // filesystem_error derives from runtime_error, so a retry that caught the base class would
    // repeat this one as well. A single run shows that it does not.
    EXPECT_THROW(retry([&] {
        ++runs;
        throw std::runtime_error("not a file error");
    }),
                 std::runtime_error);
    EXPECT_EQ(runs, 1);
}

ReplaceOptions with_kind(InstallKind kind) {
    ReplaceOptions options;
    options.kind = kind;
    return options;
}

// An installed 1.0.2 and a downloaded 1.1.0 from the same team, so the signature and version
// checks pass unless a test changes something. Applications holds nothing but the installed
// bundle, which lets a test list the folder to find leftovers. The paths are usable only while the
// object lives, since `dir` owns the folder.
struct Layout {
    TempDir dir;
    fs::path installed;
    fs::path fresh;
    Layout() {
        fs::create_directories(dir.path() / "Applications");
        fs::create_directories(dir.path() / "download");
        installed = make_bundle(dir.path() / "Applications", "Carrowen.app", {"1.0.2", "TEAM1"});
        fresh = make_bundle(dir.path() / "download", "Carrowen.app", {"1.1.0", "TEAM1"});
    }
};

TEST(ReplaceApp, ABundleOrAnArchiveTakesTheInstalledCopysPlace) {
    for (const bool archived : {false, true}) {
        SCOPED_TRACE(archived ? "archive" : "bundle");
        StandInCommands commands;
        FastClock fast;
        Layout layout;
        // The archive names the whole download folder, so unpacking it puts Carrowen.app at the
        // top of the extraction folder.
        const fs::path update =
            archived ? make_archive(layout.dir.path() / "u.zip", layout.dir.path() / "download")
                     : layout.fresh;
        EXPECT_TRUE(replace_app(layout.installed, update, with_kind(InstallKind::AppBundle)));
        EXPECT_EQ(complete_version(layout.installed), "1.1.0");
        // The link has to arrive as a link with its relative text. A copy that followed it would
        // leave a regular file here, and read_symlink would throw.
        EXPECT_EQ(fs::read_symlink(layout.installed / "Contents/Frameworks/link.txt"), "../Resources/r0.txt");
        // make_bundle leaves this file at 0600, so 0755 can only come from the replacement.
        EXPECT_EQ(fs::status(layout.installed / "Contents/MacOS/Carrowen").permissions(), static_cast<fs::perms>(0755));
        // Nothing is left beside it: no backup, no staging copy, no extraction folder.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(layout.dir.path() / "Applications")) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"Carrowen.app"});
        EXPECT_FALSE(fs::exists(layout.dir.path() / "u_extracted"));
        EXPECT_EQ(commands.calls_of("xattr").size(), 1u);
    }
}

TEST(ReplaceApp, ARefusedUpdateTouchesNothing) {
    struct Case {
        const char* name;
        BundleShape update;
        bool archive_without_bundle;
        bool ditto_fails;
    };
    // Each row spoils one thing and leaves the rest acceptable. In the last one the signature and
    // the team are right, so only the version, 1.0.1 against the installed 1.0.2, can cause the
    // refusal.
    const Case cases[] = {
        {"bad signature", {"1.1.0", "TEAM1", false}, false, false},
        {"other team", {"1.1.0", "TEAM2"}, false, false},
        {"ad-hoc", {"1.1.0", ""}, false, false},
        {"archive without a bundle", {"1.1.0", "TEAM1"}, true, false},
        {"archive that cannot be unpacked", {"1.1.0", "TEAM1"}, false, true},
        {"an older version, genuinely signed", {"1.0.1", "TEAM1"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCommands commands;
        TempDir dir;
        fs::create_directories(dir.path() / "Applications");
        fs::create_directories(dir.path() / "download" / "inside");
        const auto installed = make_bundle(dir.path() / "Applications", "Carrowen.app", {"1.0.2", "TEAM1"});
        make_bundle(dir.path() / "download" / "inside", "Carrowen.app", c.update);
        // Losing the .app ending is enough for the unpacked folder to hold no bundle, although its
        // contents are unchanged.
        if (c.archive_without_bundle) fs::rename(dir.path() / "download/inside/Carrowen.app", dir.path() / "download/inside/Carrowen");
        if (c.ditto_fails) commands.fail("ditto", "ditto: truncated archive");
        const auto zip = make_archive(dir.path() / "download" / "u.zip", dir.path() / "download" / "inside");

        EXPECT_FALSE(replace_app(installed, zip, with_kind(InstallKind::AppBundle)));
        EXPECT_EQ(complete_version(installed), "1.0.2");
        EXPECT_FALSE(fs::exists(dir.path() / "Applications" / "Carrowen.app.old"));
        EXPECT_FALSE(fs::exists(dir.path() / "Applications" / "Carrowen.app.new"));
        // The download itself outlives a refusal; only what was unpacked from it has to go.
        EXPECT_TRUE(fs::exists(zip));
        EXPECT_FALSE(fs::exists(dir.path() / "download" / "u_extracted"));
    }
}

TEST(ReplaceApp, TheCopyThatTakesThePlaceIsTheOneChecked) {
    StandInCommands commands;
    FastClock fast;
    Layout layout;
    std::vector<std::string> verified_at_staged;
    ReplaceOptions options = with_kind(InstallKind::AppBundle);
    options.hook = [&](SwapStep step) {
        if (step != SwapStep::Staged) return;
        // Checked by now: what codesign looked at is the staged copy, prepared already.
        for (const auto& call : commands.calls_of("codesign")) {
            // Entry 0 is the command's name, so the option is at 1, and the bundle is the last
            // argument, just as the codesign script reads it.
            if (call.size() > 1 && call[1] == "--verify") verified_at_staged.push_back(call.back());
        }
        EXPECT_FALSE(commands.calls_of("xattr").empty()) << "prepared before it is checked";
        // The downloaded source changing now changes nothing.
        write_file(layout.fresh / "Contents" / "Resources" / "r0.txt", "planted after the check");
    };
    EXPECT_TRUE(replace_app(layout.installed, layout.fresh, options));
    // One entry means a single verifying call up to this step, made on the staging path and not on
    // the download.
    EXPECT_EQ(verified_at_staged, std::vector<std::string>{staging_path_for(layout.installed).string()});
    // Had the planted r0.txt been copied, its text would not match the version and the result
    // would be empty.
    EXPECT_EQ(complete_version(layout.installed), "1.1.0");
}

TEST(ReplaceApp, ALockedCopyIsTriedAgainAndOneLockedThroughoutStaysInstalled) {
    // Five locked runs leave room for a sixth that succeeds, while ten use up every run that retry
    // allows.
    for (const int locked_runs : {5, 10}) {
        SCOPED_TRACE(locked_runs);
        StandInCommands commands;
        FastClock fast;
        Layout layout;
        int runs = 0;
        ReplaceOptions options = with_kind(InstallKind::AppBundle);
        // The installed copy cannot be moved aside while "locked".
        options.hook = [&](SwapStep step) {
            // Throwing at this step comes before the installed copy is moved. With 5 locked runs
            // the counter stops at 6; with 10, run 10 still throws and no further run follows, so
            // it stops at 10.
            if (step == SwapStep::BackupCleared && ++runs <= locked_runs) throw file_error("locked");
        };
        ScopedCapture log(app_logger::get_logger("updater"));
        const bool replaced = replace_app(layout.installed, layout.fresh, options);
        EXPECT_EQ(replaced, locked_runs < 10);
        EXPECT_EQ(runs, locked_runs < 10 ? locked_runs + 1 : 10);
        EXPECT_EQ(complete_version(layout.installed), locked_runs < 10 ? "1.1.0" : "1.0.2");
        EXPECT_FALSE(fs::exists(staging_path_for(layout.installed)));
        if (!replaced) {
            const auto lines = log->lines();
            ASSERT_FALSE(lines.empty());
            // The failure must be the last line logged. Its text is the path, the exception's type
            // name and then what(), which on this library itself begins with "filesystem error:".
            EXPECT_EQ(lines.back().message, "Replacing " + layout.installed.string() +
                                                 " failed: filesystem_error: filesystem error: locked: Permission denied");
            EXPECT_TRUE(lines.back().has_error);
        }
    }
}

TEST(ReplaceApp, AFailureAfterTheInstalledCopyMovedAsidePutsItBack) {
    // Without an exchange the installed copy is briefly only at the backup path.
    StandInCommands commands;
    FastClock fast;
    Layout layout;
    ReplaceOptions options = with_kind(InstallKind::AppBundle);
    options.use_exchange = false;
    options.hook = [&](SwapStep step) {
        // A runtime_error is not retried, so this one failing run has to put the copy back by
        // itself; no later run does it.
        if (step == SwapStep::MovedAside) throw std::runtime_error("disk gone");
    };
    EXPECT_FALSE(replace_app(layout.installed, layout.fresh, options));
    EXPECT_EQ(complete_version(layout.installed), "1.0.2");
    EXPECT_FALSE(fs::exists(backup_path_for(layout.installed)));
}

TEST(ReplaceApp, AnExecutableIsReplacedOnlyWhenItsCheckPasses) {
    for (const bool passes : {true, false}) {
        FastClock fast;
        TempDir dir;
        const auto installed = dir.path() / "Carrowen.exe";
        const auto fresh = dir.path() / "download.exe";
        write_file(installed, "old");
        write_file(fresh, "new");
        // An unusual mode and a modification time two days back make a copy that falls back to
        // default permissions or the current time show up below.
        fs::permissions(fresh, static_cast<fs::perms>(0750));
        const auto when = fs::last_write_time(fresh) - std::chrono::hours(48);
        fs::last_write_time(fresh, when);
        ReplaceOptions options = with_kind(InstallKind::Executable);
        std::vector<fs::path> checked;
        options.verify_executable = [&](const fs::path& n, const fs::path& i) {
            // Assigned rather than appended, so `checked` holds the arguments of the latest call:
            // the staged copy first, then the installed one.
            checked = {n, i};
            return passes;
        };
        EXPECT_EQ(replace_app(installed, fresh, options), passes);
        EXPECT_EQ(checked, (std::vector<fs::path>{staging_path_for(installed), installed})) << "the staged copy";
        EXPECT_EQ(read_file(installed), passes ? "new" : "old");
        if (passes) {
            EXPECT_EQ(fs::status(installed).permissions(), static_cast<fs::perms>(0750));
            EXPECT_EQ(fs::last_write_time(installed), when);
        }
        // Neither path may remain in either outcome, so a failed check has to clean up its staged
        // copy too.
        EXPECT_FALSE(fs::exists(backup_path_for(installed)));
        EXPECT_FALSE(fs::exists(staging_path_for(installed)));
    }
}

TEST(ReplaceApp, WithoutASignatureCheckOnThisSystemNoExecutableIsInstalled) {
    TempDir dir;
    write_file(dir.path() / "Carrowen.exe", "old");
    write_file(dir.path() / "new.exe", "new");
    // with_kind sets only the kind, so no check is supplied here. Its absence has to count as a
    // refusal, not as a pass.
    EXPECT_FALSE(replace_app(dir.path() / "Carrowen.exe", dir.path() / "new.exe", with_kind(InstallKind::Executable)));
    EXPECT_EQ(read_file(dir.path() / "Carrowen.exe"), "old");
}

// What stands at the installed path, or "" when nothing complete does.
std::string startable(const fs::path& installed) { return complete_version(installed); }

TEST(SwapKilled, EveryStepLeavesTheOldOrTheNewVersionStartable) {
    struct Kill {
        SwapStep step;
        int occurrence;
        const char* name;
    };
    // The occurrence is counted down in the killed program: with 15, the fifteenth Copying step
    // brings it to 0 and raises SIGKILL, which leaves a partly filled staging copy. The other rows
    // stop at the first time their step is reached.
    const Kill kills[] = {
        {SwapStep::Copying, 1, "first entry copied"},
        {SwapStep::Copying, 15, "half copied"},
        {SwapStep::Staged, 1, "staged"},
        {SwapStep::BackupCleared, 1, "backup cleared"},
        {SwapStep::MovedAside, 1, "moved aside"},
        {SwapStep::Placed, 1, "placed"},
    };
    for (const bool exchange : {true, false}) {
        for (const auto& kill : kills) {
            SCOPED_TRACE(std::string(kill.name) + (exchange ? " (exchange)" : " (two renames)"));
            Layout layout;
            // A backup left from an earlier update, as after a crash before its removal.
            make_bundle(layout.dir.path() / "Applications", "Carrowen.app.old", {"0.9.0", "TEAM1"});
            const auto status = platform::run_and_wait(
                {SWAP_KILLER, layout.installed.string(), layout.fresh.string(),
                 std::to_string(static_cast<int>(kill.step)), std::to_string(kill.occurrence), exchange ? "1" : "0"});
            // A value here would mean the program ended by itself: 0 when the step was never
            // reached, 2 when its argument count was wrong.
            EXPECT_FALSE(status.has_value()) << "the swapping program was not killed";

            const std::string now = startable(layout.installed);
            if (!exchange && kill.step == SwapStep::MovedAside) {
                // The one instant of the two-rename path without an installed copy: the
                // backup holds it whole, and the next run puts it back.
                EXPECT_EQ(now, "");
                EXPECT_EQ(complete_version(backup_path_for(layout.installed)), "1.0.2");
            } else {
                // Either version will do, since which one stands here depends on the step and on
                // the way of swapping. What is ruled out is an empty result, meaning a missing or
                // mixed bundle.
                EXPECT_TRUE(now == "1.0.2" || now == "1.1.0") << now;
            }
            // Has to cope with all the states above, including a kill that left nothing at the
            // installed path and one that left a half-filled staging copy.
            recover_interrupted_swap(layout.installed);
            const std::string recovered = startable(layout.installed);
            EXPECT_TRUE(recovered == "1.0.2" || recovered == "1.1.0") << recovered;
            EXPECT_FALSE(fs::exists(staging_path_for(layout.installed)));

            // The next update run goes through.
            SwapOptions again;
            again.use_exchange = exchange;
            swap_in(layout.installed, layout.fresh, again);
            EXPECT_EQ(startable(layout.installed), "1.1.0");
            // swap_in keeps the copy it replaced, unlike replace_app, whose tests expect no backup
            // afterwards. So the backup holds whatever recovery left installed, 1.0.2 or 1.1.0,
            // and the 0.9.0 one must be gone.
            EXPECT_EQ(complete_version(backup_path_for(layout.installed)), recovered);
        }
    }
}

}  // namespace
}  // namespace carrowen::updater
