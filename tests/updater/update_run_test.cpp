// One updater run from record to relaunch, against stand-in commands and test bundles:
// every outcome's status lines, what is reopened, and what is left on disk.
#include "updater/update_run.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/clock.h"
#include "updater/pending_record.h"
#include "tests/support/log_capture.h"
#include "tests/updater/sleeping_process.h"
#include "tests/updater/stand_in_commands.h"
#include "updater/process_wait.h"

namespace carrowen::updater {
namespace {

namespace fs = std::filesystem;
using namespace carrowen::testing;

// Keeps the waits and retries of a run short. The scale belongs to the whole process, so the
// destructor has to set it back for the tests that follow, also when an ASSERT ends the test
// early.
class FastClock {
public:
    FastClock() { clock::set_time_scale(1000); }
    ~FastClock() { clock::set_time_scale(1); }
};

// A data folder with a record, an installed bundle and a downloaded archive.
struct Scene {
    // Must stay the first member: the initializers of `record`, `apps` and `archive` below read
    // it, and members are initialized in the order of declaration.
    TempDir dir;
    fs::path record = dir.path() / "data" / "pending_update.json";
    fs::path apps = dir.path() / "Applications";
    fs::path installed;
    fs::path archive = dir.path() / "data" / "Carrowen-1.1.0.zip";
    fs::path updater_exe;

    // `app_name` names only the installed bundle; the downloaded one is Carrowen.app in any case.
    explicit Scene(const std::string& app_name = "Carrowen.app", const std::string& new_team = "TEAM1") {
        fs::create_directories(dir.path() / "data" / "inside");
        fs::create_directories(apps);
        installed = make_bundle(apps, app_name, {"1.0.2", "TEAM1"});
        // Lies inside the installed bundle, two .app folders deep, which is what a run has to go
        // by when its record names no installed path.
        updater_exe = installed / "Contents/Helpers/updater.app/Contents/MacOS/updater";
        make_bundle(dir.path() / "data" / "inside", "Carrowen.app", {"1.1.0", new_team});
        // The archive holds only the path of `inside`, so a test may still alter the bundle there
        // after the scene is built, and the run unpacks the altered one.
        make_archive(archive, dir.path() / "data" / "inside");
        // There is no "attempts" entry, which counts as none so far: a run that fails after
        // reading this record leaves 1 in it.
        write_record(nlohmann::ordered_json{{"version", "1.1.0"},
                                            {"path", archive.string()},
                                            {"platform", "Darwin"},
                                            {"main_exe_path", installed.string()}});
    }
    void write_record(const nlohmann::ordered_json& content) const { write_file(record, content.dump(2)); }
};

struct Outcome {
    std::vector<UpdateStatus> shown;
    std::vector<fs::path> launched;
    // A count rather than a flag, so a window closed twice is noticed as well as one never closed.
    int closed = 0;
    std::vector<LogLine> log;
};

long long read_pending_record_attempts(const fs::path& record) {
    return record_attempts(read_pending_record(record));
}

// Runs the updater inside the test process. Showing, closing and launching are only recorded,
// while the replacement on disk really happens, so a caller whose run gets as far as the swap
// needs StandInCommands alive. Without `wait_for_exit` the main program counts as closed already.
Outcome run_in(const Scene& scene, std::function<bool(const std::string&)> wait_for_exit = {}) {
    Outcome outcome;
    UpdaterPorts ports;
    ports.record_path = scene.record;
    ports.context = {InstallKind::AppBundle, scene.updater_exe, true};
    ports.show = [&](const UpdateStatus& s) { outcome.shown.push_back(s); };
    ports.close_window = [&] { ++outcome.closed; };
    ports.launch = [&](const fs::path& p) { outcome.launched.push_back(p); };
    // Other tests may run programs named like the product; only the test made for it
    // looks at the real process list.
    ports.wait_for_exit = wait_for_exit ? std::move(wait_for_exit) : [](const std::string&) { return true; };
    // Has to be in place before the run starts, and its lines are copied into the outcome before
    // it goes out of scope.
    ScopedCapture log(app_logger::get_logger("updater"));
    run_update_process(std::move(ports));
    outcome.log = log->lines();
    return outcome;
}

// A failure keeps the progress of the last step shown: a missing update fails at 10, a refused one
// at 60, and a missing record at 0, before any step.
UpdateStatus failed(const char* detail, int progress) { return {texts::FAILED, detail, progress, "error"}; }

// In the order in which a successful run shows them. A failing run shows the first few of these
// and then one failed status.
const UpdateStatus READING{"Getting ready", "Reading the update", 10, "working"};
const UpdateStatus WAITING{"Closing Carrowen", "Waiting for Carrowen to close", 20, "working"};
const UpdateStatus SWAPPING{"Installing the new version", "Swapping in the new version", 60, "working"};
const UpdateStatus TIDYING{"Tidying up", "Almost done", 80, "working"};
const UpdateStatus DONE{"All done", "Opening Carrowen", 100, "done"};

std::vector<std::string> errors(const Outcome& outcome) {
    std::vector<std::string> out;
    for (const auto& line : outcome.log) {
        if (line.level == app_logger::Level::Error) out.push_back(line.message);
    }
    return out;
}

// Compares whole messages, so a line that merely contains the text does not count.
bool logged(const Outcome& outcome, const std::string& message) {
    for (const auto& line : outcome.log) {
        if (line.message == message) return true;
    }
    return false;
}

TEST(UpdateRun, EveryFailureShowsItsTextAndReopensOnlyWhereItShould) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> arrange;
        std::vector<UpdateStatus> shown;
        bool reopens;
        std::optional<int> attempts;  // in the record afterwards; nullopt: record unchanged
    };
    // Two rules run through the table. The app is reopened only where the record could be read and
    // the installed copy still exists. The attempt count is raised in a record that could be read,
    // even though the run then fails, while an unreadable record keeps its bytes.
    const Case cases[] = {
        {"no record", [](Scene& s) { fs::remove(s.record); }, {failed(texts::NO_RECORD, 0)}, false, std::nullopt},
        {"garbage record", [](Scene& s) { write_file(s.record, "{\"version\": \"1.1"); },
         {READING, failed(texts::UNREADABLE, 10)}, false, std::nullopt},
        {"record without path", [](Scene& s) { s.write_record({{"version", "1.1.0"}, {"main_exe_path", s.installed.string()}}); },
         {READING, failed(texts::NO_UPDATE, 10)}, true, 1},
        {"update missing", [](Scene& s) { fs::remove(s.archive); }, {READING, failed(texts::NO_UPDATE, 10)}, true, 1},
        {"installed copy missing", [](Scene& s) { fs::remove_all(s.installed); },
         {READING, failed(texts::NO_INSTALLED, 10)}, false, 1},
        {"update from another team", [](Scene& s) { write_file(s.dir.path() / "data/inside/Carrowen.app/Contents/team", "EVIL"); },
         {READING, WAITING, SWAPPING, failed(texts::NOT_INSTALLED, 60)}, true, 1},
        {"update with a broken signature",
         [](Scene& s) { write_file(s.dir.path() / "data/inside/Carrowen.app/Contents/signature", "invalid"); },
         {READING, WAITING, SWAPPING, failed(texts::NOT_INSTALLED, 60)}, true, 1},
        {"third attempt", [](Scene& s) {
             // Two earlier attempts make this run the third, so the record must say 3 afterwards.
             // The path leads nowhere, which ends the run at 10.
             s.write_record({{"version", "1.1.0"}, {"path", "/nowhere/u.zip"}, {"main_exe_path", s.installed.string()}, {"attempts", 2}});
         },
         {READING, failed(texts::NO_UPDATE, 10)}, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCommands commands;
        FastClock fast;
        Scene scene;
        c.arrange(scene);
        // Read after arrange(), so the garbage record is compared with its own garbage and not
        // with the scene's first record.
        const std::string record_before = fs::exists(scene.record) ? read_file(scene.record) : "";
        const auto outcome = run_in(scene);

        EXPECT_EQ(outcome.shown, c.shown);
        EXPECT_EQ(outcome.closed, 1);
        EXPECT_EQ(outcome.launched, c.reopens ? std::vector<fs::path>{scene.installed} : std::vector<fs::path>{});
        EXPECT_TRUE(logged(outcome, "Update failed: " + c.shown.back().detail));
        if (c.reopens) {
            EXPECT_TRUE(logged(outcome, "Reopening the existing app " + scene.installed.string()));
        }
        if (c.attempts) {
            // Without a record both branches are skipped, as there is nothing to compare.
            EXPECT_EQ(read_pending_record_attempts(scene.record), *c.attempts);
        } else if (!record_before.empty()) {
            EXPECT_EQ(read_file(scene.record), record_before);
        }
        // The installed version is untouched and still startable.
        if (fs::exists(scene.installed)) {
            EXPECT_EQ(complete_version(scene.installed), "1.0.2");
        }
        // Only a copy that passed its checks may take the installed place; a refused one is gone.
        EXPECT_FALSE(fs::exists(staging_path_for(scene.installed)));
    }
}

TEST(UpdateRun, UnexpectedRecordShapesEndAsSomethingWentWrong) {
    // Both texts are valid JSON, unlike the cut-off record above, which ends as UNREADABLE. The
    // first is an array instead of an object, the second has text where the count should be a
    // number.
    for (const char* record : {"[1]", R"({"path": "x", "attempts": "two"})"}) {
        SCOPED_TRACE(record);
        FastClock fast;
        Scene scene;
        write_file(scene.record, record);
        const auto outcome = run_in(scene);
        EXPECT_EQ(outcome.shown, (std::vector<UpdateStatus>{READING, failed(texts::CRASHED, 10)}));
        EXPECT_TRUE(outcome.launched.empty());
        EXPECT_EQ(outcome.closed, 1);
        ASSERT_FALSE(errors(outcome).empty());
        EXPECT_EQ(errors(outcome).front(), "Updater crashed");
        // The run broke off before storing an attempt, so the record keeps its exact text.
        EXPECT_EQ(read_file(scene.record), record);
    }
}

TEST(UpdateRun, AMainProgramThatStaysOpenIsNotReplaced) {
    FastClock fast;
    // A name of its own keeps other programs on the machine from matching. The run asks for the
    // bundle's name without .app, so Stillopen.app leads to the process Stillopen.
    Scene scene("Stillopen.app");
    SleepingProcess running("Stillopen");
    ASSERT_TRUE(running.started());
    // The real thirty looks, on a fast clock.
    const auto outcome = run_in(scene, [](const std::string& name) { return wait_for_process_exit(name); });
    EXPECT_EQ(outcome.shown, (std::vector<UpdateStatus>{READING, WAITING, failed(texts::STILL_OPEN, 20)}));
    // Nothing is reopened here, as the old program is still running.
    EXPECT_TRUE(outcome.launched.empty());
    EXPECT_EQ(complete_version(scene.installed), "1.0.2");
    EXPECT_TRUE(fs::exists(scene.archive));
}

TEST(UpdateRun, ASuccessfulRunInstallsTidiesUpAndRelaunches) {
    StandInCommands commands;
    FastClock fast;
    Scene scene;
    std::vector<std::string> waited_for;
    const auto outcome = run_in(scene, [&](const std::string& name) {
        waited_for.push_back(name);
        return true;
    });
    EXPECT_EQ(outcome.shown, (std::vector<UpdateStatus>{READING, WAITING, SWAPPING, TIDYING, DONE}));
    // The run asks once, for the installed bundle's name with its .app ending removed.
    EXPECT_EQ(waited_for, std::vector<std::string>{"Carrowen"});
    EXPECT_EQ(outcome.launched, std::vector<fs::path>{scene.installed});
    EXPECT_EQ(outcome.closed, 1);
    EXPECT_EQ(complete_version(scene.installed), "1.1.0");
    // Success removes the record, the archive and the backup. A failed run behaves differently:
    // the tests above still find its record, and the archive after a program that stayed open.
    EXPECT_FALSE(fs::exists(scene.record));
    EXPECT_FALSE(fs::exists(scene.archive));
    EXPECT_FALSE(fs::exists(backup_path_for(scene.installed)));
    EXPECT_TRUE(errors(outcome).empty());
    EXPECT_TRUE(logged(outcome, "Updater started: version \"1.1.0\" from " + scene.archive.string() + " -> " +
                                    scene.installed.string()));
    EXPECT_TRUE(logged(outcome, "Carrowen has exited, installing"));
    EXPECT_TRUE(logged(outcome, "Installed version \"1.1.0\" at " + scene.installed.string()));
}

TEST(UpdateRun, ARecordWithoutTheInstalledPathReplacesTheBundleHoldingTheUpdater) {
    StandInCommands commands;
    FastClock fast;
    Scene scene;
    const fs::path folder = scene.dir.path() / "data" / "inside" / "Carrowen.app";
    // Without main_exe_path the target has to be worked out from the updater's own path,
    // Carrowen.app/Contents/Helpers/updater.app/Contents/MacOS/updater. The nearest .app above it
    // is updater.app, so the search must go on to the outer one. `path` names a bundle folder here
    // instead of an archive.
    scene.write_record({{"version", "1.1.0"}, {"path", folder.string()}});
    const auto outcome = run_in(scene, [](const std::string&) { return true; });
    EXPECT_EQ(outcome.shown.back(), DONE);
    EXPECT_EQ(complete_version(scene.installed), "1.1.0");
    // The updater's own bundle inside it came with the new version, and was not the target.
    EXPECT_TRUE(fs::exists(scene.installed / "Contents/Helpers/updater.app/Contents/MacOS/updater"));
    // A downloaded folder stays where it was downloaded.
    EXPECT_EQ(complete_version(folder), "1.1.0");
}

TEST(UpdateRun, ARunKilledMidSwapIsRepairedByTheNextRun) {
    StandInCommands commands;
    FastClock fast;
    Scene scene;
    // What a run killed between its two renames leaves: the installed copy only at its
    // backup path, and a staging copy.
    fs::rename(scene.installed, backup_path_for(scene.installed));
    // Made with 3 resources instead of 20, so it is incomplete. If the run put this copy in place
    // as it is, complete_version would fail at r3.txt and return nothing.
    make_bundle(scene.apps, "Carrowen.app.new", {"1.1.0", "TEAM1", true, 3});
    // The installed path is empty at this point. The backup has to be moved back before the run
    // looks for the installed copy, or it would end like the case where that copy is missing.
    const auto outcome = run_in(scene, [](const std::string&) { return true; });
    EXPECT_EQ(outcome.shown.back(), DONE);
    EXPECT_EQ(complete_version(scene.installed), "1.1.0");
    EXPECT_FALSE(fs::exists(backup_path_for(scene.installed)));
    EXPECT_FALSE(fs::exists(staging_path_for(scene.installed)));
}

TEST(UpdateRun, TheRealRelaunchStartsTheNewVersion) {
    StandInCommands commands;
    FastClock fast;
    Scene scene;
    const fs::path started = scene.dir.path() / "started.txt";
    // The bundle's script appends its version to the file named here. It learns the name from the
    // environment it inherits, so this must be set before the run.
    setenv("CARROWEN_TEST_STARTED", started.c_str(), 1);
    // `launch` stays unset, so the run starts the program by its own means; only the wait for the
    // main program is replaced.
    UpdaterPorts ports;
    ports.record_path = scene.record;
    ports.context = {InstallKind::AppBundle, scene.updater_exe, true};
    ports.wait_for_exit = [](const std::string&) { return true; };
    run_update_process(std::move(ports));
    // The relaunched program writes its version once it runs; wait for it (bounded).
    for (int i = 0; i < 2000 && !(fs::exists(started) && !read_file(started).empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    unsetenv("CARROWEN_TEST_STARTED");
    // The old bundle would have written 1.0.2. The new one can run only because the replacement
    // made its executable startable, as make_bundle creates it without the execute bit.
    EXPECT_EQ(read_file(started), "1.1.0\n");
}

}  // namespace
}  // namespace carrowen::updater
