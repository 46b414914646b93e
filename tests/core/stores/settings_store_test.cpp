/*
 * Pins down how saved settings are merged with the defaults on reading, and what a save writes,
 * returns and logs. Most tests put a hand-written file at settings_path(), call get_settings or
 * save_settings, and compare the result with the file or with DEFAULT_SETTINGS(). Key order is
 * checked as well as values, since saved keys must not disturb the order of the defaults. The
 * cases of the logging test build on one another and must run in the order listed, while the merge
 * cases each start from a file of their own.
 */
#include "core/stores/settings_store.h"

#include "core/stores/store_errors.h"
#include "core/stores/store_paths.h"
#include "tests/core/stores/store_test_support.h"

namespace carrowen::core::store_test {
namespace {

using carrowen::testing::write_file;

// StoreTest gives each test its own HOME, so no settings file exists until the test or a save
// writes one.
class SettingsStoreTest : public StoreTest {
  protected:
    // Built anew on each call, because the data folder changes with the HOME of the running test.
    static fs::path settings_path() { return data_file(SETTINGS_FILE); }
};

// Lists keys in the order items() walks them. The expected lists rely on Json keeping insertion
// order: with sorted keys, "autoDelete" would come first in the upload section.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST_F(SettingsStoreTest, DefaultsWithoutFile) {
    const Json upload = get_settings("upload");
    EXPECT_EQ(keys_of(upload),
              (std::vector<std::string>{"includeSubfolders", "createFolderOnDrive",
                                        "skipSystemFiles", "skipDuplicateFiles", "autoDelete",
                                        "concurrentUploads", "maxConcurrentUploads",
                                        "chunkingEnabled", "autoUpload", "autoUploadCountdown", "limitMbps"}));
    EXPECT_EQ(upload["maxConcurrentUploads"], 4);
    EXPECT_EQ(upload["autoUploadCountdown"], 60);

    const Json all = get_settings();
    EXPECT_EQ(keys_of(all), (std::vector<std::string>{"download", "upload", "general"}));
    // The eight download defaults are spelled out in the first case of MergeRules, where the
    // unknown "extra" makes a ninth key.
    EXPECT_EQ(all["download"].size(), 8u);
    EXPECT_EQ(all["download"]["maxConcurrentDownloads"], 3);
    EXPECT_EQ(all["general"], Json::parse(R"({"verifyFiles": true, "autoClose": false,
                                             "autoCloseDelay": 5, "theme": "system",
             "keepAwake": true, "notifications": true, "networkPatienceMinutes": 0,
             "limitSchedule": "always", "limitFromHour": 8, "limitUntilHour": 18})"));
    EXPECT_EQ(all, DEFAULT_SETTINGS());
    EXPECT_FALSE(fs::exists(settings_path()));  // reading writes nothing
}

// A default key keeps its place and takes the saved value, whatever its kind; keys without a
// default follow in saved order. A section or a whole file that is not an object counts as nothing
// saved, so the plain defaults come back instead of an error.
TEST_F(SettingsStoreTest, MergeRules) {
    struct Case {
        const char* name;
        const char* saved;
        const char* section;
        const char* expected_keys;  // the merged section's keys in order, with values
    };
    // In the first case "extra" is saved ahead of "overwriteFiles", yet comes out last:
    // "overwriteFiles" already has the second place among the defaults and only its value changes
    // from false to true.
    const Case cases[] = {
        {"saved keys laid over, unknown key after defaults",
         R"({"download": {"extra": 1, "overwriteFiles": true}})", "download",
         R"({"keepFolderStructure": true, "overwriteFiles": true, "includeSubfolders": true,
             "createOriginalFolder": true, "exportWorkspaceFiles": true,
             "concurrentDownloads": false, "maxConcurrentDownloads": 3, "limitMbps": 0, "extra": 1})"},
        {"null section", R"({"general": null})", "general",
         R"({"verifyFiles": true, "autoClose": false, "autoCloseDelay": 5, "theme": "system",
             "keepAwake": true, "notifications": true, "networkPatienceMinutes": 0,
             "limitSchedule": "always", "limitFromHour": 8, "limitUntilHour": 18})"},
        {"empty section", R"({"general": {}})", "general",
         R"({"verifyFiles": true, "autoClose": false, "autoCloseDelay": 5, "theme": "system",
             "keepAwake": true, "notifications": true, "networkPatienceMinutes": 0,
             "limitSchedule": "always", "limitFromHour": 8, "limitUntilHour": 18})"},
        {"section of the wrong kind", R"({"general": [1, 2], "upload": "x"})", "general",
         R"({"verifyFiles": true, "autoClose": false, "autoCloseDelay": 5, "theme": "system",
             "keepAwake": true, "notifications": true, "networkPatienceMinutes": 0,
             "limitSchedule": "always", "limitFromHour": 8, "limitUntilHour": 18})"},
        {"values of any kind kept as saved", R"({"general": {"theme": 7, "autoClose": null}})",
         "general", R"({"verifyFiles": true, "autoClose": null, "autoCloseDelay": 5, "theme": 7,
                          "keepAwake": true, "notifications": true, "networkPatienceMinutes": 0,
             "limitSchedule": "always", "limitFromHour": 8, "limitUntilHour": 18})"},
        {"saved order of unknown keys kept", R"({"general": {"z": 1, "a": 2, "theme": "dark"}})",
         "general",
         R"({"verifyFiles": true, "autoClose": false, "autoCloseDelay": 5, "theme": "dark",
             "keepAwake": true, "notifications": true, "networkPatienceMinutes": 0,
             "limitSchedule": "always", "limitFromHour": 8, "limitUntilHour": 18, "z": 1, "a": 2})"},
        {"whole file of the wrong kind", R"([{"general": {"theme": "dark"}}])", "general",
         R"({"verifyFiles": true, "autoClose": false, "autoCloseDelay": 5, "theme": "system",
             "keepAwake": true, "notifications": true, "networkPatienceMinutes": 0,
             "limitSchedule": "always", "limitFromHour": 8, "limitUntilHour": 18})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is replaced between reads within one test, so get_settings has to pick up the
        // new content and not an earlier result.
        write_file(settings_path(), c.saved);
        const Json expected = Json::parse(c.expected_keys);
        const Json section = get_settings(c.section);
        EXPECT_EQ(section, expected);
        // Compares the order by itself, so the check does not depend on whether Json's equality
        // takes key order into account.
        EXPECT_EQ(keys_of(section), keys_of(expected));
        // Asking for one section and picking it out of the whole settings must give the same
        // merge.
        EXPECT_EQ(get_settings()[c.section], section);
    }
}

TEST_F(SettingsStoreTest, OtherSavedSectionsAreDropped) {
    write_file(settings_path(), R"({"legacy": {"a": 1}, "upload": {"autoDelete": true}})");
    const Json all = get_settings();
    EXPECT_EQ(keys_of(all), (std::vector<std::string>{"download", "upload", "general"}));
    EXPECT_EQ(all["upload"]["autoDelete"], true);
    // The name is refused even though the file holds a "legacy" section: the known sections
    // decide, not the file.
    EXPECT_THROW(get_settings("legacy"), StoreArgumentError);
}

TEST_F(SettingsStoreTest, SaveLogsChangesAndWritesEverything) {
    struct Case {
        const char* name;
        const char* given;
        std::vector<std::string> expected_lines;
    };
    // Each case starts from what the earlier ones saved. The third logs no theme because the first
    // already made it "dark", and no keepFolderStructure because true is its default; only
    // overwriteFiles, autoCloseDelay and autoClose differ. Download is logged before general
    // although it is given after it.
    const Case cases[] = {
        {"one change",
         R"({"general": {"theme": "dark"}})",
         {R"(Settings changed (general): theme="dark")"}},
        {"same value again", R"({"general": {"theme": "dark"}})", {}},
        {"only the changed keys, in the given order, sections in fixed order",
         R"({"general": {"autoCloseDelay": 10, "theme": "dark", "autoClose": true},
             "download": {"overwriteFiles": true, "keepFolderStructure": true}})",
         {R"(Settings changed (download): overwriteFiles=true)",
          R"(Settings changed (general): autoCloseDelay=10, autoClose=true)"}},
        {"new key without a default",
         R"({"upload": {"custom": [1, "a"]}})",
         {R"(Settings changed (upload): custom=[1,"a"])"}},
        {"unknown sections and non-object sections ignored",
         R"({"other": {"theme": "light"}, "upload": 5, "general": null})",
         {}},
    };
    // Lives outside the loop to gather the saves of all cases, just as the file does.
    Json expected_file = DEFAULT_SETTINGS();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture keeps the lines of earlier cases, so their number is noted here and skipped
        // in the comparison below.
        const auto before = log_.lines(Level::Info, "Settings changed").size();
        const Json given = Json::parse(c.given);
        for (const char* section : {"download", "upload", "general"}) {
            // The presence test has to come first: given is const, and looking up a missing key
            // with [] on a const Json is not allowed. In the last case nothing gets through:
            // "other" is not a known section, 5 and null are not objects.
            if (given.contains(section) && given[section].is_object()) {
                for (const auto& [key, value] : given[section].items()) {
                    // A key without a default, such as "custom", is appended to its section; an
                    // existing key keeps its place.
                    expected_file[section][key] = value;
                }
            }
        }
        // The same data in another spelling, to see that the save writes even without change.
        if (fs::exists(settings_path())) {
            // Skipped in the first case, where no file exists yet and the save has to create it.
            write_file(settings_path(), read_json(settings_path()).dump());
        }

        const Json result = save_settings(given);

        const auto lines = log_.lines(Level::Info, "Settings changed");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                           lines.end()),
                  c.expected_lines);
        EXPECT_EQ(result, expected_file);
        // Compared as text, not as parsed JSON, so layout and key order count too.
        EXPECT_EQ(carrowen::testing::read_file(settings_path()), json_file_text(expected_file));
    }
}

// The four inputs are all valid JSON, so parsing succeeds and the error has to come from
// save_settings.
TEST_F(SettingsStoreTest, SaveRejectsNonObjects) {
    write_file(settings_path(), R"({"general": {"theme": "light"}})");
    for (const char* given : {"[]", "null", "\"dark\"", "3"}) {
        SCOPED_TRACE(given);
        EXPECT_THROW(save_settings(Json::parse(given)), StoreArgumentError);
    }
    // The file still holds the theme alone. A save would have filled in all the defaults, so this
    // also shows that nothing was written.
    EXPECT_EQ(read_json(settings_path()), Json::parse(R"({"general": {"theme": "light"}})"));
}

// A section saved as a string is replaced by its defaults before the new theme is laid over it,
// while the good "upload" section keeps its saved autoDelete. The file then holds the complete
// settings, not just the given part.
TEST_F(SettingsStoreTest, SaveRepairsWrongKindSection) {
    write_file(settings_path(), R"({"general": "broken", "upload": {"autoDelete": true}})");
    const Json result = save_settings(Json::parse(R"({"general": {"theme": "dark"}})"));
    Json expected = DEFAULT_SETTINGS();
    expected["general"]["theme"] = "dark";
    expected["upload"]["autoDelete"] = true;
    EXPECT_EQ(result, expected);
    EXPECT_EQ(read_json(settings_path()), expected);
}

}  // namespace
}  // namespace carrowen::core::store_test
