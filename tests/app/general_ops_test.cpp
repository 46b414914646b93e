// The general operations, called as the page calls them: by name with JSON arguments.
#include <gtest/gtest.h>

#include "app_config/app_config.h"
#include "app/bridge/operations.h"
#include "app/bridge/page_events.h"
#include "platform_paths/platform_paths.h"
#include "core/stores/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/stand_in_command.h"

namespace carrowen::app::test {
namespace {

class GeneralOpsTest : public ShellTest {
protected:
    // The window is set for the whole process, so it is taken away after each test; otherwise a
    // later test that expects no window would find this one.
    ~GeneralOpsTest() override { set_window(nullptr); }

    // The test keeps the same object that the operations use: it puts the dialogs' answers in
    // beforehand and reads afterwards what was asked of the window.
    std::shared_ptr<RecordingWindow> install_window() {
        auto window = std::make_shared<RecordingWindow>();
        set_window(window);
        return window;
    }

    static Json call(std::string_view name, Json args = Json::array()) {
        return call_operation(name, args);
    }
};

TEST_F(GeneralOpsTest, WithoutAWindowPickersAnswerNothing) {
    // A folder picker without a choice answers null and a files picker an empty list, the same
    // answers as for a cancelled dialog.
    EXPECT_EQ(call("browse_local_folder"), nullptr);
    EXPECT_EQ(call("browse_local_files"), Json::array());
}

struct FolderPurpose {
    Json args;
    // The configuration key under which the folder last chosen for this purpose is kept.
    const char* key;
};

class BrowseFolder : public GeneralOpsTest, public ::testing::WithParamInterface<FolderPurpose> {};

TEST_P(BrowseFolder, StartsInAndStoresTheFolderOfItsPurpose) {
    // The key of the purpose not under test: for lastLocalDownloadDir it is lastLocalUploadDir,
    // and the other way round.
    const char* other = std::string(GetParam().key) == "lastLocalUploadDir" ? "lastLocalDownloadDir"
                                                                            : "lastLocalUploadDir";
    // The two keys get different values, so a dialog that started from the wrong one, or a choice
    // stored under it, would show.
    core::update_config(Json{{GetParam().key, "/before"}, {other, "/other"}});
    auto window = install_window();
    window->folder_answer = "/chosen";

    EXPECT_EQ(call("browse_local_folder", GetParam().args), "/chosen");
    EXPECT_EQ(window->dialog_start_folders, std::vector<std::string>{"/before"});
    const Json config = core::get_config();
    EXPECT_EQ(config[GetParam().key], "/chosen");
    EXPECT_EQ(config[other], "/other");
}

// Leaving the argument out means upload, but an explicit null does not: like any word tried here
// other than "upload", it selects the download folder.
INSTANTIATE_TEST_SUITE_P(Purposes, BrowseFolder,
                         ::testing::Values(FolderPurpose{Json::array(), "lastLocalUploadDir"},
                                           FolderPurpose{Json::array({"upload"}), "lastLocalUploadDir"},
                                           FolderPurpose{Json::array({"download"}), "lastLocalDownloadDir"},
                                           FolderPurpose{Json::array({"other"}), "lastLocalDownloadDir"},
                                           FolderPurpose{Json::array({nullptr}), "lastLocalDownloadDir"}));

TEST_F(GeneralOpsTest, BrowseFolderCancelledStoresNothing) {
    // folder_answer is left unset, which the recording window treats as a cancelled dialog.
    auto window = install_window();
    EXPECT_EQ(call("browse_local_folder", Json::array({"upload"})), nullptr);
    // With nothing stored yet, the dialog is given an empty start folder.
    EXPECT_EQ(window->dialog_start_folders, std::vector<std::string>{""});
    EXPECT_FALSE(core::get_config().contains("lastLocalUploadDir"));
}

TEST_F(GeneralOpsTest, BrowseFilesStoresTheFolderOfTheFirstFile) {
    core::update_config(Json{{"lastLocalUploadDir", "/start"}});
    auto window = install_window();
    // The two files lie in different folders, so the stored value shows which of them decided:
    // /data/a, from the first.
    window->files_answer = {"/data/a/one.bin", "/data/b/two.bin"};
    EXPECT_EQ(call("browse_local_files"), Json::array({"/data/a/one.bin", "/data/b/two.bin"}));
    EXPECT_EQ(window->dialog_start_folders, std::vector<std::string>{"/start"});
    EXPECT_EQ(core::get_config()["lastLocalUploadDir"], "/data/a");
}

TEST_F(GeneralOpsTest, BrowseFilesCancelledLeavesTheConfigurationAlone) {
    core::update_config(Json{{"lastLocalUploadDir", "/start"}});
    // files_answer stays empty, as after a cancelled dialog, and so there is no first file to take
    // a folder from.
    install_window();
    EXPECT_EQ(call("browse_local_files"), Json::array());
    EXPECT_EQ(core::get_config()["lastLocalUploadDir"], "/start");
}

TEST_F(GeneralOpsTest, ClientEventsAreCappedAndWrittenAtTheirLevel) {
    Json events = Json::array();
    // 50 events above the cap of 200. The first 200, "0" to "199", are written and the rest
    // dropped, and the call still answers true.
    for (int i = 0; i < 250; ++i) events.push_back({{"level", "info"}, {"message", std::to_string(i)}});
    EXPECT_EQ(call("log_client_events", Json::array({events})), true);
    const auto lines = log_.messages("ui", Level::Info);
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "0");
    EXPECT_EQ(lines.back(), "199");
    EXPECT_TRUE(log_.messages("api", Level::Debug).empty());  // a quiet operation
}

TEST_F(GeneralOpsTest, ClientEventLevelsAndMessages) {
    // One event for each rule: the known levels, levels that are not known, a missing level or
    // message, a message that is not text, entries that are no records, and a text above the
    // length limit.
    const Json events = Json::array({
        {{"level", "error"}, {"message", "e"}},
        {{"level", "warning"}, {"message", "w"}},
        {{"level", "debug"}, {"message", "d"}},
        {{"level", "critical"}, {"message", "c"}},
        {{"level", "ERROR"}, {"message", "upper"}},
        {{"message", "no level"}},
        {{"level", "info"}},
        {{"level", "info"}, {"message", Json{{"n", 1}}}},
        "not a record",
        42,
        {{"level", "info"}, {"message", std::string(5000, 'x')}},
    });
    EXPECT_EQ(call("log_client_events", Json::array({events})), true);
    EXPECT_EQ(log_.messages("ui", Level::Error), std::vector<std::string>{"e"});
    EXPECT_EQ(log_.messages("ui", Level::Warning), std::vector<std::string>{"w"});
    // Level names are matched exactly, so "critical", the upper-case "ERROR" and a missing level
    // all end up at debug, in the order they were sent.
    EXPECT_EQ(log_.messages("ui", Level::Debug),
              (std::vector<std::string>{"d", "c", "upper", "no level"}));
    const auto info = log_.messages("ui", Level::Info);
    // Three of the eleven entries are info records. "not a record" and 42 are skipped without
    // ending the batch, since the long text after them is still written.
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0], "");
    // A message that is no text is written as its JSON.
    EXPECT_EQ(info[1], R"({"n":1})");
    // The 5000 characters sent are cut to 4000.
    EXPECT_EQ(info[2], std::string(4000, 'x'));
}

TEST_F(GeneralOpsTest, ClientEventsThatAreNoListWriteNothing) {
    // The last value is a single event without a list around it; it is not taken for a list of
    // one.
    for (const Json& events : {Json(nullptr), Json::array(), Json("text"), Json{{"level", "info"}}}) {
        EXPECT_EQ(call("log_client_events", Json::array({events})), true);
    }
    EXPECT_TRUE(log_.messages("ui", Level::Info).empty());
    EXPECT_TRUE(log_.messages("ui", Level::Debug).empty());
}

TEST_F(GeneralOpsTest, FreeSpace) {
    const Json here = call("get_free_space", Json::array({home_.path().string()}));
    ASSERT_TRUE(here.is_number_unsigned()) << here;
    EXPECT_GT(here.get<std::uint64_t>(), 0u);
    // Each of these gives null and not 0, so the page can tell an unknown amount from a full disk.
    for (const Json& bad : {Json(""), Json(nullptr), Json(12), Json((home_.path() / "missing").string())}) {
        EXPECT_EQ(call("get_free_space", Json::array({bad})), nullptr) << bad;
    }
}

TEST_F(GeneralOpsTest, VersionAndAppInfo) {
    EXPECT_EQ(call("get_version"), "1.0.2");
    // dashboardRegistered is worked out from the configured id and not written as a fixed value,
    // so the test holds with or without one.
    EXPECT_EQ(call("get_app_info"),
              (Json{{"name", "Carrowen"},
                    {"version", "1.0.2"},
                    {"dashboardRegistered", !app_config::DASHBOARD_APP_ID().empty()}}));
}

TEST_F(GeneralOpsTest, LogFolderHoldsTheLogFile) {
    const Json folder = call("get_log_folder");
    EXPECT_EQ(folder, platform_paths::get_log_file_path().parent_path().string());
    EXPECT_TRUE(fs::is_directory(folder.get<std::string>()));
}

// The opener is a member, so it stands in for the real one from before the test body until after
// it.
class OpeningTest : public GeneralOpsTest {
protected:
    StandInOpener opener_;
};

TEST_F(OpeningTest, OpenPathCases) {
    const auto folder = home_.path() / "docs";
    fs::create_directories(folder);
    carrowen::testing::write_file(folder / "a.txt", "x");

    EXPECT_EQ(call("open_folder", Json::array({folder.string()})), true);
    EXPECT_EQ(call("open_history_item", Json::array({(folder / "a.txt").string()})), true);
    // open_history_item was given the file a.txt but opened the folder that holds it, hence the
    // same path twice.
    EXPECT_EQ(opener_.opened(), (std::vector<std::string>{folder.string(), folder.string()}));

    for (const Json& bad : {Json(""), Json(nullptr), Json((folder / "missing").string())}) {
        EXPECT_EQ(call("open_folder", Json::array({bad})), false) << bad;
        EXPECT_EQ(call("open_history_item", Json::array({bad})), false) << bad;
    }
    // Still the two from above: the refused paths never reached the opener.
    EXPECT_EQ(opener_.opened().size(), 2u);
}

TEST_F(OpeningTest, OpenLogFolderOpensTheLogFolder) {
    EXPECT_EQ(call("open_log_folder"), true);
    EXPECT_EQ(opener_.opened(),
              std::vector<std::string>{platform_paths::get_log_file_path().parent_path().string()});
}

TEST_F(OpeningTest, DriveItemsOpenTheirDrivePage) {
    // The browser opener is not waited for: each record comes when its opener has run.
    EXPECT_EQ(call("open_drive_item", Json::array({"1AbC_-9"})), true);
    // Waiting for each record before the next call keeps the records in the order of the calls,
    // which the comparison below relies on.
    opener_.opened_when(1);
    // The second argument says whether the item is a folder. Left out it counts as true, so only
    // an explicit false gives the address of a file.
    EXPECT_EQ(call("open_drive_item", Json::array({"1AbC_-9", false})), true);
    opener_.opened_when(2);
    // An id from the page stays one path segment whatever it holds.
    EXPECT_EQ(call("open_drive_item", Json::array({"../../evil?x=1#y z", true})), true);
    // Dots are encoded too, as %2E, so ".." cannot act as a step up in the path; slash, question
    // mark and hash lose their meaning in the same way. The underscore and hyphen of an ordinary
    // id stay as they are.
    EXPECT_EQ(opener_.opened_when(3),
              (std::vector<std::string>{
                  "https://drive.google.com/drive/folders/1AbC_-9",
                  "https://drive.google.com/file/d/1AbC_-9/view",
                  "https://drive.google.com/drive/folders/%2E%2E%2F%2E%2E%2Fevil%3Fx%3D1%23y%20z"}));
}

TEST_F(OpeningTest, DriveItemWithoutAnIdOpensNothing) {
    EXPECT_EQ(call("open_drive_item", Json::array({""})), false);
    EXPECT_EQ(call("open_drive_item", Json::array({nullptr, false})), false);
    // Can be checked without waiting, because the calls answered false instead of starting an
    // opener.
    EXPECT_TRUE(opener_.opened().empty());
}

TEST_F(GeneralOpsTest, OpeningWithoutAnOpenerAnswersFalse) {
    const char* old = std::getenv("PATH");
    // Copied before setenv changes the variable, since the pointer from getenv may no longer be
    // valid afterwards.
    const std::string saved = old ? old : "";
    setenv("PATH", home_.path().c_str(), 1);  // no xdg-open there
    const Json result = call("open_folder", Json::array({home_.path().string()}));
    // PATH is put back before the result is checked, so the rest of the process has it again
    // whatever the outcome.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(result, false);
}

TEST_F(GeneralOpsTest, AFolderNoFileManagerTakesAnswersFalse) {
    // What xdg-open ends with when it finds no program for the folder.
    carrowen::testing::StandInCommand opener("xdg-open", 3);
    EXPECT_EQ(call("open_folder", Json::array({home_.path().string()})), false);
    EXPECT_EQ(call("open_log_folder"), false);
    // Both calls did run the opener, so their false comes from its exit status. Folders are
    // therefore waited for, unlike the browser pages above.
    EXPECT_EQ(opener.calls().size(), 2u);
}

TEST_F(GeneralOpsTest, WindowControlsReachTheWindow) {
    EXPECT_EQ(call("minimize_window"), nullptr);  // no window: nothing happens
    auto window = install_window();
    EXPECT_EQ(call("minimize_window"), nullptr);
    EXPECT_EQ(call("maximize_window"), nullptr);
    // One and not two: the call made before the window was installed was not kept for later.
    EXPECT_EQ(window->minimized, 1);
    // maximize_window switches the window's full screen.
    EXPECT_EQ(window->fullscreen_toggles, 1);
}

}  // namespace
}  // namespace carrowen::app::test
