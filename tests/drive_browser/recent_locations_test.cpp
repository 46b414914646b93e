// The recently picked Drive locations in the configuration.

#include "drive_browser/recent_locations.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/named_thread.h"
#include "core/stores/config_store.h"
#include "tests/core/stores/store_test_support.h"

namespace carrowen::core::drive_browser {
namespace {

class RecentLocations : public store_test::StoreTest {
protected:
    // Carries mimeType and size on top of the four keys that are stored, so the tests can see that
    // these extras are dropped.
    static Json location(const std::string& id) {
        return Json{{"id", id}, {"name", "Folder " + id}, {"type", "folder"}, {"path", "My Drive \xE2\x80\xBA " + id},
                    {"mimeType", "application/vnd.google-apps.folder"}, {"size", 0}};
    }
    static std::string ids(const Json& list) {
        std::string out;
        for (const auto& entry : list) out += entry["id"].get<std::string>() + " ";
        return out;
    }
};

// A value of the wrong kind under the key reads the same as no value at all, so callers can always
// iterate over the result.
TEST_F(RecentLocations, AbsentOrBrokenListReadsAsEmpty) {
    EXPECT_EQ(get_recent_locations(), Json::array());
    update_config(Json{{RECENT_KEY, "not a list"}});
    EXPECT_EQ(get_recent_locations(), Json::array());
}

TEST_F(RecentLocations, EntriesKeepExactlyFourKeysNewestFirst) {
    add_recent_location(location("a"));
    // This item has neither type nor path; both are stored as null so that each entry has the same
    // four keys.
    const Json list = add_recent_location(Json{{"id", "b"}, {"name", "Shared"}});
    EXPECT_EQ(list.dump(), (Json::array({{{"id", "b"}, {"name", "Shared"}, {"type", nullptr}, {"path", nullptr}},
                                         {{"id", "a"}, {"name", "Folder a"}, {"type", "folder"},
                                          {"path", "My Drive \xE2\x80\xBA a"}}}))
                               .dump());
    // The returned list, a fresh read and the raw configuration value must all agree.
    EXPECT_EQ(get_recent_locations(), list);
    EXPECT_EQ(get_config()[RECENT_KEY], list);
}

// Picks a, b, c give the list c b a; picking a again gives a c b. The new record replaces the old
// one, so a changed name shows up.
TEST_F(RecentLocations, PickingAgainMovesToTheFrontWithoutDuplicate) {
    for (const char* id : {"a", "b", "c"}) add_recent_location(location(id));
    Json renamed = location("a");
    renamed["name"] = "Renamed";
    const Json list = add_recent_location(renamed);
    EXPECT_EQ(ids(list), "a c b ");
    EXPECT_EQ(list[0]["name"], "Renamed");
}

// The list holds at most eight entries, and the ninth pick pushes out location 1, the one picked
// longest ago.
TEST_F(RecentLocations, NinthLocationDropsTheOldest) {
    for (int i = 1; i <= 8; ++i) add_recent_location(location(std::to_string(i)));
    EXPECT_EQ(ids(get_recent_locations()), "8 7 6 5 4 3 2 1 ");
    EXPECT_EQ(ids(add_recent_location(location("9"))), "9 8 7 6 5 4 3 2 ");
    EXPECT_EQ(ids(get_recent_locations()), "9 8 7 6 5 4 3 2 ");
}

TEST_F(RecentLocations, ItemWithoutIdChangesNothing) {
    add_recent_location(location("a"));
    update_config(Json{{"lastTab", "upload"}});
    // Comparing the whole configuration, with an unrelated key in it, catches a write anywhere and
    // not just in the list.
    const Json before = get_config();
    // The id must be a non-empty string; the number 5 is refused, not converted to text. The
    // current list is still returned.
    const Json cases[] = {nullptr, Json::object(), Json{{"id", ""}}, Json{{"id", nullptr}}, Json{{"id", 5}},
                          Json::array({"a"}), Json{{"name", "No id"}}};
    for (const auto& item : cases) {
        EXPECT_EQ(ids(add_recent_location(item)), "a ") << item.dump();
        EXPECT_EQ(get_config(), before) << item.dump();
    }
}

TEST_F(RecentLocations, OtherConfigurationKeysSurvive) {
    update_config(Json{{"lastUploadFolder", "/home/ann"}});
    add_recent_location(location("a"));
    EXPECT_EQ(get_config()["lastUploadFolder"], "/home/ann");
}

// Each pick is one read-modify-write: picks made at the same time never lose each other.
TEST_F(RecentLocations, ConcurrentPicksAreAllKept) {
    std::vector<std::jthread> pickers;
    // Six distinct picks stay below the limit of eight, so an entry can only vanish if one write
    // overwrites another.
    for (int i = 0; i < 6; ++i) {
        pickers.push_back(start_named_thread("picker-" + std::to_string(i), [i](std::stop_token) {
            add_recent_location(location("p" + std::to_string(i)));
        }));
    }
    // Destroying the jthreads joins them, so every pick has finished before the list is read.
    // Their order depends on scheduling, hence the check of the size alone.
    pickers.clear();
    EXPECT_EQ(get_recent_locations().size(), 6u);
}

}  // namespace
}  // namespace carrowen::core::drive_browser
