// The real updater program, offscreen, against a test installation: it swaps and starts
// the new version, or refuses and reopens the old one, and says so in the shared log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/process_launch.h"
#include "tests/updater/stand_in_commands.h"

#ifndef UPDATER_PROGRAM
#error "UPDATER_PROGRAM must name the updater program"
#endif

namespace carrowen::testing {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway home with version 1.0.2 installed, an archive holding 1.1.0 and a pending
// record that points at both, then runs the updater as a child process. The tests judge it by what
// it leaves behind: the bundle's version, the record, the archive, the log and a file that names
// the version started. The two setups differ only in the team given to the archived bundle. The
// environment variables for the child are set just for the length of the run.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv, which may invalidate the pointer from getenv. An empty optional
        // means the variable was unset, which differs from set to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

struct Installation {
    // Must stay the first member: the paths below are initialised from it in declaration order.
    ScopedHome home;
    fs::path data = home.path() / "Library" / "Application Support" / "Carrowen";
    fs::path installed;
    fs::path archive = data / "Carrowen-1.1.0.zip";
    fs::path started = home.path() / "started.txt";

    explicit Installation(const std::string& new_team) {
        fs::create_directories(data / "inside");
        fs::create_directories(home.path() / "Applications");
        installed = make_bundle(home.path() / "Applications", "Carrowen.app", {"1.0.2", "TEAM1"});
        fs::permissions(installed / "Contents/MacOS/Carrowen", static_cast<fs::perms>(0755));
        make_bundle(data / "inside", "Carrowen.app", {"1.1.0", new_team});
        make_archive(archive, data / "inside");
        write_file(data / "pending_update.json",
                   nlohmann::json{{"version", "1.1.0"},
                                  {"path", archive.string()},
                                  {"platform", "Darwin"},
                                  {"main_exe_path", installed.string()}}
                       .dump(2));
    }

    // Runs the updater to its end.
    void run_updater() const {
        ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
        ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", "1");
        ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
        ScopedEnv marker("CARROWEN_TEST_STARTED", started.string());
        // Exit code 0 is expected after a refusal too. A mismatch doesn't end the test, so the
        // checks on the files still run.
        EXPECT_EQ(platform::run_and_wait({UPDATER_PROGRAM}), 0);
    }

    std::string log() const { return read_file(data / "app.log"); }
};

TEST(UpdaterProgram, SwapsInTheNewVersionAndStartsIt) {
    StandInCommands commands;
    Installation setup("TEAM1");
    setup.run_updater();
    EXPECT_EQ(complete_version(setup.installed), "1.1.0");
    EXPECT_FALSE(fs::exists(setup.data / "pending_update.json"));
    EXPECT_FALSE(fs::exists(setup.archive));
    // Read as soon as the updater has ended, with no waiting, so the new version must have written
    // its line by then.
    EXPECT_EQ(read_file(setup.started), "1.1.0\n");
    const std::string log = setup.log();
    EXPECT_NE(log.find("Carrowen.updater: Updater started: version \"1.1.0\""), std::string::npos) << log;
    EXPECT_NE(log.find("Carrowen.updater: Installed version \"1.1.0\""), std::string::npos) << log;
    EXPECT_NE(log.find("updater.html"), std::string::npos) << "the page was not found";
    // Compares the whole list, so a second call or other arguments would fail as well.
    EXPECT_EQ(commands.calls_of("defaults"),
              (std::vector<std::vector<std::string>>{{"defaults", "read", "-g", "AppleInterfaceStyle"}}));
}

TEST(UpdaterProgram, RefusesAnotherTeamsUpdateAndReopensTheInstalledVersion) {
    StandInCommands commands;
    Installation setup("OTHERTEAM");
    setup.run_updater();
    EXPECT_EQ(complete_version(setup.installed), "1.0.2");
    EXPECT_TRUE(fs::exists(setup.archive));
    // The record is written without this key, so one refused run takes it from absent to 1.
    EXPECT_NE(read_file(setup.data / "pending_update.json").find("\"attempts\": 1"), std::string::npos);
    EXPECT_EQ(read_file(setup.started), "1.0.2\n");
    const std::string log = setup.log();
    EXPECT_NE(log.find("Update failed: The new version couldn't be installed. Your current version is still installed."),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace carrowen::testing
