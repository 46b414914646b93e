/*
 * Checks the one-time import of settings, remembered places and history from two older programs,
 * one for downloads and one for uploads. Tests place files in the older programs' folders, call
 * migrate_legacy_data and then examine the three new stores. The legacyMigrated flag in the config
 * file controls the run: once it is true, a further call changes nothing. Stores that already
 * exist take precedence over imported data, and bad older files or a failed write must not stop
 * the remaining steps.
 */
#include "core/stores/legacy_import.h"

#include "platform_paths/platform_paths.h"
#include "core/stores/config_store.h"
#include "core/stores/history_store.h"
#include "core/stores/settings_store.h"
#include "core/stores/store_paths.h"
#include "tests/core/stores/store_test_support.h"

namespace carrowen::core::store_test {
namespace {

using carrowen::testing::read_file;
using carrowen::testing::write_file;

class LegacyImportTest : public StoreTest {
  protected:
    // Files written here feed the download side of the new stores, and those from write_tallowin
    // feed the upload side. Both have to be written before migrate_legacy_data is called.
    static void write_brennick(const char* file, const std::string& text) {
        write_file(platform_paths::get_legacy_config_dir("Brennick") / file, text);
    }
    static void write_tallowin(const char* file, const std::string& text) {
        write_file(platform_paths::get_legacy_config_dir("Tallowin") / file, text);
    }
};

std::vector<std::string> names_of(const Json& history) {
    std::vector<std::string> names;
    // value() throws for an item that is not an object, so calling this also requires that such
    // items were not imported.
    for (const auto& record : history) names.push_back(record.value("folderName", "?"));
    return names;
}

TEST_F(LegacyImportTest, FirstStartWithoutOlderProgramsWritesDefaults) {
    migrate_legacy_data();

    EXPECT_EQ(read_file(data_file(SETTINGS_FILE)), json_file_text(DEFAULT_SETTINGS()));
    EXPECT_EQ(read_json(data_file(HISTORY_FILE)), Json::array());
    // Key order counts in this comparison: the four remembered places come first and the flag
    // last.
    EXPECT_EQ(read_file(data_file(CONFIG_FILE)),
              json_file_text(Json::parse(R"({"uploadSources": [], "uploadDestination": "",
                  "downloadSources": [], "downloadDestination": "", "legacyMigrated": true})")));
    EXPECT_TRUE(log_.lines(Level::Warning).empty());
    EXPECT_TRUE(log_.lines(Level::Error).empty());
}

TEST_F(LegacyImportTest, CopiesOnlyTheListedSettings) {
    // Only some of these keys are carried over. maxConcurrentDownloads, theme, createFolderOnDrive
    // and verifyFiles, for example, are absent from the expected changes below, so the defaults
    // must stand.
    write_brennick("settings.json", R"({"overwriteFiles": true, "concurrentDownloads": true,
        "exportWorkspaceFiles": false, "maxConcurrentDownloads": 9, "theme": "dark"})");
    write_tallowin("settings.json", R"({"maxConcurrentUploads": 8, "autoClose": true,
        "autoCloseDelay": 30, "autoUploadCountdown": "soon", "createFolderOnDrive": false,
        "verifyFiles": false, "theme": "dark"})");
    migrate_legacy_data();

    // Starting from the defaults makes the text comparison fail if a further setting is changed.
    // One older file can feed two sections: the upload program's file supplies upload and general
    // values.
    Json expected = DEFAULT_SETTINGS();
    expected["download"]["overwriteFiles"] = true;
    expected["download"]["concurrentDownloads"] = true;
    expected["upload"]["maxConcurrentUploads"] = 8;
    expected["upload"]["autoUploadCountdown"] = "soon";  // copied as it is
    expected["general"]["autoClose"] = true;
    expected["general"]["autoCloseDelay"] = 30;
    EXPECT_EQ(read_file(data_file(SETTINGS_FILE)), json_file_text(expected));
    // Reading returns the imported values unchanged too, including the text stored where a
    // countdown belongs.
    EXPECT_EQ(get_settings(), expected);
}

TEST_F(LegacyImportTest, SecondStartIgnoresLaterChanges) {
    write_brennick("settings.json", R"({"overwriteFiles": true})");
    migrate_legacy_data();
    // Makes sure the first import took effect; otherwise the checks after the second call would
    // prove little.
    ASSERT_EQ(get_settings("download")["overwriteFiles"], true);

    write_brennick("settings.json", R"({"overwriteFiles": false})");
    write_brennick("download_config.json", R"({"lastUrl": "https://example.com/x"})");
    // With these stores gone, a second import would have to create them again, which makes it
    // visible.
    fs::remove(data_file(SETTINGS_FILE));
    fs::remove(data_file(HISTORY_FILE));
    // The update replaces one top-level key, so legacyMigrated stays true from the first run.
    update_config(Json::parse(R"({"downloadSources": ["mine"]})"));
    const std::string config_text = read_file(data_file(CONFIG_FILE));

    migrate_legacy_data();

    EXPECT_FALSE(fs::exists(data_file(SETTINGS_FILE)));
    EXPECT_FALSE(fs::exists(data_file(HISTORY_FILE)));
    EXPECT_EQ(read_file(data_file(CONFIG_FILE)), config_text);
}

TEST_F(LegacyImportTest, ExistingStoresAreKept) {
    write_file(data_file(SETTINGS_FILE), R"({"general": {"theme": "light"}})");
    write_file(data_file(HISTORY_FILE), R"([{"folderName": "mine"}])");
    // The flag is present but false, so the import still runs. It then fills in the missing keys
    // and leaves uploadDestination alone.
    write_file(data_file(CONFIG_FILE), R"({"uploadDestination": "kept", "legacyMigrated": false})");
    write_brennick("settings.json", R"({"overwriteFiles": true})");
    write_brennick("download_history.json", R"([{"folderName": "old"}])");
    write_tallowin("upload_config.json", R"({"lastFolder": "/u", "lastFolderId": "other"})");

    migrate_legacy_data();

    // The compact spelling is unchanged, so these two files were not even rewritten with the same
    // values.
    EXPECT_EQ(read_file(data_file(SETTINGS_FILE)), R"({"general": {"theme": "light"}})");
    EXPECT_EQ(read_file(data_file(HISTORY_FILE)), R"([{"folderName": "mine"}])");
    // Existing keys hold their positions, with the flag changed in place, and the missing ones
    // follow. uploadSources comes from the older lastFolder, while lastFolderId loses to the
    // stored "kept".
    EXPECT_EQ(read_file(data_file(CONFIG_FILE)),
              json_file_text(Json::parse(R"({"uploadDestination": "kept",
                  "legacyMigrated": true, "uploadSources": ["/u"], "downloadSources": [],
                  "downloadDestination": ""})")));
}

TEST_F(LegacyImportTest, RememberedPlaces) {
    struct Case {
        const char* name;
        const char* upload_config;    // null: absent
        const char* download_config;  // null: absent
        const char* expected;         // the four keys
    };
    // lastFolder has a different role in each file: in the upload config it becomes the single
    // source, in the download config the destination. A non-empty source becomes a list of one,
    // and an empty or null one becomes an empty list rather than a list holding an empty text.
    const Case cases[] = {
        {"all present", R"({"lastFolder": "/up", "lastFolderId": "F1"})",
         R"({"lastUrl": "https://drive/x", "lastFolder": "/down"})",
         R"({"uploadSources": ["/up"], "uploadDestination": "F1",
             "downloadSources": ["https://drive/x"], "downloadDestination": "/down"})"},
        {"empty texts give empty lists", R"({"lastFolder": "", "lastFolderId": ""})",
         R"({"lastUrl": "", "lastFolder": ""})",
         R"({"uploadSources": [], "uploadDestination": "", "downloadSources": [],
             "downloadDestination": ""})"},
        {"null sources give empty lists", R"({"lastFolder": null})", R"({"lastUrl": null})",
         R"({"uploadSources": [], "uploadDestination": "", "downloadSources": [],
             "downloadDestination": ""})"},
        {"unreadable and wrong kind files count as empty", R"({"lastFolder": )", R"(["x"])",
         R"({"uploadSources": [], "uploadDestination": "", "downloadSources": [],
             "downloadDestination": ""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the config file also removes the flag set by the previous case, without which
        // the import would be skipped.
        fs::remove(data_file(CONFIG_FILE));
        // Clears what the previous case wrote, so a file that this case leaves out is really
        // absent.
        fs::remove_all(platform_paths::get_legacy_config_dir("Tallowin"));
        fs::remove_all(platform_paths::get_legacy_config_dir("Brennick"));
        if (c.upload_config) write_tallowin("upload_config.json", c.upload_config);
        if (c.download_config) write_brennick("download_config.json", c.download_config);

        migrate_legacy_data();

        Json expected = Json::parse(c.expected);
        // Added after the four places, because the text comparison expects the flag at the end.
        expected["legacyMigrated"] = true;
        EXPECT_EQ(read_file(data_file(CONFIG_FILE)), json_file_text(expected));
    }
}

TEST_F(LegacyImportTest, HistoryMergedNewestFirstStable) {
    // The last three items are not objects and must be dropped, which leaves three download
    // records here and four upload records below.
    write_brennick("download_history.json", R"([
        {"startTime": "2024-01-02T10:00:00", "folderName": "d-new", "totalSize": 5},
        {"folderName": "d-no-time"},
        {"startTime": "2024-01-01T00:00:00", "folderName": "d-same", "direction": "upload"},
        5, "text", null])");
    write_tallowin("upload_history.json", R"([
        {"startTime": "2024-01-01T00:00:00", "folderName": "u-same"},
        {"startTime": "2024-03-01T00:00:00.500000", "folderName": "u-newest"},
        {"folderName": "u-no-time"},
        {"startTime": 17, "folderName": "u-number-time"}])");

    migrate_legacy_data();

    const Json history = read_json(data_file(HISTORY_FILE));
    // Sorted by start time, newest first. Equal times keep reading order with downloads ahead, so
    // d-same precedes u-same. Records whose time is missing or not text go to the end, also in
    // reading order.
    EXPECT_EQ(names_of(history),
              (std::vector<std::string>{"u-newest", "d-new", "d-same", "u-same", "d-no-time",
                                        "u-no-time", "u-number-time"}));
    for (const auto& record : history) {
        // The name prefix tells which file a record came from. The direction follows that file
        // even against the record itself: d-same says "upload" and must end up as "download".
        const bool from_brennick = record["folderName"].get<std::string>().starts_with("d-");
        EXPECT_EQ(record["direction"], from_brennick ? "download" : "upload") << record.dump();
    }
    // The record's other fields pass through unchanged, with only the direction added.
    EXPECT_EQ(history[1], Json::parse(R"({"startTime": "2024-01-02T10:00:00",
        "folderName": "d-new", "totalSize": 5, "direction": "download"})"));
}

TEST_F(LegacyImportTest, ImportedHistoryKeepsNewestTwoHundred) {
    Json downloads = Json::array(), uploads = Json::array();
    for (int day = 1; day <= 150; ++day) {
        char stamp[32];
        // Treats months as 28 days long so that the dates are valid and rise with the counter: 27
        // gives 01-28, 28 gives 02-01 and 150 gives 06-11.
        std::snprintf(stamp, sizeof stamp, "2024-%02d-%02dT00:00:00", 1 + day / 28, 1 + day % 28);
        // The trailing letter separates the two records of a day. As text "u" sorts above "d", so
        // the upload counts as newer.
        downloads.push_back({{"startTime", std::string(stamp) + "d"}, {"folderName", "d"}});
        uploads.push_back({{"startTime", std::string(stamp) + "u"}, {"folderName", "u"}});
    }
    write_brennick("download_history.json", downloads.dump());
    write_tallowin("upload_history.json", uploads.dump());

    migrate_legacy_data();

    const Json history = read_json(data_file(HISTORY_FILE));
    // Of the 300 merged records the newest 200 are kept, and the cut comes after the merge, not
    // per program.
    ASSERT_EQ(history.size(), static_cast<std::size_t>(HISTORY_LIMIT));
    EXPECT_EQ(history.front()["startTime"], uploads.back()["startTime"]);
    for (std::size_t i = 1; i < history.size(); ++i) {
        // Stamps are compared as text, which matches time order because the fields have fixed
        // widths and run from year to second.
        EXPECT_GE(history[i - 1]["startTime"].get<std::string>(),
                  history[i]["startTime"].get<std::string>());
    }
}

TEST_F(LegacyImportTest, UnreadableOlderFilesAndFailedWritesDoNotStopIt) {
    write_brennick("settings.json", R"({"overwriteFiles": tr)");
    write_tallowin("upload_history.json", R"({"not": "a list"})");
    // A folder at the temporary name makes saving the settings fail, while the other two stores
    // can still be written.
    fs::create_directories(data_file(SETTINGS_FILE).string() + ".tmp");

    EXPECT_NO_THROW(migrate_legacy_data());

    // One warning is for the cut-off settings and one for the history that is an object instead of
    // a list. Older files that do not exist add none.
    EXPECT_EQ(log_.lines(Level::Warning, "Error loading JSON from").size(), 2u);
    EXPECT_EQ(log_.lines(Level::Error, "Error saving to").size(), 1u);
    EXPECT_FALSE(fs::exists(data_file(SETTINGS_FILE)));
    EXPECT_EQ(read_json(data_file(HISTORY_FILE)), Json::array());
    // The flag is set although the settings could not be saved, so the next start does not repeat
    // the import.
    EXPECT_EQ(get_config()["legacyMigrated"], true);
}

}  // namespace
}  // namespace carrowen::core::store_test
