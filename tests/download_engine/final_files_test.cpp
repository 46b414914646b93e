// What a finished download leaves on the disk besides its bytes: Drive's modification time
// on every final file, and the page told the local name a file got when it differs.

#include <gtest/gtest.h>

#include "base/file_time.h"
#include "base/path_text.h"
#include "download_engine/drive_time.h"
#include "tests/download_engine/engine_harness.h"

namespace carrowen::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::EngineRig;

// Checks the modification times of downloaded files in two steps. A table first feeds time texts
// to parse_drive_time and compares the milliseconds since 1970 or the refusal. An engine run then
// downloads four files with known Drive times and reads the times back from the disk. The same run
// collects the names shown to the page, because duplicate and exported files get local names that
// differ from Drive's.
struct TimeCase {
    const char* text;
    // No value means that the text must be refused.
    std::optional<std::int64_t> unix_millis;
};

TEST(DriveTime, ReadsDriveTimesAndRefusesEverythingElse) {
    // An offset is subtracted to reach UTC: 16:07:09.123+02:00 and 09:37:09.123-04:30 are both
    // 14:07:09.123Z and share one number. Times before 1970 are negative, so one second before the
    // epoch is -1000.
    const std::vector<TimeCase> cases = {
        {"2024-03-05T14:07:09.123Z", 1709647629123},
        {"2024-03-05T14:07:09Z", 1709647629000},
        {"2024-03-05T14:07:09.1234567Z", 1709647629123},  // past milliseconds: cut off
        {"2024-03-05T14:07:09.5Z", 1709647629500},
        {"2024-03-05T16:07:09.123+02:00", 1709647629123},
        {"2024-03-05T09:37:09.123-04:30", 1709647629123},
        {"1969-12-31T23:59:59.000Z", -1000},
        {"2024-02-29T00:00:00Z", 1709164800000},
        {"2023-02-29T00:00:00Z", std::nullopt},  // no such day
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-03-05T24:00:00Z", std::nullopt},
        {"2024-03-05T14:07:09", std::nullopt},  // no zone: not Drive's form
        {"2024-03-05T14:07:09.Z", std::nullopt},
        {"2024-03-05 14:07:09Z", std::nullopt},
        {"2024-03-05T14:07:09Zjunk", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_drive_time(c.text);
        // Stops at a disagreement about whether there is a value, so that the expected one is read
        // below only when it exists.
        ASSERT_EQ(parsed.has_value(), c.unix_millis.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->time_since_epoch().count(), *c.unix_millis) << c.text;
        }
    }
}

// Through the system's own call: std::filesystem on Windows reads whole seconds.
std::int64_t modified_millis(const fs::path& path) {
    const auto written = modified_time(path);
    EXPECT_TRUE(written) << path_text(path);
    // A missing time has already been recorded as a failure; the 0 lets the test go on and equals
    // none of the times expected below.
    return written ? written->time_since_epoch().count() : 0;
}

TEST(DownloadFinalFiles, KeepDriveTimesAndTellThePageTheirLocalNames) {
    EngineRig rig;
    auto& drive = rig.drive;
    const auto top = drive.add_folder("Top");
    const auto first = drive.add_file("x.bin", top, "first copy");
    const auto second = drive.add_file("x.bin", top, "second copy");
    const auto empty = drive.add_file("empty.txt", top, "");
    const auto doc = drive.add_workspace_file("Report", top, "application/vnd.google-apps.document");
    // The four times differ from one another, and two have a fraction of a second, so a swapped or
    // rounded time is noticed.
    drive.set_modified_time(first, "2021-06-01T10:00:00.250Z");
    drive.set_modified_time(second, "2020-01-02T03:04:05.000Z");
    drive.set_modified_time(empty, "2019-05-05T05:05:05.500Z");
    drive.set_modified_time(doc, "2018-08-08T08:08:08.000+02:00");

    rig.run(top);
    ASSERT_TRUE(rig.completion().first) << rig.completion().second;
    const fs::path folder = rig.dest.path() / "Top";
    // Which copy got the suffix is Drive's listing order; each keeps its own time.
    const std::int64_t x = modified_millis(folder / "x.bin");
    const std::int64_t x1 = modified_millis(folder / "x (1).bin");
    EXPECT_EQ(std::set<std::int64_t>({x, x1}), std::set<std::int64_t>({1622541600250, 1577934245000}));
    // Both sides must agree: either x.bin holds the first copy and has its time, or neither is so.
    // This catches times swapped between the two copies, which the set above can't see.
    EXPECT_EQ(carrowen::testing::read_file(folder / "x.bin") == "first copy", x == 1622541600250);
    EXPECT_EQ(modified_millis(folder / "empty.txt"), 1557032705500);
    // 08:08:08 at +02:00 is 06:08:08 UTC.
    EXPECT_EQ(modified_millis(folder / "Report.docx"), 1533708488000);

    // A multiset, so a file announced twice would show as an extra entry.
    std::multiset<std::string> local_shown;
    for (const auto& event : rig.page.named("onTransferProgress")) {
        const Json& data = event.arguments[1];
        if (!data.contains("fileEvents")) continue;
        for (const Json& file : data["fileEvents"]) {
            if (file["status"] != "sending" || !file.contains("name")) continue;
            // localName is sent only when it differs from Drive's name, as for "x (1).bin" and
            // "Report.docx"; otherwise the name itself is the local one.
            if (file.contains("localName")) local_shown.insert(file["localName"].get<std::string>());
            else local_shown.insert(file["name"].get<std::string>());
        }
    }
    EXPECT_EQ(local_shown, (std::multiset<std::string>{"x.bin", "x (1).bin", "empty.txt", "Report.docx"}));
}

}  // namespace
}  // namespace carrowen::download
