/*
 * Runs the config store against a real file in the test's data folder. Tests seed that file as
 * compact text, call update_config or modify_config, then compare the returned value, the raw text
 * on disk and a fresh get_config. Since the store writes indented text, the raw comparison catches
 * both a wrong key order and a write that did or did not happen.
 */
#include "core/stores/config_store.h"

#include "core/stores/store_errors.h"
#include "core/stores/store_paths.h"
#include "tests/core/stores/store_test_support.h"

namespace carrowen::core::store_test {
namespace {

using carrowen::testing::read_file;
using carrowen::testing::write_file;

class ConfigStoreTest : public StoreTest {
  protected:
    static fs::path config_path() { return data_file(CONFIG_FILE); }
};

TEST_F(ConfigStoreTest, UpdateReplacesTopLevelValuesWhole) {
    struct Case {
        const char* name;
        const char* before;  // null: no file
        const char* values;
        const char* after;
    };
    // An update works by top-level key: {"page": {"c": 3}} replaces the stored page object, so its
    // a and b are gone, while keys absent from the update stay in place.
    const Case cases[] = {
        {"first value without a file", nullptr, R"({"lastLocalUploadDir": "/a"})",
         R"({"lastLocalUploadDir": "/a"})"},
        {"list replaced whole, order of first setting kept",
         R"({"uploadSources": ["/a", "/b"], "legacyMigrated": true})",
         R"({"uploadSources": ["/c"]})", R"({"uploadSources": ["/c"], "legacyMigrated": true})"},
        {"objects are not merged deeper", R"({"page": {"a": 1, "b": 2}})", R"({"page": {"c": 3}})",
         R"({"page": {"c": 3}})"},
        {"null value stored as null", R"({"x": 1})", R"({"x": null, "y": false})",
         R"({"x": null, "y": false})"},
        {"null changes nothing", R"({"x": 1})", "null", R"({"x": 1})"},
        {"empty object changes nothing", R"({"x": 1})", "{}", R"({"x": 1})"},
        {"unreadable file starts over", R"({"x": )", R"({"y": 2})", R"({"y": 2})"},
        {"wrong kind file starts over", R"([1, 2])", R"({"y": 2})", R"({"y": 2})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file from the previous case must go, or a case with a null before would start from
        // old content.
        fs::remove(config_path());
        // A compact spelling shows whether the file was written again.
        if (c.before) write_file(config_path(), c.before);
        const Json expected = Json::parse(c.after);

        EXPECT_EQ(update_config(Json::parse(c.values)), expected);

        // The two cases that change no value expect the indented text too, so an update writes the
        // file even then.
        EXPECT_EQ(read_file(config_path()), json_file_text(expected));
        EXPECT_EQ(get_config(), expected);
    }
}

TEST_F(ConfigStoreTest, AbsentOrUnreadableReadsAsEmptyObject) {
    EXPECT_EQ(get_config(), Json::object());
    write_file(config_path(), "\"just text\"");
    EXPECT_EQ(get_config(), Json::object());
    // Two reads give one warning: the absent file is silent, and the file holding a bare string is
    // reported.
    EXPECT_EQ(log_.lines(Level::Warning, "Error loading JSON from").size(), 1u);
}

TEST_F(ConfigStoreTest, NonObjectValuesAreRefused) {
    write_file(config_path(), R"({"x": 1})");
    for (const char* values : {"[1]", "\"a\"", "true"}) {
        SCOPED_TRACE(values);
        EXPECT_THROW(update_config(Json::parse(values)), StoreArgumentError);
    }
    // The compact spelling is still there, so the refusal came before anything was written.
    EXPECT_EQ(read_file(config_path()), R"({"x": 1})");
}

TEST_F(ConfigStoreTest, ModifySeesCurrentValueAndWritesResult) {
    update_config(Json::parse(R"({"recent": [1, 2]})"));
    // The callback edits the stored value in place: 0 goes in front of [1, 2], and the edited
    // object is both written and returned.
    const Json result =
        modify_config([](Json& config) { config["recent"].insert(config["recent"].begin(), 0); });
    EXPECT_EQ(result, Json::parse(R"({"recent": [0, 1, 2]})"));
    EXPECT_EQ(get_config(), result);
}

}  // namespace
}  // namespace carrowen::core::store_test
