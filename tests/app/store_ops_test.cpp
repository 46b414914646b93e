// The seven store operations as the page calls them; the stores' own rules are tested
// with the stores.
#include <gtest/gtest.h>

#include "app/bridge/operations.h"
#include "core/stores/history_store.h"
#include "core/stores/json_store.h"
#include "tests/app/app_test_support.h"

namespace carrowen::app::test {
namespace {

// Runs the store operations by name through call_operation, the way the page reaches them, and
// checks both the answers and what is left in the stores afterwards. The call helper passes
// arguments as one JSON array, empty by default, while add writes a finished transfer straight
// into the history store because those tests need entries to read and clear. Failures are checked
// twice: as an exception for the caller and as an error line under "api" in the captured log.
class StoreOpsTest : public ShellTest {
protected:
    static Json call(std::string_view name, Json args = Json::array()) {
        return call_operation(name, args);
    }
    static void add(const char* direction, double speed) {
        core::HistoryEntry entry;
        entry.direction = direction;
        entry.name = "n";
        entry.size = 10;
        entry.files_count = 1;
        entry.status = "completed";
        entry.avg_speed = speed;
        core::add_history(entry);
    }
};

TEST_F(StoreOpsTest, ConfigRoundTrip) {
    EXPECT_EQ(call("get_config"), Json::object());
    EXPECT_EQ(call("save_config", Json::array({Json{{"pageKey", Json::array({1})}}})), true);
    EXPECT_EQ(call("get_config")["pageKey"], Json::array({1}));
}

TEST_F(StoreOpsTest, SaveConfigWithAWrongKindFailsTheCall) {
    EXPECT_THROW(call("save_config", Json::array({"text"})), std::exception);
    const auto errors = log_.messages("api", Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    // The log describes an argument by kind and length instead of quoting it: one argument gives
    // args[1], and the four characters of "text" give text[4].
    EXPECT_TRUE(errors[0].starts_with("save_config(args[1] of text[4]) raised after ")) << errors[0];
}

TEST_F(StoreOpsTest, SettingsRoundTrip) {
    const Json defaults = call("get_settings");
    ASSERT_TRUE(defaults.is_object());
    EXPECT_EQ(defaults["general"]["theme"], "system");
    const Json saved = call("save_settings", Json::array({Json{{"general", {{"theme", "dark"}}}}}));
    EXPECT_EQ(saved["general"]["theme"], "dark");
    // The answer of save_settings is the complete settings after the merge, so the page can use it
    // without reading them again.
    EXPECT_EQ(call("get_settings"), saved);
    EXPECT_THROW(call("save_settings", Json::array({Json::array()})), std::exception);
}

// A write the disk refused must fail the page's call, never answer as if it was kept.
TEST_F(StoreOpsTest, WritesThatDoNotReachTheDiskFailTheCall) {
    // This save has to succeed before the disk "fills", so that there is an older value which the
    // failed writes could damage.
    call("save_config", Json::array({Json{{"kept", 1}}}));
    const Json before = call("get_settings");
    {
        core::ScopedReplaceFile full_disk([](const std::filesystem::path&, const std::filesystem::path&,
                                             core::WriteMode) { return std::make_error_code(std::errc::no_space_on_device); });
        EXPECT_THROW(call("save_config", Json::array({Json{{"kept", 2}}})), std::exception);
        EXPECT_THROW(call("save_settings", Json::array({Json{{"general", {{"theme", "dark"}}}}})), std::exception);
    }
    // Read after the scope has ended. The old value 1 shows that the refused save of 2 was not
    // kept in memory either.
    EXPECT_EQ(call("get_config")["kept"], 1);
    EXPECT_EQ(call("get_settings"), before);
    EXPECT_EQ(log_.messages("api", Level::Error).size(), 2u);
}

TEST_F(StoreOpsTest, HistoryClearAndStats) {
    add("upload", 1000);
    add("download", 50);
    EXPECT_EQ(call("get_history").size(), 2u);
    EXPECT_EQ(call("get_stats")["upload"]["avgSpeed"], 1000.0);

    // With a direction given, only entries of that direction go, so the download added above is
    // the one left.
    EXPECT_EQ(call("clear_history", Json::array({"upload"})), true);
    const Json left = call("get_history");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["direction"], "download");

    EXPECT_EQ(call("clear_history"), true);  // the default clears everything
    EXPECT_EQ(call("get_history"), Json::array());
}

}  // namespace
}  // namespace carrowen::app::test
