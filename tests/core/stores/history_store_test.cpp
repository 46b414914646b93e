/*
 * Tests the transfer history, a JSON list in the data folder with the newest record first. Most
 * tests add entries with add_history and read them back through get_history or straight from the
 * file, which checks both the public result and the stored form. The tables for damaged files,
 * statistics and clearing write the file by hand before each case, so no case depends on the one
 * before. Checks by index rely on the newest-first order.
 */
#include "core/stores/history_store.h"

#include <cstdio>
#include <ctime>

#include "core/stores/store_paths.h"
#include "core/transfer/transfer_text.h"
#include "tests/core/stores/store_test_support.h"

namespace carrowen::core::store_test {
namespace {

using carrowen::testing::write_file;

class HistoryStoreTest : public StoreTest {
  protected:
    // Worked out at each call, so it follows the data folder in force at that moment.
    static fs::path history_path() { return data_file(HISTORY_FILE); }
};

// Gives the keys in the order the object yields them, which lets a test pin the order of the
// fields as well as their names.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Fields not set here keep the defaults of HistoryEntry. The "Report" entry below relies on that
// for its zero counts and its null path and ids.
HistoryEntry job(std::string direction, std::string name, std::string status = "completed",
                 double speed = 0) {
    HistoryEntry entry;
    entry.direction = std::move(direction);
    entry.name = std::move(name);
    entry.status = std::move(status);
    entry.avg_speed = speed;
    return entry;
}

TEST_F(HistoryStoreTest, RecordFieldsInOrderAndLogLine) {
    HistoryEntry entry = job("upload", "Photos 2024", "completed", 1500.5);
    entry.size = 2048;
    entry.files_count = 3;
    entry.local_path = "/home/u/Photos 2024";
    entry.skipped = 1;
    entry.failed = 2;
    entry.verified = 3;
    entry.report_id = "20260301-U-140509-7c0e";
    add_history(entry);
    add_history(job("download", "Report"));

    const Json history = read_json(history_path());
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["folderName"], "Report");
    // Text that was never set is stored as null; the key is neither left out nor given an empty
    // string.
    EXPECT_EQ(history[0]["localPath"], nullptr);
    EXPECT_EQ(history[0]["driveId"], nullptr);
    EXPECT_EQ(history[0]["reportId"], nullptr);
    EXPECT_EQ(history[0]["avgSpeed"], 0);
    const Json& record = history[1];
    EXPECT_EQ(keys_of(record),
              (std::vector<std::string>{
                  "direction", "folderName", "startTime", "totalSize", "filesCount", "skippedCount",
                  "failedCount", "verifiedCount", "status", "avgSpeed", "localPath", "driveId", "reportId"}));
    Json expected = Json::parse(R"({"direction": "upload", "folderName": "Photos 2024",
        "totalSize": 2048, "filesCount": 3, "skippedCount": 1, "failedCount": 2,
        "verifiedCount": 3, "status": "completed", "avgSpeed": 1500.5,
        "localPath": "/home/u/Photos 2024", "driveId": null, "reportId": "20260301-U-140509-7c0e"})");
    // The start time depends on the clock, so it is taken out before the whole record is compared.
    // This needs a copy, because record refers into history.
    Json without_time = record;
    without_time.erase("startTime");
    EXPECT_EQ(without_time, expected);
    // The JSON library compares numbers by value, so 2048.0 would have passed the comparison
    // above; the kind needs its own check.
    EXPECT_TRUE(record["totalSize"].is_number_integer());

    const auto lines = log_.lines(Level::Info, "History: ");
    ASSERT_EQ(lines.size(), 2u);
    // The log runs in the order of the calls, so the upload comes first here although it is second
    // in the file.
    EXPECT_EQ(lines[0], "History: upload 'Photos 2024' completed - 3 file(s), " +
                            format_bytes(2048) + ", 1 skipped, 2 failed, avg " +
                            format_speed_mbps(1500.5));
    EXPECT_EQ(lines[1], "History: download 'Report' completed - 0 file(s), " + format_bytes(0) +
                            ", 0 skipped, 0 failed, avg " + format_speed_mbps(0));
}

TEST_F(HistoryStoreTest, StartTimeIsLocalIsoTime) {
    add_history(job("upload", "x"));
    const std::string stamp = get_history()[0]["startTime"].get<std::string>();
    // "YYYY-MM-DDTHH:MM:SS" optionally followed by ".ffffff".
    ASSERT_TRUE(stamp.size() == 19 || stamp.size() == 26) << stamp;
    std::tm parsed{};
    // A negative value lets mktime find out whether summer time applies; 0 would put the result an
    // hour off in summer.
    parsed.tm_isdst = -1;
    // Reading ends with the seconds, so a fraction may follow unread and six fields are converted
    // for either length.
    ASSERT_EQ(std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &parsed.tm_year, &parsed.tm_mon,
                          &parsed.tm_mday, &parsed.tm_hour, &parsed.tm_min, &parsed.tm_sec),
              6);
    // std::tm counts years from 1900 and months from 0, so 2026-03 becomes 126 and 2.
    parsed.tm_year -= 1900;
    parsed.tm_mon -= 1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&parsed));
    // The minute leaves room for a slow run, while a stamp in UTC would be off by far more in most
    // time zones.
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - when), std::chrono::minutes(1));
}

TEST_F(HistoryStoreTest, IsoLocalTimeFraction) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 1;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    // The base is a whole second, so each case's micros are the entire fraction.
    const auto base = std::chrono::system_clock::from_time_t(std::mktime(&local));
    struct Case {
        long long micros;
        const char* expected;
    };
    // A zero fraction is dropped, and any other is padded to six digits: 12345 gives .012345. A
    // full million carries into the seconds, from 09 to 10.
    const Case cases[] = {
        {0, "2026-03-01T14:05:09"},
        {1, "2026-03-01T14:05:09.000001"},
        {12345, "2026-03-01T14:05:09.012345"},
        {999999, "2026-03-01T14:05:09.999999"},
        {1000000, "2026-03-01T14:05:10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iso_local_time(base + std::chrono::microseconds(c.micros)), c.expected);
    }
}

TEST_F(HistoryStoreTest, KeepsNewestTwoHundred) {
    // One more than the limit: 201 entries are added, so "job 1" falls off the end and "job 2"
    // becomes the oldest.
    for (int i = 1; i <= HISTORY_LIMIT + 1; ++i)
        add_history(job("upload", "job " + std::to_string(i)));
    const Json history = get_history();
    ASSERT_EQ(history.size(), static_cast<std::size_t>(HISTORY_LIMIT));
    EXPECT_EQ(history.front()["folderName"], "job 201");
    EXPECT_EQ(history.back()["folderName"], "job 2");
}

TEST_F(HistoryStoreTest, BadFileStartsNewListAndOddEntriesSurvive) {
    struct Case {
        const char* name;
        const char* before;
        std::size_t expected_size;
    };
    // Text that does not parse and a value that is not a list are both replaced, leaving just the
    // new entry. In a proper list the four odd elements stay, and with the new one make five.
    const Case cases[] = {
        {"truncated", R"([{"direction": "upload", )", 1},
        {"object instead of list", R"({"direction": "upload"})", 1},
        {"entries of other kinds kept as they are", R"([5, "x", null, {"direction": 3}])", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(history_path(), c.before);
        add_history(job("download", "new"));
        const Json history = get_history();
        ASSERT_EQ(history.size(), c.expected_size);
        EXPECT_EQ(history[0]["folderName"], "new");
        // The statistics read the same list, so they have to pass over numbers, text, null and a
        // numeric direction without throwing.
        EXPECT_NO_THROW(get_stats());
    }
}

TEST_F(HistoryStoreTest, Stats) {
    struct Case {
        const char* name;
        const char* history;
        const char* expected;
    };
    // The count takes in every record of a direction, the average only completed ones with a speed
    // above zero: (100.5 + 300.5) / 2 = 200.5 over a count of 5. In the last case "12" and true
    // add nothing, 3.5 is summed, and the status 1 keeps the speed 50 out. The record whose
    // direction is a list belongs to neither side, so its 100 is not added.
    const Case cases[] = {
        {"empty", "[]",
         R"({"upload": {"count": 0, "totalSize": 0, "filesCount": 0, "avgSpeed": 0},
             "download": {"count": 0, "totalSize": 0, "filesCount": 0, "avgSpeed": 0}})"},
        {"only completed speeds count",
         R"([{"direction": "upload", "status": "completed", "avgSpeed": 1000, "totalSize": 5},
             {"direction": "upload", "status": "failed", "avgSpeed": 10, "totalSize": 7,
              "filesCount": 2}])",
         R"({"upload": {"count": 2, "totalSize": 12, "filesCount": 2, "avgSpeed": 1000},
             "download": {"count": 0, "totalSize": 0, "filesCount": 0, "avgSpeed": 0}})"},
        {"plain average, zero and missing speeds left out",
         R"([{"direction": "download", "status": "completed", "avgSpeed": 100.5},
             {"direction": "download", "status": "completed", "avgSpeed": 0},
             {"direction": "download", "status": "completed"},
             {"direction": "download", "status": "completed", "avgSpeed": 300.5},
             {"direction": "download", "status": "cancelled", "avgSpeed": 9999}])",
         R"({"upload": {"count": 0, "totalSize": 0, "filesCount": 0, "avgSpeed": 0},
             "download": {"count": 5, "totalSize": 0, "filesCount": 0, "avgSpeed": 200.5}})"},
        {"wrong kinds count as absent",
         R"([{"direction": "upload", "status": "completed", "avgSpeed": "fast",
              "totalSize": "12", "filesCount": null},
             {"direction": "upload", "status": 1, "avgSpeed": 50, "totalSize": 3.5,
              "filesCount": true},
             {"direction": ["upload"], "totalSize": 100},
             7, "upload", null])",
         R"({"upload": {"count": 2, "totalSize": 3.5, "filesCount": 0, "avgSpeed": 0},
             "download": {"count": 0, "totalSize": 0, "filesCount": 0, "avgSpeed": 0}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(history_path(), c.history);
        const Json stats = get_stats();
        EXPECT_EQ(stats, Json::parse(c.expected)) << stats.dump();
        EXPECT_EQ(keys_of(stats), (std::vector<std::string>{"upload", "download"}));
        EXPECT_EQ(keys_of(stats["upload"]),
                  (std::vector<std::string>{"count", "totalSize", "filesCount", "avgSpeed"}));
    }
}

TEST_F(HistoryStoreTest, ClearHistory) {
    const char* stored = R"([{"direction": "upload", "folderName": "u1"},
                             {"direction": "download", "folderName": "d1"},
                             "odd",
                             {"direction": "upload", "folderName": "u2"},
                             {"folderName": "no direction"}])";
    struct Case {
        const char* name;
        Json direction;
        std::vector<std::string> kept;
    };
    // Only "upload" and "download" filter; any other value empties the list. When filtering, a
    // record without a direction stays, but the bare text "odd" goes.
    const Case cases[] = {
        {"upload keeps the rest", "upload", {"d1", "no direction"}},
        {"download keeps the rest", "download", {"u1", "u2", "no direction"}},
        {"null keeps none", nullptr, {}},
        {"other text keeps none", "both", {}},
        {"other kind keeps none", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(history_path(), stored);
        clear_history(c.direction);
        std::vector<std::string> kept;
        // Read from the file, not through get_history, to see that the shortened list was really
        // stored.
        const Json history = read_json(history_path());
        ASSERT_TRUE(history.is_array());
        // value() throws on anything but an object, so an "odd" element left in the list would
        // fail the test here.
        for (const auto& record : history) kept.push_back(record.value("folderName", ""));
        EXPECT_EQ(kept, c.kept);
    }
    // Clearing without a file must still write one, holding an empty list. The call without an
    // argument acts like the null case.
    fs::remove(history_path());
    clear_history();
    EXPECT_EQ(read_json(history_path()), Json::array());
}

}  // namespace
}  // namespace carrowen::core::store_test
