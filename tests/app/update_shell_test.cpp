// The program's side of updates against the fake dashboard: the loop's cycles, the page
// events, the start-up check, and both hand-overs with stand-ins for what the system does
// (the Windows installer start, the signature check, macOS `open`).
#include <gtest/gtest.h>

#include <map>

#include "app/bridge/operations.h"
#include "app/bridge/page_events.h"
#include "app/shell/close_logic.h"
#include "app/shell/update_handover.h"
#include "app/shell/update_loop.h"
#include "app_config/app_config.h"
#include "base/clock.h"
#include "base/path_text.h"
#include "platform_paths/platform_paths.h"
#include "tests/app/app_test_support.h"
#include "tests/fakes/fake_dashboard.h"
#include "tests/support/stand_in_command.h"
#include "updater_logic/pending_update.h"
#include "updater_logic/update_staging.h"

namespace carrowen::app::test {
namespace {

namespace ul = updater_logic;
using carrowen::testing::read_file;
using carrowen::testing::write_file;

// Drives updates from the offer to the hand-over without installing anything: a fake dashboard
// supplies offers and files, and replaceable ports stand in for the signature check, the file hold
// and the start of the installer. A check stores the downloaded file and a pending record on disk;
// apply_pending_update and check_pending_update read that record later and hand over or refuse.
// Results are judged by the record, the scripts sent to the window, the log, the started commands
// and whether the window was destroyed. Ports, window, engines and clock belong to the whole
// process, so the fixture sets them for each test and resets them afterwards.
constexpr double REAL_WAIT = 30.0;

// Shared by PUBLISHER and the "Stranger.exe" entry, so those two differ in the signer alone:
// having the same issuer must not be enough to be accepted.
constexpr const char* ISSUER = "CN=Example Code Signing CA, O=Example Trust, C=GB";
// Both the running program and the default installer carry this in signatures_, so a Windows
// hand-over passes the signature checks unless a test changes an entry. The last field, empty
// here, is where an invalid signature gives its reason.
const platform::CodeSignature PUBLISHER = {true, "Kestrelon", "CN=Kestrelon Ltd, O=Kestrelon Ltd, C=GB", ISSUER, ""};

// Starts each test as a Windows program with a validly signed installer name, a writable folder
// and a start that succeeds. Tests then change single fields, such as start_fails_ or bundle_, to
// bring about one refusal at a time.
class UpdateShellTest : public ShellTest {
protected:
    UpdateShellTest()
        : journal_(std::make_shared<std::vector<std::string>>()),
          download_(std::make_shared<FakeEngine>("download", journal_)),
          upload_(std::make_shared<FakeEngine>("upload", journal_)),
          window_(std::make_shared<RecordingWindow>()) {
        clock::set_manual_time(1'800'000'000.0);
        set_transfer_engines({download_, upload_});
        set_window(window_);
        dashboard_.start();
        use_system(UpdateSystem::windows);
    }
    ~UpdateShellTest() override {
        // The loop goes first, because its thread could still be using the ports, engines and
        // window that the next lines take away. Refused versions and the confirmed close are
        // remembered outside the fixture too, and would otherwise change how a later test behaves.
        stop_update_loop();
        forget_refused_updates();
        set_update_ports(std::nullopt);
        set_transfer_engines({});
        set_window(nullptr);
        close_state().confirmed = false;
        clock::clear_manual_time();
    }

    // The system's hand-over with stand-ins: signatures by file name, a recording start.
    void use_system(UpdateSystem system) {
        // Begins with the real ports and replaces some of them; whatever is not assigned below
        // stays real. The lambdas read the fixture's fields when they are called, so a test can
        // change a field after this without setting the ports again. They capture this, so the
        // ports must be reset before the fixture is gone.
        auto ports = system_update_ports();
        ports.system = system;
        ports.exe_path = [this] { return std::optional<fs::path>(exe_); };
        ports.app_bundle_path = [this] { return bundle_; };
        ports.check_signature = [this](const fs::path& file) { return signature_of(file); };
        // The real hold (an open descriptor here), counted so a test sees what happens while it lasts.
        ports.hold_file = [this](const fs::path& file) {
            // The returned pointer has the same address as held but its own deleter. The copy of
            // held inside that deleter keeps the file open, and letting go of the last returned
            // copy lowers the count: one hold takes holds_ from 0 to 1 and back to 0.
            auto held = std::make_shared<platform::HeldFile>(file);
            ++holds_;
            return std::shared_ptr<platform::HeldFile>(held.get(), [this, held](platform::HeldFile*) { --holds_; });
        };
        ports.check_held_signature = [this](const platform::HeldFile& held) {
            // Kept as a list instead of asserted here, so a test can compare it with {true} and
            // prove both that the check ran once and that the file was held at that moment.
            checked_while_held_.push_back(holds_ > 0);
            return signature_of(held.path());
        };
        ports.start_detached = [this](const std::vector<std::string>& argv) {
            // Throws before anything is recorded, so a start that fails leaves started_ empty.
            if (start_fails_) throw std::runtime_error("start refused");
            started_while_held_.push_back(holds_ > 0);
            started_.push_back(argv);
        };
        ports.can_write_folder = [this](const fs::path&) { return folder_writable_; };
        set_update_ports(ports);
    }
    // What the dashboard sends a Windows build (this build asks as "mac").
    static fakes::UpdateOffer installer_offer(const std::string& version, bool forced) {
        auto offer = fakes::update_offer(version, forced, 50'000);
        offer.file_name = "Carrowen-Setup-" + version + ".exe";
        return offer;
    }
    // Looks at the file name only, so a name has the same signature in whatever folder it lies. A
    // name that is not in the map gets a default CodeSignature, which is how "Unsigned.exe" comes
    // to be refused as not validly signed.
    platform::CodeSignature signature_of(const fs::path& file) const {
        const auto found = signatures_.find(path_text(file.filename()));
        return found == signatures_.end() ? platform::CodeSignature{} : found->second;
    }
    UpdateLoopOptions options() const {
        // The checks run as version 1.0.2, so an offer of 1.0.3 is newer. The address is read from
        // the dashboard at each call, which needs dashboard_ to be started already.
        return {"1.0.2", ul::UpdateEndpoints{dashboard_.server_url(), dashboard_.app_id()}};
    }
    fs::path data_folder() const { return path_from_text(core::APPDATA_DIR()); }
    // A pending record for `version` with a real file in a staging folder.
    fs::path pending(const std::string& version, const std::string& name = "Carrowen-update.exe") {
        const fs::path file = ul::new_staging_folder() / name;
        write_file(file, "installer");
        EXPECT_TRUE(ul::save_pending_update(version, file, "Windows", std::nullopt));
        return file;
    }
    // Returns the arguments of one page event, in the order sent. A script such as window.f &&
    // window.f("1.0.3") loses everything up to the opening bracket and its last character, the
    // closing one, which leaves "1.0.3" with its quotes. That is why the expected strings contain
    // escaped quotes.
    std::vector<std::string> events(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& script : window_->scripts) {
            const std::string prefix = "window." + name + " && window." + name + "(";
            if (script.rfind(prefix, 0) == 0) out.push_back(script.substr(prefix.size(), script.size() - prefix.size() - 1));
        }
        return out;
    }
    // A macOS bundle in a writable folder, its updater in the first place looked at.
    fs::path make_bundle(const fs::path& folder) {
        // Also points the app_bundle_path port at this bundle from now on, since that port returns
        // bundle_. Calling it twice for one folder does no harm, as create_directories accepts
        // folders that exist.
        bundle_ = folder / "Carrowen.app";
        fs::create_directories(*bundle_ / "Contents" / "Helpers" / "updater.app");
        return *bundle_ / "Contents" / "Helpers" / "updater.app";
    }

    std::shared_ptr<std::vector<std::string>> journal_;
    std::shared_ptr<FakeEngine> download_;
    std::shared_ptr<FakeEngine> upload_;
    std::shared_ptr<RecordingWindow> window_;
    fakes::FakeDashboard dashboard_;
    carrowen::testing::TempDir places_;
    // Built from places_, so it has to be declared after it. No test creates this file, because
    // signature_of needs nothing but its name.
    fs::path exe_ = places_.path() / "Carrowen.exe";
    // Empty at first, which is the "no bundle" case that the macOS test begins with.
    std::optional<fs::path> bundle_;
    std::map<std::string, platform::CodeSignature> signatures_ = {
        {"Carrowen.exe", PUBLISHER},
        {"Carrowen-update.exe", PUBLISHER},
        {"Stranger.exe", {true, "Someone Else", "CN=Someone Else, O=Someone Else", ISSUER, ""}}};
    // The number of holds open right now, not a total: 0 after a hand-over or a refusal means that
    // none was left behind.
    int holds_ = 0;
    std::vector<bool> checked_while_held_;
    std::vector<bool> started_while_held_;
    std::vector<std::vector<std::string>> started_;
    bool start_fails_ = false;
    bool folder_writable_ = true;
};

TEST_F(UpdateShellTest, AnOptionalOfferIsDownloadedOnceAndOfferedToThePageAfterEveryCheck) {
    dashboard_.offer_update(installer_offer("1.0.3", false));
    // The true result means the loop goes on, as an optional offer hands nothing over. The second
    // and third check find the pending record and download nothing, yet they tell the page again.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(check_for_updates_once(options()));
    EXPECT_EQ(dashboard_.received("/files/").size(), 1u) << "the pending file of the same version is reused";
    EXPECT_EQ(events("onOptionalUpdateAvailable"), std::vector<std::string>(3, "\"1.0.3\""));
    const auto record = ul::load_pending_update();
    ASSERT_TRUE(record);
    EXPECT_EQ(ul::pending_version(*record), "1.0.3");
    const fs::path installer = *ul::pending_file(*record);
    EXPECT_EQ(installer.filename(), "Carrowen-update.exe") << "our name, not the server's";
    EXPECT_TRUE(ul::is_staged(installer));
    // The path comes from the exe_path port, so it is the fixture's and not that of the test
    // program.
    EXPECT_EQ((*record)["main_exe_path"], path_text(exe_));
    EXPECT_TRUE(started_.empty()) << "an optional update waits for the page";

    // The page says "install now": the installer runs silently and the window closes.
    EXPECT_EQ(call_operation("handle_optional_update", Json::array({true})), true);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0], (std::vector<std::string>{path_text(installer), "/SILENT", "/SUPPRESSMSGBOXES",
                                                     "/NORESTART", "/CLOSEAPPLICATIONS", "/RELAUNCH=1"}));
    // The length counts as much as the value: a second check made without a hold would add a false
    // and fail here.
    EXPECT_EQ(checked_while_held_, std::vector<bool>{true});
    EXPECT_EQ(started_while_held_, std::vector<bool>{true}) << "started from the path while still held";
    EXPECT_EQ(holds_, 0) << "released once started";
    // The record is read from disk again, since the count must outlast this program: an installer
    // that fails after the window has closed still uses up one of the three attempts.
    EXPECT_EQ(ul::pending_attempts(*ul::load_pending_update()), 1) << "counted before the installer starts";
    EXPECT_EQ(window_->destroyed, 1);
}

TEST_F(UpdateShellTest, LaterChangesNothingAndInstallNowWithoutADownloadOnlyWarns) {
    // This has to come before pending(), which would give it something to install. The answer is
    // true although nothing happens, so the log is where the difference shows.
    EXPECT_EQ(call_operation("handle_optional_update", Json::array({true})), true);
    EXPECT_EQ(log_.messages("", Level::Warning), std::vector<std::string>{"Optional update not yet downloaded"});
    pending("1.0.3");
    EXPECT_EQ(call_operation("handle_optional_update", Json::array({false})), true);
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(window_->destroyed, 0);
}

TEST_F(UpdateShellTest, AForcedOfferCountsDownEachSecondThenHandsOver) {
    dashboard_.offer_update(installer_offer("1.0.3", true));
    EXPECT_FALSE(check_for_updates_once(options())) << "handed over: the loop ends";
    // Five events, from 5 down to 1 and without a 0, come before the hand-over. The version is
    // sent as quoted text and the seconds as a plain number.
    EXPECT_EQ(events("onForcedUpdateCountdown"),
              (std::vector<std::string>{"\"1.0.3\", 5", "\"1.0.3\", 4", "\"1.0.3\", 3", "\"1.0.3\", 2", "\"1.0.3\", 1"}));
    ASSERT_EQ(started_.size(), 1u);
    const auto record = *ul::load_pending_update();
    EXPECT_TRUE(ul::pending_is_forced(record));
    EXPECT_EQ(ul::pending_attempts(record), 1);
    EXPECT_EQ(window_->destroyed, 1);
}

TEST_F(UpdateShellTest, WindowsInstallersThatMustNotRunAreRefusedAndTheirRecordCleared) {
    struct Case {
        const char* what;
        std::string file_name;
        bool file_exists;
        // Compared as a prefix, because the message for a missing installer goes on with a path in
        // a temporary folder that differs from run to run.
        const char* log_start;
    };
    const Case cases[] = {
        {"missing installer", "Carrowen-update.exe", false, "Update installer not found at "},
        {"unsigned installer", "Unsigned.exe", true, "Update installer Unsigned.exe refused: not validly signed"},
        {"another signer", "Stranger.exe", true, "Update installer Stranger.exe refused: signed by \"Someone Else\""},
        {"outside a staging folder", "Carrowen.exe", true,
         "Update installer Carrowen.exe refused: it is not in a folder of downloaded updates"},
    };
    for (const auto& c : cases) {
        // Every row first gets a good record in a staging folder, which is then spoiled in one
        // way. The last row uses "Carrowen.exe", a name with a valid signature, so its place is
        // the only thing left to refuse it for.
        auto file = pending("1.0.3", c.file_name);
        if (!c.file_exists) fs::remove(file);
        if (std::string(c.what) == "outside a staging folder") {
            // A record naming a file straight in the data folder, as earlier versions stored them.
            file = data_folder() / c.file_name;
            write_file(file, "installer");
            ASSERT_TRUE(ul::save_pending_update("1.0.3", file, "Windows", std::nullopt));
        }
        EXPECT_EQ(apply_pending_update(), HandoverResult::refused) << c.what;
        EXPECT_FALSE(ul::load_pending_update()) << c.what << ": the next offer downloads afresh";
        // The reason is expected in the very last log line, so anything logged after a refusal
        // would break this check.
        const auto lines = log_.lines();
        EXPECT_TRUE(lines.back().message.rfind(c.log_start, 0) == 0) << c.what << ": " << lines.back().message;
    }
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(window_->destroyed, 0);
    EXPECT_EQ(holds_, 0);
}

TEST_F(UpdateShellTest, ARunningProgramThatIsNotValidlySignedNeverInstalls) {
    // Signed once, now expired without a timestamp or revoked: it vouches for no installer,
    // however validly the installer itself is signed.
    signatures_["Carrowen.exe"] = {false, "Kestrelon", PUBLISHER.subject, ISSUER, "the certificate was revoked"};
    pending("1.0.3");
    EXPECT_EQ(apply_pending_update(), HandoverResult::refused);
    EXPECT_TRUE(started_.empty());
    EXPECT_NE(log_.messages("update", Level::Error).back().find("this program is not validly signed itself"),
              std::string::npos);

    // The refused version is not fetched again every cycle while the offer stands.
    dashboard_.offer_update(installer_offer("1.0.3", true));
    // The offer is forced and stands through both cycles. What the checks return is left open;
    // what counts is that neither asks the dashboard for the file.
    check_for_updates_once(options());
    check_for_updates_once(options());
    EXPECT_TRUE(dashboard_.received("/files/").empty());
    EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateShellTest, AfterThreeAttemptsTheUpdateIsLeftToThePersonAndTheRecordStays) {
    pending("1.0.3");
    auto record = *ul::load_pending_update();
    // Puts the count at the limit by hand, in place of three failed installs. The next hand-over
    // must then stop before it starts anything.
    record["attempts"] = 3;
    ASSERT_TRUE(ul::write_pending_update(record));
    EXPECT_EQ(apply_pending_update(), HandoverResult::refused);
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(events("onUpdateFailed"),
              std::vector<std::string>{"\"Version 1.0.3 couldn't be installed automatically. Please install it from the installer / DMG.\""});
    EXPECT_EQ(log_.messages("update", Level::Error),
              std::vector<std::string>{"Update \"1.0.3\" failed 3 times - not trying again until a new version is released"});
    // Unlike a refused signature, this refusal keeps the record: without it the count would be
    // lost, and the same version would be downloaded and tried again.
    EXPECT_TRUE(ul::load_pending_update());

    // A newer version's download starts the count again.
    dashboard_.offer_update(fakes::update_offer("1.0.4", false, 1000));
    // The offer is optional, so this only downloads: the record for 1.0.4 takes the place of the
    // one with 3 attempts and begins at 0.
    check_for_updates_once(options());
    EXPECT_EQ(ul::pending_attempts(*ul::load_pending_update()), 0);
}

TEST_F(UpdateShellTest, ARecordNotNewerThanTheRunningVersionIsNeverHandedOver) {
    // However it got there, and however well its installer is signed.
    for (const char* version : {"1.0.1", "1.0.2", ""}) {
        pending(version);
        EXPECT_EQ(apply_pending_update(), HandoverResult::refused) << version;
    }
    EXPECT_TRUE(started_.empty());
    // The first warning belongs to the first row. apply_pending_update takes no version, so the
    // 1.0.2 in the text is the one the program knows itself by.
    EXPECT_EQ(log_.messages("update", Level::Warning).front(),
              "Pending update \"1.0.1\" is not newer than 1.0.2 - not installing it");
}

TEST_F(UpdateShellTest, AnInstallerThatCannotStartIsLoggedAndTheProgramGoesOn) {
    pending("1.0.3");
    start_fails_ = true;
    // The exception from start_detached does not reach the caller: it becomes a refusal and a log
    // line with its text. The window is left alone, as the program has to go on running.
    EXPECT_EQ(apply_pending_update(), HandoverResult::refused);
    EXPECT_EQ(log_.messages("update", Level::Error),
              std::vector<std::string>{"Error launching update installer: start refused"});
    EXPECT_EQ(window_->destroyed, 0);
}

TEST_F(UpdateShellTest, MacHandsOverWithOpenOfTheFirstUpdaterFoundAndRefusesUnsafePlaces) {
    use_system(UpdateSystem::mac);
    carrowen::testing::StandInCommand open("open");
    // This one record serves the whole test. The macOS refusals below must leave it in place, or
    // the hand-over at the end would have nothing to apply.
    pending("1.0.3", "Carrowen-1.0.3.zip");

    EXPECT_EQ(apply_pending_update(), HandoverResult::refused) << "no bundle";
    EXPECT_EQ(log_.messages("update", Level::Warning).back(), "Could not find app bundle path");

    bundle_ = places_.path() / "Applications" / "Carrowen.app";
    fs::create_directories(*bundle_);
    EXPECT_EQ(apply_pending_update(), HandoverResult::refused) << "no updater";
    EXPECT_EQ(log_.messages("update", Level::Warning).back(),
              "Updater not found. Checked: " + path_text(*bundle_ / "Contents/Helpers/updater.app"));

    // A quarantined copy: told to move the program first.
    make_bundle(places_.path() / "private/var/AppTranslocation/X1/d");
    EXPECT_EQ(apply_pending_update(), HandoverResult::refused);
    EXPECT_EQ(events("onUpdateFailed").back(),
              "\"Move Carrowen into your Applications folder, then open it from there to install updates.\"");

    // Back in an ordinary folder and with an updater in the bundle, so the write permission is the
    // only thing left that can refuse.
    make_bundle(places_.path() / "Applications");
    folder_writable_ = false;
    EXPECT_EQ(apply_pending_update(), HandoverResult::refused);
    EXPECT_NE(events("onUpdateFailed").back().find("can't change " + path_text(places_.path() / "Applications")),
              std::string::npos);
    // None of the four refusals so far may have run the command, not even to try.
    EXPECT_TRUE(open.calls().empty());

    folder_writable_ = true;
    // The updater beside the bundle is the last place; one inside the bundle wins.
    fs::create_directories(places_.path() / "Applications" / "updater.app");
    const auto updater = make_bundle(places_.path() / "Applications");
    // Both places now hold an updater, so the recorded argument shows which one was chosen.
    EXPECT_EQ(apply_pending_update(), HandoverResult::handed_over);
    EXPECT_EQ(open.calls(), (std::vector<std::vector<std::string>>{{path_text(updater)}}));
    EXPECT_EQ(window_->destroyed, 1);
    EXPECT_TRUE(ul::load_pending_update()) << "the record stays for the updater";
    EXPECT_EQ(ul::pending_attempts(*ul::load_pending_update()), 0) << "the updater counts on macOS";

    // For a mounted disk image the match is made at the start of the path, so a folder called
    // Volumes further down does not count.
    EXPECT_TRUE(runs_from_temporary_place("/Volumes/Carrowen/Carrowen.app"));
    EXPECT_FALSE(runs_from_temporary_place("/Applications/Volumes/Carrowen.app"));
}

TEST_F(UpdateShellTest, AMacUpdaterThatOpenCannotStartKeepsTheProgramRunning) {
    use_system(UpdateSystem::mac);
    // The second argument is the status the command ends with. It does run once, but a status
    // other than 0 is taken as a failed start, so the window must stay.
    carrowen::testing::StandInCommand open("open", 1);
    pending("1.0.3", "Carrowen-1.0.3.zip");
    make_bundle(places_.path() / "Applications");
    EXPECT_EQ(apply_pending_update(), HandoverResult::refused);
    EXPECT_EQ(open.calls().size(), 1u);
    EXPECT_EQ(log_.messages("update", Level::Error), std::vector<std::string>{"Error launching updater: open ended with status 1"});
    EXPECT_EQ(window_->destroyed, 0);
}

TEST_F(UpdateShellTest, AMacUpdaterThatDiesBeforeCountingIsHandedAForcedRecordOnlyThreeTimes) {
    use_system(UpdateSystem::mac);
    carrowen::testing::StandInCommand open("open");  // starts "an updater" that counts nothing
    pending("1.0.3", "Carrowen-1.0.3.zip");
    make_bundle(places_.path() / "Applications");
    auto record = *ul::load_pending_update();
    record["is_forced"] = true;
    // A key this program does not know. The record is rewritten at each hand-over to store the
    // count, and that must not drop what another version put there.
    record["later_key"] = {{"kept", true}};
    ASSERT_TRUE(ul::write_pending_update(record));
    set_window(nullptr);  // every start-up: no window yet

    for (int start = 1; start <= 3; ++start) {
        EXPECT_EQ(check_pending_update("1.0.2"), StartupUpdate::handed_over) << "start " << start;
    }
    EXPECT_EQ(check_pending_update("1.0.2"), StartupUpdate::pending) << "no fourth hand-over";
    EXPECT_EQ(open.calls().size(), 3u);
    const auto kept = *ul::load_pending_update();
    EXPECT_EQ(ul::pending_handovers(kept), 3);
    EXPECT_EQ(ul::pending_attempts(kept), 0) << "the updater's own count is left to it";
    EXPECT_EQ(kept["later_key"], (nlohmann::json{{"kept", true}}));
    EXPECT_TRUE(ul::pending_is_forced(kept));

    // An updater that does count: the two counts never halve the limit.
    record["attempts"] = 2;
    record["handovers"] = 2;
    ASSERT_TRUE(ul::write_pending_update(record));
    EXPECT_EQ(check_pending_update("1.0.2"), StartupUpdate::handed_over);
    EXPECT_EQ(open.calls().size(), 4u);
}

TEST_F(UpdateShellTest, DevelopmentBuildsCanHandOverAsMacOSDoesForEndToEndTests) {
    // Drops the fixture's ports, so that the real ones, built from the settings, are what
    // main_path_str uses.
    set_update_ports(std::nullopt);
    carrowen::testing::TempDir resources;
    struct CompiledSettingsAfter {
        fs::path empty;
        // Runs however the test ends, also after a failed assertion or the skip below. Loading
        // from a folder without a settings file clears the macOS setting, which would otherwise
        // stay for later tests.
        ~CompiledSettingsAfter() { app_config::load_build_settings(empty); }
    } restore{places_.path()};
    const fs::path bundle = places_.path() / "Applications" / "Carrowen.app";
    write_file(resources.path() / "build_settings.json",
               nlohmann::json{{"update_system", "mac"}, {"app_bundle_path", path_text(bundle)}}.dump());
    ASSERT_EQ(app_config::load_build_settings(resources.path()), "");
    if (app_config::build_settings().update_system.empty()) GTEST_SKIP() << "a packaged build ignores the setting";
    const auto ports = system_update_ports();
    EXPECT_EQ(ports.system, UpdateSystem::mac);
    EXPECT_EQ(ports.app_bundle_path(), std::optional<fs::path>(bundle));
    EXPECT_EQ(main_path_str(), std::optional<std::string>(path_text(bundle)));
#if defined(__linux__)
    // With the settings gone the system is worked out from the platform again, and the expected
    // value holds for Linux only.
    app_config::load_build_settings(places_.path());
    EXPECT_EQ(system_update_ports().system, UpdateSystem::other);
#endif
}

TEST_F(UpdateShellTest, StartUpClearsInstalledRecordsDeletingOnlyFilesInsideTheDataFolder) {
    struct Case {
        const char* what;
        const char* record;  // %s is the file's path
        bool file_inside;
        StartupUpdate result;
        bool record_stays;
        bool file_stays;
    };
    const Case cases[] = {
        {"installed version", R"({"version": "1.0.2", "path": "%s"})", true, StartupUpdate::none, false, false},
        {"older version", R"({"version": "1.0.1", "path": "%s"})", true, StartupUpdate::none, false, false},
        {"file outside", R"({"version": "1.0.2", "path": "%s"})", false, StartupUpdate::none, false, true},
        {"no version", R"({"path": "%s"})", true, StartupUpdate::none, false, false},
        {"newer version", R"({"version": "1.0.3", "path": "%s"})", true, StartupUpdate::pending, true, true},
        {"garbage", R"({"version": "1.0.3", "pa)", true, StartupUpdate::none, true, true},
    };
    for (const auto& c : cases) {
        // The folder decides whether the file may be deleted: two rows have the same installed
        // version, and only the file inside the data folder goes.
        const fs::path file = (c.file_inside ? data_folder() : places_.path()) / "Carrowen-Setup.exe";
        write_file(file, "installer");
        std::string text = c.record;
        // The cut-off row has no %s and keeps its text. Its file is written all the same, to show
        // that an unreadable record leads to no deletion.
        if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path_text(file));
        // Written as raw text, because some rows lack a version or are not valid JSON.
        write_file(platform_paths::get_pending_update_path(), text);
        EXPECT_EQ(check_pending_update("1.0.2"), c.result) << c.what;
        EXPECT_EQ(fs::exists(platform_paths::get_pending_update_path()), c.record_stays) << c.what;
        EXPECT_EQ(fs::exists(file), c.file_stays) << c.what;
        // Some rows leave the record or the file behind, so both are removed here to keep one row
        // from deciding the next. Removing a file that is already gone is not an error.
        fs::remove(platform_paths::get_pending_update_path());
        fs::remove(file);
    }
    // Staging folders nothing refers to go; the pending one stays.
    const fs::path kept = pending("1.0.3");
    const fs::path stale = ul::new_staging_folder();
    write_file(stale / "Carrowen-update.exe.part", "cut off");
    EXPECT_EQ(check_pending_update("1.0.2"), StartupUpdate::pending);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(stale));
    // Once the record is gone nothing refers to the kept folder, so the next start-up treats it
    // like the stale one and removes it.
    ul::clear_pending_update();
    EXPECT_EQ(check_pending_update("1.0.2"), StartupUpdate::none);
    EXPECT_FALSE(fs::exists(kept.parent_path()));

    // A file named through a link into the data folder still resolves outside it.
    const fs::path outside = places_.path() / "elsewhere.exe";
    write_file(outside, "keep me");
    fs::create_symlink(outside, data_folder() / "link.exe");
    // Version 1.0.2 is already installed, so start-up wants to delete the file it names. The path
    // reads as inside the data folder but leads to places_, and the file there has to survive.
    ASSERT_TRUE(ul::save_pending_update("1.0.2", data_folder() / "link.exe", "Windows", std::nullopt));
    check_pending_update("1.0.2");
    EXPECT_EQ(read_file(outside), "keep me");
    EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateShellTest, AForcedRecordAtStartUpIsHandedOverAtOnceUnlessItFailedThreeTimes) {
    pending("1.0.3");
    auto record = *ul::load_pending_update();
    // The record saved by pending() is not a forced one, so the flag is set by hand; a plain newer
    // record would only answer pending.
    record["is_forced"] = true;
    ASSERT_TRUE(ul::write_pending_update(record));
    set_window(nullptr);  // start-up: no window yet
    EXPECT_EQ(check_pending_update("1.0.2"), StartupUpdate::handed_over);
    EXPECT_EQ(started_.size(), 1u);

    // This copy was read before the hand-over, so writing it puts the flag back with a count at
    // the limit. The number of starts staying at 1 shows that nothing ran the second time.
    record["attempts"] = 3;
    ASSERT_TRUE(ul::write_pending_update(record));
    EXPECT_EQ(check_pending_update("1.0.2"), StartupUpdate::pending) << "start-up goes on to the window";
    EXPECT_EQ(started_.size(), 1u);
}

TEST_F(UpdateShellTest, FailedDownloadsAndUnsafeOffersAreLoggedAndTheNextCycleStillWorks) {
    dashboard_.offer_update(fakes::update_offer("1.0.3", false, 50'000));
    dashboard_.set_update_file_mode(fakes::UpdateFileMode::broken);
    // A failed download is no reason to end the loop: the check still returns true, but leaves no
    // record and tells the page nothing.
    EXPECT_TRUE(check_for_updates_once(options()));
    EXPECT_EQ(log_.messages("update", Level::Error), std::vector<std::string>{"Failed to download update"});
    EXPECT_FALSE(ul::load_pending_update());
    EXPECT_TRUE(events("onOptionalUpdateAvailable").empty());

    // Addresses that must not be fetched: refused before any request, and the loop goes on.
    for (const char* url : {"http://updates.example.com/Carrowen-1.0.3.zip", "http://localhost:1@other-host/x.exe"}) {
        auto unsafe = fakes::update_offer("1.0.3");
        unsafe.url = url;
        dashboard_.offer_update(unsafe);
        dashboard_.set_update_file_mode(fakes::UpdateFileMode::normal);
        EXPECT_TRUE(check_for_updates_once(options()));
        const auto errors = log_.messages("update", Level::Error);
        EXPECT_EQ(errors.back().rfind("Error checking for updates: Refused the update address", 0), 0u) << errors.back();
    }
    // One failed download and two refused addresses make three errors.
    EXPECT_EQ(log_.messages("update", Level::Error).size(), 3u);

    // A file name of the program's own is just a name: the file is stored as ours, elsewhere.
    auto named = fakes::update_offer("1.0.3", false, 50'000);
    named.file_name = "token.json";
    dashboard_.offer_update(named);
    EXPECT_TRUE(check_for_updates_once(options()));
    EXPECT_FALSE(fs::exists(data_folder() / "token.json"));
    // Still a single event in the whole test, since the failed and refused offers before this one
    // never reached the page.
    EXPECT_EQ(events("onOptionalUpdateAvailable").size(), 1u);
}

TEST_F(UpdateShellTest, ASystemThatInstallsByHandOnlyTellsThePage) {
    use_system(UpdateSystem::other);
    // The offer is forced, but this system cannot install it, so it must arrive as the optional
    // event with forced and manual set, and without a countdown.
    dashboard_.offer_update(fakes::update_offer("1.0.3", true, 50'000));
    EXPECT_TRUE(check_for_updates_once(options()));
    EXPECT_TRUE(dashboard_.received("/files/").empty()) << "nothing is downloaded";
    EXPECT_FALSE(ul::load_pending_update());
    const auto told = events("onOptionalUpdateAvailable");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("\"1.0.3\", {\"forced\":true,\"manual\":true,\"website\":", 0), 0u) << told[0];
    EXPECT_TRUE(events("onForcedUpdateCountdown").empty());
    EXPECT_TRUE(check_for_updates_once(options()));
    EXPECT_EQ(events("onOptionalUpdateAvailable").size(), 2u) << "told after every check";
    std::size_t logged = 0;
    // Two checks have run by now, and at most one may have logged this, although the page was told
    // both times.
    for (const auto& line : log_.messages("update", Level::Info))
        if (line.find("installs new versions by hand") != std::string::npos) ++logged;
    EXPECT_LE(logged, 1u) << "logged once per version";
    pending("1.0.3");
    // Even with a record and a file in place the answer is not_here and not refused, which lets a
    // caller tell "never on this system" from "not this time".
    EXPECT_EQ(apply_pending_update(), HandoverResult::not_here);
    EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateShellTest, TheLoopChecksOnItsOwnThreadUntilStopped) {
    dashboard_.offer_update(fakes::update_offer("1.0.3", false, 1000));
    start_update_loop(options());
    // Waits for another thread, hence the time limit. Three requests show that the loop repeats by
    // itself, as the test makes no check of its own.
    ASSERT_TRUE(dashboard_.wait_for("/api/updates/", 3, REAL_WAIT));
    stop_update_loop();
    // Read after the loop has stopped, so the list no longer grows. The first two checks must be
    // at least one interval apart, and the one download shows that later cycles reuse the pending
    // file.
    const auto checks = dashboard_.received("/api/updates/");
    EXPECT_GE(checks[1].at - checks[0].at, CHECK_INTERVAL_SECONDS);
    EXPECT_EQ(dashboard_.received("/files/").size(), 1u);
}

}  // namespace
}  // namespace carrowen::app::test
