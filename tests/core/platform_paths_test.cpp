/*
 * Checks where the data folder lies under each system's rule, how the folder with the previous
 * name is copied into it, and how bundles are found and wildcards matched. The carry-over tests
 * use real files: a scoped home is set up first, the paths are asked for while it stands, the old
 * folder is filled, and the copy then runs directly or through core::APPDATA_DIR(). The chosen
 * rule and the state behind APPDATA_DIR() outlive a single call, so a guard puts back the first
 * and explicit resets clear the second around its use.
 */
#include "platform_paths/platform_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "base/path_text.h"
#include "core/data_folder.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_env.h"

namespace carrowen::platform_paths {
namespace {

namespace fs = std::filesystem;
using carrowen::testing::read_file;
using carrowen::testing::ScopedHome;
using carrowen::testing::write_file;

// Selects a base-folder rule for one test and restores the real one afterwards.
class RuleGuard {
public:
    // Guards must not be nested: the earlier rule is not saved, so the end of an inner guard would
    // also clear the rule of the outer one.
    explicit RuleGuard(SystemRule rule) { set_system_rule(rule); }
    ~RuleGuard() { set_system_rule(std::nullopt); }
};

TEST(BaseFolder, FollowsTheRuleOfTheSystem) {
    ScopedHome home;
    {
        // Each rule gets its own block, so the first guard is gone before the second sets its
        // rule, and both layouts are checked on every system.
        RuleGuard mac(SystemRule::Mac);
        EXPECT_EQ(get_config_dir(), home.path() / "Library/Application Support/Carrowen");
        EXPECT_EQ(get_previous_config_dir(), home.path() / "Library/Application Support/Wendmere");
        EXPECT_EQ(get_legacy_config_dir("Brennick"),
                  home.path() / "Library/Application Support/Brennick");
    }
    {
        RuleGuard windows(SystemRule::Windows);
        EXPECT_EQ(get_config_dir(), home.path() / "AppData" / "Carrowen");
        // The path above came through APPDATA, which the scoped home points into its own folder.
        // Without the variable the rule has to find another base, and the expected folder moves
        // from AppData/Carrowen to Carrowen directly under the home.
        carrowen::testing::unset_env("APPDATA");
#ifdef _WIN32
        // The profile's own roaming folder, from the system rather than the environment.
        EXPECT_EQ(get_config_dir().filename(), "Carrowen");
        // The real profile folder differs from machine to machine, so the test only rules out the
        // scoped one.
        EXPECT_NE(get_config_dir().parent_path(), home.path() / "AppData");
#else
        EXPECT_EQ(get_config_dir(), home.path() / "Carrowen");  // falls back to the home folder
#endif
    }
}

TEST(BaseFolder, ProfileFolderOutsideAsciiIsKeptAsItIs) {
    ScopedHome home;
    RuleGuard windows(SystemRule::Windows);
    // The u8 literal makes the path from UTF-8 on every system. A plain char string would be read
    // in the active code page on Windows and could name another folder.
    const fs::path appdata = home.path() / fs::path(u8"Zo\u00eb \u0141ukasz \u65e5\u672c") / "AppData";
    // The variable takes text, and path::string() on Windows goes through the active code page,
    // which may lack these letters; path_text is used for the conversion instead.
    carrowen::testing::set_env("APPDATA", path_text(appdata));
    EXPECT_EQ(get_config_dir(), appdata / "Carrowen");
    EXPECT_EQ(get_previous_config_dir(), appdata / "Wendmere");
}

// Linux has no rule of its own: it takes the Mac's.
TEST(BaseFolder, EachSystemHasItsRule) {
#ifdef _WIN32
    EXPECT_EQ(system_rule(), SystemRule::Windows);
#else
    EXPECT_EQ(system_rule(), SystemRule::Mac);
#endif
}

TEST(BaseFolder, PathQueriesCreateTheDataFolderOnlyWhereTheyShould) {
    ScopedHome home;
    // Asking for the folder's path only works it out. Creation is left to the queries for files
    // inside it, as the next checks show.
    EXPECT_FALSE(fs::exists(get_config_dir()));
    EXPECT_EQ(get_log_file_path(), get_config_dir() / "app.log");
    EXPECT_TRUE(fs::is_directory(get_config_dir()));
    // Removed again so that the second query has to create the folder itself; otherwise the
    // directory check below would pass on the work of the first.
    fs::remove_all(get_config_dir());
    EXPECT_EQ(get_pending_update_path(), get_config_dir() / "pending_update.json");
    EXPECT_TRUE(fs::is_directory(get_config_dir()));
}

TEST(BaseFolder, UncreatableDataFolderIsReportedToTheCaller) {
    ScopedHome home;
    // A plain file in the parent's place makes creation fail whatever rights the process has,
    // where a read-only folder would not stop root.
    write_file(get_config_dir().parent_path(), "a file where a folder should be");
    EXPECT_THROW(get_log_file_path(), fs::filesystem_error);
    // Makes APPDATA_DIR() set the folder up anew under this home. The same call at the end keeps
    // this test's state from reaching the next one.
    core::reset_appdata_dir_for_tests();
    EXPECT_THROW(core::APPDATA_DIR(), core::DataFolderError);
    core::reset_appdata_dir_for_tests();
}

TEST(Platform, ExecutableAndBundleAreKnownOnlyOnTheirSystems) {
#ifdef _WIN32
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(get_exe_path().has_value());
    EXPECT_EQ(get_exe_path()->filename(), "core_tests.exe");
#else
    EXPECT_FALSE(get_exe_path().has_value());
#endif
    EXPECT_FALSE(get_app_bundle_path().has_value());
}

TEST(AppBundle, InnermostAppFolderAtOrAboveTheStartingPoint) {
    struct Case {
        // An initializer_list does not own its paths. They live as long as the cases array because
        // each Case is brace-initialised in place; a Case returned from a function would refer to
        // dead paths.
        std::initializer_list<fs::path> points;
        std::optional<fs::path> expected;
    };
    // With nested bundles the folder nearest the starting point wins, so Inner.app is expected and
    // not Outer.app. In the case with two points the first has no bundle above it, and the answer
    // comes from the second.
    const Case cases[] = {
        {{"/Applications/Carrowen.app/Contents/MacOS/Carrowen"}, "/Applications/Carrowen.app"},
        {{"/A/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/x"},
         "/A/Outer.app/Contents/Helpers/Inner.app"},
        {{"/Applications/Carrowen.app"}, "/Applications/Carrowen.app"},
        {{"/Applications/Carrowen.APP/Contents/MacOS/Carrowen"}, std::nullopt},  // case counts
        {{"/usr/local/bin/carrowen"}, std::nullopt},
        {{"/usr/bin/carrowen", "/tmp/unpacked/Carrowen.app/Contents/Resources"},
         "/tmp/unpacked/Carrowen.app"},
        {{"relative/Carrowen.app/Contents/MacOS/Carrowen"}, "relative/Carrowen.app"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_app_bundle(c.points), c.expected) << c.points.begin()->string();
    }
}

TEST(Wildcard, ShellStyleMatchingWithAndWithoutCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool ignore_case;
        bool matches;
    };
    // A star may stand for nothing, so app.log* takes app.log itself, while a pattern without one
    // must cover the whole name. In the last case the first star takes "x" and the second "xxa",
    // which means the matcher must try further when the first possible "a" and "b" do not line up.
    const Case cases[] = {
        {"app.log*", "app.log", false, true},
        {"app.log*", "app.log.1", false, true},
        {"app.log*", "APP.LOG.1", false, false},
        {"app.log*", "APP.LOG.1", true, true},
        {"*.tmp", "settings.json.tmp", false, true},
        {"*.tmp", "settings.json.TMP", false, false},
        {"*.tmp", "settings.json.TMP", true, true},
        {"*.tmp", "tmp", false, false},
        {"token.json", "token.json.bak", false, false},
        {"a?c", "abc", false, true},
        {"*a*b", "xaxxab", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.name, c.ignore_case), c.matches)
            << c.pattern << " vs " << c.name;
    }
}

// Members are initialised in the order they are declared, so home must stay first: both paths are
// worked out from it. They follow the rule in force at that moment and do not change when a test
// selects another.
class CarryOver : public ::testing::Test {
protected:
    ScopedHome home;
    fs::path previous = get_previous_config_dir();
    fs::path data = get_config_dir();

    // Mixes files that should come over with excluded ones at three depths. Each content names its
    // own file, so a copy put under the wrong name shows up.
    void fill_previous() {
        for (const char* name : {"config.json", "settings.json", "history.json", "device_id.txt",
                                 "token.json", "app.log", "app.log.1", "upload_sessions.json",
                                 "pending_update.json", "settings.json.tmp", "notes/extra.txt",
                                 "notes/app.log", "notes/deep/x.tmp"}) {
            write_file(previous / name, std::string("content of ") + name);
        }
    }
};

TEST_F(CarryOver, FirstRunCopiesEverythingButTheExcludedFilesAtEveryDepth) {
    fill_previous();
    // Two days back, so that a copy stamped with the present time cannot match by chance.
    const auto old_time = fs::last_write_time(previous / "settings.json") - std::chrono::hours(48);
    fs::last_write_time(previous / "settings.json", old_time);

    carry_over_previous_name();

    for (const char* kept : {"config.json", "settings.json", "history.json", "device_id.txt",
                             "notes/extra.txt"}) {
        EXPECT_EQ(read_file(data / kept), std::string("content of ") + kept) << kept;
    }
    // The names under notes show that exclusions go by the file's own name at any depth, not by
    // its path from the top.
    for (const char* left : {"token.json", "app.log", "app.log.1", "upload_sessions.json",
                             "pending_update.json", "settings.json.tmp", "notes/app.log",
                             "notes/deep/x.tmp"}) {
        EXPECT_FALSE(fs::exists(data / left)) << left;
    }
    EXPECT_EQ(fs::last_write_time(data / "settings.json"), old_time);
    EXPECT_TRUE(fs::exists(previous / "token.json"));  // the previous folder is left as it was
}

TEST_F(CarryOver, ExclusionsIgnoreCaseOnlyUnderTheWindowsRule) {
    {
        RuleGuard windows(SystemRule::Windows);
        // Asked for again under the guard: the fixture's paths were fixed under the system's own
        // rule, which off Windows names other folders.
        const fs::path prev = get_previous_config_dir();
        write_file(prev / "TOKEN.JSON", "secret");
        write_file(prev / "App.Log.1", "log");
        write_file(prev / "settings.json", "{}");
        carry_over_previous_name();
        EXPECT_TRUE(fs::exists(get_config_dir() / "settings.json"));
        EXPECT_FALSE(fs::exists(get_config_dir() / "TOKEN.JSON"));
        EXPECT_FALSE(fs::exists(get_config_dir() / "App.Log.1"));
    }
    // The system's own rule: macOS's compares with case (and Linux takes it); under Windows'
    // the folder the first block made is this one, so nothing more comes over.
    write_file(previous / "TOKEN.JSON", "secret");
    carry_over_previous_name();
    EXPECT_EQ(fs::exists(data / "TOKEN.JSON"), system_rule() == SystemRule::Mac);
}

TEST_F(CarryOver, NothingIsCopiedOnceTheDataFolderExists) {
    fill_previous();
    carry_over_previous_name();
    // One new and one changed file: the second run must neither add to the existing data folder
    // nor refresh what is in it.
    write_file(previous / "later.txt", "new");
    write_file(previous / "settings.json", "changed");
    carry_over_previous_name();
    EXPECT_FALSE(fs::exists(data / "later.txt"));
    EXPECT_EQ(read_file(data / "settings.json"), "content of settings.json");
}

TEST_F(CarryOver, MissingOrPlainFilePreviousFolderIsIgnored) {
    carry_over_previous_name();
    // With nothing to copy, the carry-over must not leave an empty data folder, since a folder
    // that exists stops any later carry-over.
    EXPECT_FALSE(fs::exists(data));
    write_file(previous, "not a folder");
    carry_over_previous_name();
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(CarryOver, DataFolderAtLoadIsCreatedEvenWithoutAPreviousFolder) {
    core::reset_appdata_dir_for_tests();
    // Unlike the carry-over alone, which leaves the folder absent in this situation, APPDATA_DIR()
    // also creates it.
    EXPECT_EQ(core::APPDATA_DIR(), data.string());
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_TRUE(fs::is_empty(data));
    core::reset_appdata_dir_for_tests();
}

TEST_F(CarryOver, DataFolderAtLoadCarriesOverFirst) {
    fill_previous();
    core::reset_appdata_dir_for_tests();
    // The copy has to come before the folder's creation, because an existing data folder stops it.
    // In the other order device_id.txt would be missing.
    core::APPDATA_DIR();
    EXPECT_TRUE(fs::exists(data / "device_id.txt"));
    EXPECT_FALSE(fs::exists(data / "token.json"));
    core::reset_appdata_dir_for_tests();
}

#ifndef _WIN32
// Caps the size of every file the process writes, for one test: the one limit even root
// cannot pass, so a copy fails for real. Writes past it fail with EFBIG instead of a signal.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // Ignored before the limit is lowered, since the signal's default action ends the process.
        old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = old_;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the
        // limit again without special rights.
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap() {
        // The limit goes back before the signal's handler, so no write can meet the cap with the
        // default action in place.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }
    // A copy would put the old limit and handler back a second time, perhaps while another cap is
    // in force.
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    rlimit old_{};
    void (*old_signal_)(int) = nullptr;
};

TEST_F(CarryOver, AFileThatCannotBeCopiedIsLeftOutLoggedAndTheRestStillComes) {
    fill_previous();
    write_file(previous / "notes/deep/later/z.txt", "content of z");
    // Above the log's own rotation size, so the log itself can still be written.
    constexpr rlim_t CAP = 16 * 1024 * 1024;
    // 17 MiB against a cap of 16 MiB. It is written before the cap applies, as this write would
    // fail under it too.
    write_file(previous / "notes/big.bin", std::string(CAP + 1024 * 1024, 'b'));
    testing::ScopedCapture capture;
    fs::remove_all(data);  // the log's first set-up made it, as the program's start does not
    core::reset_appdata_dir_for_tests();
    {
        // The block keeps the cap to the carry-over, so that the checks and later tests write
        // without it.
        FileSizeCap cap(CAP);
        core::APPDATA_DIR();
    }
    core::reset_appdata_dir_for_tests();

    for (const char* kept : {"settings.json", "notes/extra.txt", "notes/deep/later/z.txt"}) {
        EXPECT_TRUE(fs::exists(data / kept)) << kept;
    }
    EXPECT_FALSE(fs::exists(data / "notes/big.bin"));  // no cut-off copy is left behind
    std::vector<std::string> warnings;
    for (const auto& line : capture->lines()) {
        if (line.level == app_logger::Level::Warning) warnings.push_back(line.message);
    }
    // Exactly one warning for the one failed file. The ASSERT also protects the index below.
    ASSERT_EQ(warnings.size(), 1u);
    // Only the fixed part is compared, since the reason after the colon is the system's own
    // wording.
    EXPECT_NE(warnings[0].find("Could not carry over notes/big.bin from the previous data folder (copy): "),
              std::string::npos)
        << warnings[0];
}
#endif

TEST_F(CarryOver, FolderTimesComeOverAtEveryDepth) {
    fill_previous();
    const auto old_time = fs::last_write_time(previous / "notes") - std::chrono::hours(72);
    // With an error code the call does not throw, so a system that refuses folder times skips the
    // test instead of failing it.
    std::error_code refused;
    fs::last_write_time(previous / "notes/deep", old_time, refused);
    if (refused) GTEST_SKIP() << "this system does not let a folder's time be set: " << refused.message();
    fs::last_write_time(previous / "notes", old_time);
    EXPECT_TRUE(carry_over_previous_name().empty());
    // Creating entries in a folder renews its time, so the copy can keep this value only by
    // setting it after the folder's contents are in place.
    EXPECT_EQ(fs::last_write_time(data / "notes"), old_time);
    EXPECT_EQ(fs::last_write_time(data / "notes/deep"), old_time);
    EXPECT_TRUE(fs::exists(data / "notes/extra.txt"));
}

}  // namespace
}  // namespace carrowen::platform_paths
