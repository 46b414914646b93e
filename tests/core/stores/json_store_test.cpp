/*
 * Checks the load and save functions for JSON files. Saving has to produce an exact text and
 * replace the target by way of a neighbour named with .tmp; loading has to return the caller's
 * default when the file is absent, unreadable or of the wrong kind. Failures are expected to end
 * up in the log instead of as exceptions, so many tests count log lines next to the file contents.
 */
#include "core/stores/json_store.h"

#include "tests/core/stores/store_test_support.h"

namespace carrowen::core::store_test {
namespace {

using carrowen::testing::read_file;
using carrowen::testing::write_file;

class JsonStoreTest : public StoreTest {};

TEST_F(JsonStoreTest, WritesFourSpaceIndentAsciiEscapesAndKeyOrder) {
    const fs::path path = data_file("store.json");
    Json data = Json::object();
    data["zeta"] = 1;
    // The key and value are UTF-8 bytes. The file must hold ASCII escapes instead, and the
    // four-byte character, lying above U+FFFF, takes two of them as a surrogate pair.
    data["alpha"] = Json::object({{"caf\xc3\xa9", "\xf0\x9f\x98\x80"}});
    data["list"] = Json::array({true, nullptr});
    save_json(path, data);

    // The text ends at the closing brace, without a line break.
    EXPECT_EQ(read_file(path),
              "{\n"
              "    \"zeta\": 1,\n"
              "    \"alpha\": {\n"
              "        \"caf\\u00e9\": \"\\ud83d\\ude00\"\n"
              "    },\n"
              "    \"list\": [\n"
              "        true,\n"
              "        null\n"
              "    ]\n"
              "}");
    const Json back = load_json(path, Json::object());
    EXPECT_EQ(back, data);
    EXPECT_EQ(back.begin().key(), "zeta");  // order as first set, not sorted
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST_F(JsonStoreTest, InvalidUtf8IsReplacedNotRaised) {
    const fs::path path = data_file("store.json");
    save_json(path, Json::object({{"name", "bad\xff"}}));
    // The byte 0xff can't occur in UTF-8. It comes back as the three bytes of U+FFFD, the
    // replacement character, and the rest of the text is kept.
    EXPECT_EQ(load_json(path, nullptr)["name"], "bad\xef\xbf\xbd");
    EXPECT_TRUE(log_.lines(Level::Error).empty());
}

TEST_F(JsonStoreTest, AbsentFileGivesDefaultWithoutWarning) {
    // A default with content shows that the caller's own value comes back, not just an empty one.
    EXPECT_EQ(load_json(data_file("none.json"), Json::array({1})), Json::array({1}));
    EXPECT_TRUE(log_.lines(Level::Warning).empty());
}

TEST_F(JsonStoreTest, UnreadableOrWrongKindGivesDefaultWithWarning) {
    struct Case {
        const char* name;
        const char* text;  // null: a folder stands where the file should be
        Json fallback;
    };
    // The default also decides which kind is accepted: [1, 2] is valid JSON but is refused when
    // the default is an object, and an object is refused when the default is a list.
    const Case cases[] = {
        {"truncated", "{\"a\": [1, 2", Json::object()},
        {"empty", "", Json::object()},
        {"not json", "hello", Json::array()},
        {"list for object", "[1, 2]", Json::object()},
        {"text for object", "\"text\"", Json::object()},
        {"object for list", "{\"a\": 1}", Json::array()},
        {"null for list", "null", Json::array()},
        {"a folder", nullptr, Json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = data_file("bad.json");
        // remove_all copes with a file, a folder or nothing at this path.
        fs::remove_all(path);
        if (c.text)
            write_file(path, c.text);
        else
            fs::create_directory(path);
        // The log gathers lines over the whole test, so the check is on the increase within this
        // case.
        const auto before = log_.lines(Level::Warning).size();

        EXPECT_EQ(load_json(path, c.fallback), c.fallback);

        const auto warnings = log_.lines(Level::Warning);
        ASSERT_EQ(warnings.size(), before + 1);
        EXPECT_TRUE(warnings.back().starts_with("Error loading JSON from " + path.string() + ": "))
            << warnings.back();
        // Something must follow the prefix, so that the warning gives a reason.
        EXPECT_GT(warnings.back().size(),
                  ("Error loading JSON from " + path.string() + ": ").size());
    }
}

TEST_F(JsonStoreTest, AnyKindIsAcceptedWithNullDefault) {
    const fs::path path = data_file("any.json");
    write_file(path, "[1, \"two\"]");
    // A null default sets no expected kind, so a list is accepted here.
    EXPECT_EQ(load_json(path, nullptr), Json::array({1, "two"}));
}

TEST_F(JsonStoreTest, FailedWriteKeepsPreviousFileAndLogsError) {
    struct Case {
        const char* name;
        void (*block)(const fs::path& target);
    };
    // The two cases break different steps: a folder at the temporary name prevents writing the new
    // text, and a folder at the target prevents the final replace. The inner folder keeps them
    // from being empty, as an empty one could simply be removed.
    const Case cases[] = {
        {"temp name is a folder",
         [](const fs::path& target) { fs::create_directories(target.string() + ".tmp/inner"); }},
        {"target replaced by a non-empty folder",
         [](const fs::path& target) {
             // The saved file has to go first, because a folder can't be created under a name that
             // a file holds.
             fs::remove(target);
             fs::create_directories(target / "inner");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = data_file("settings-like.json");
        // The previous case leaves folders at these names, which would make the save two lines
        // down fail as well.
        fs::remove_all(path);
        fs::remove_all(path.string() + ".tmp");
        save_json(path, Json::object({{"kept", true}}));
        const std::string previous = read_file(path);
        c.block(path);
        const auto before = log_.lines(Level::Error).size();

        EXPECT_NO_THROW(save_json(path, Json::object({{"kept", false}})));

        const auto errors = log_.lines(Level::Error);
        ASSERT_EQ(errors.size(), before + 1);
        EXPECT_TRUE(errors.back().starts_with("Error saving to " + path.string() + ": "))
            << errors.back();
        // In the second case the target is now a folder, so there is no earlier text to compare
        // and its content is checked instead.
        if (fs::is_directory(path)) {
            EXPECT_TRUE(fs::exists(path / "inner"));  // left alone
        } else {
            EXPECT_EQ(read_file(path), previous);
        }
    }
}

TEST_F(JsonStoreTest, MissingFolderIsLoggedNotRaised) {
    // Saving does not create the parent folder: the write fails and is logged.
    const fs::path path = data_file("no-such-folder") / "x.json";
    EXPECT_NO_THROW(save_json(path, Json::array()));
    EXPECT_EQ(log_.lines(Level::Error, "Error saving to " + path.string() + ": ").size(), 1u);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(JsonStoreTest, LeftoverTempFileIsOverwritten) {
    const fs::path path = data_file("store.json");
    // The leftover is longer than the new text, so writing over it without cutting it short would
    // leave a tail that breaks parsing.
    write_file(path.string() + ".tmp", "{\"half\": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,");
    save_json(path, Json::object({{"whole", 1}}));
    EXPECT_EQ(load_json(path, Json::object()), Json::object({{"whole", 1}}));
    EXPECT_TRUE(log_.lines(Level::Error).empty());
}

}  // namespace
}  // namespace carrowen::core::store_test
