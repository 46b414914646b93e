// The reports folder: both forms of a report under names made from its id, the oldest
// reports removed beyond the bound, and nothing of a report in the log.

#include <chrono>
#include <fstream>

#include "core/stores/report_store.h"
#include "core/transfer/report_formats.h"
#include "tests/core/stores/store_test_support.h"

namespace carrowen::core::store_test {
namespace {

// Makes sample reports and handles the two files of each as a pair. The tests write, look up and
// age them in the one folder given by reports_folder().
class ReportStoreTest : public StoreTest {
protected:
    // Every row carries "secret" in its paths and the same checksum, which the log test searches
    // for. The number of rows sets how large the written files become.
    static JobReport report(const std::string& id, std::size_t rows = 1) {
        JobReport out{id, "upload", "Secret trip", "completed", "2026-03-01T14:05:09", {}};
        for (std::size_t i = 0; i < rows; ++i)
            out.rows.push_back({"/home/u/secret-name-" + std::to_string(i) + ".bin", "Trip/secret.bin", "fileid123",
                                10, "0cc175b9c0f1b6a831c399e269772661", "0cc175b9c0f1b6a831c399e269772661",
                                FileOutcome::verified, ""});
        return out;
    }
    // Both forms of `id` dated `age` ago.
    void age(const std::string& id, std::chrono::hours hours) {
        // Both files must exist already, since this form of last_write_time throws on a missing
        // one.
        for (const char* ext : {".csv", ".html"})
            fs::last_write_time(folder() / (id + ext), fs::file_time_type::clock::now() - hours);
    }
    static fs::path folder() { return reports_folder(); }
    // True only when both forms are there. A false result may still mean one is left, so the
    // removal checks look at files by name.
    static bool kept(const std::string& id) {
        return fs::exists(folder() / (id + ".csv")) && fs::exists(folder() / (id + ".html"));
    }
};

TEST_F(ReportStoreTest, BothFormsAreWrittenUnderTheIdInTheDataFolder) {
    const JobReport written = report("20260301-U-140509-7c0e");
    // An empty result means success; on failure the call returns the reason as text.
    ASSERT_EQ(write_report(written, folder()), std::nullopt);
    EXPECT_EQ(folder(), fs::path(APPDATA_DIR()) / "reports");
    EXPECT_EQ(carrowen::testing::read_file(folder() / "20260301-U-140509-7c0e.csv"), report_csv(written));
    EXPECT_EQ(carrowen::testing::read_file(folder() / "20260301-U-140509-7c0e.html"), report_html(written));
    EXPECT_EQ(find_report(folder(), "20260301-U-140509-7c0e", ReportFormat::csv),
              folder() / "20260301-U-140509-7c0e.csv");
    // A well-formed id that differs only in its direction letter: a lookup needs an existing file
    // as well as a valid id.
    EXPECT_EQ(find_report(folder(), "20260301-D-140509-7c0e", ReportFormat::csv), std::nullopt);
    // No temporary file is left beside them.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder())) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

TEST_F(ReportStoreTest, TheOldestReportsGoFirstBeyondTheBoundAndTheNewOneStays) {
    for (const char* id : {"20260301-U-100000-0001", "20260302-D-100000-0002", "20260303-U-100000-0003"})
        ASSERT_EQ(write_report(report(id, 20), folder(), 1 << 30), std::nullopt);
    // The reports were written moments apart, so their ages are set by hand. Removal goes by these
    // file times and not by the dates in the ids.
    age("20260301-U-100000-0001", std::chrono::hours(30));
    age("20260302-D-100000-0002", std::chrono::hours(50));  // the oldest, though its id is not
    age("20260303-U-100000-0003", std::chrono::hours(10));
    std::ofstream(folder() / "notes.txt") << std::string(100000, 'x');  // not a report: never counted or removed
    std::int64_t one = 0;
    // The size of one report with both forms together. The first four have the same number of rows
    // and ids of equal length, so with a bound of 3 * one the fourth is one report too many and a
    // single removal is enough.
    for (const char* ext : {".csv", ".html"})
        one += static_cast<std::int64_t>(fs::file_size(folder() / (std::string("20260303-U-100000-0003") + ext)));

    // Room for three reports: the fourth pushes out the oldest.
    ASSERT_EQ(write_report(report("20260304-U-100000-0004", 20), folder(), 3 * one), std::nullopt);
    EXPECT_FALSE(fs::exists(folder() / "20260302-D-100000-0002.csv"));
    EXPECT_FALSE(fs::exists(folder() / "20260302-D-100000-0002.html"));
    EXPECT_TRUE(kept("20260301-U-100000-0001"));
    EXPECT_TRUE(kept("20260303-U-100000-0003"));
    EXPECT_TRUE(kept("20260304-U-100000-0004"));
    EXPECT_TRUE(fs::exists(folder() / "notes.txt"));

    // A report bigger than the whole bound is still kept; every other one goes.
    ASSERT_EQ(write_report(report("20260305-U-100000-0005", 200), folder(), one), std::nullopt);
    // 200 rows against a bound measured on a report of 20: the size alone exceeds it, yet the
    // report just written is never the one removed.
    EXPECT_TRUE(kept("20260305-U-100000-0005"));
    for (const char* gone : {"20260301-U-100000-0001", "20260303-U-100000-0003", "20260304-U-100000-0004"})
        EXPECT_FALSE(fs::exists(folder() / (std::string(gone) + ".csv"))) << gone;
}

TEST_F(ReportStoreTest, OnlyIdsOfTheReportShapeNameAFile) {
    ASSERT_EQ(write_report(report("20260301-U-140509-7c0e"), folder()), std::nullopt);
    // Among these are an empty id, steps to other folders, a capital in the last group, a group
    // one character short, an added extension and a letter in the date.
    for (const char* id : {"", "../history", "20260301-U-140509-7c0e/../x", "20260301-U-140509-7C0E",
                           "20260301-U-140509-7c0", "history", "20260301-U-140509-7c0e.csv", "x0260301-U-140509-7c0e"}) {
        EXPECT_FALSE(valid_report_id(id)) << id;
        EXPECT_EQ(find_report(folder(), id, ReportFormat::html), std::nullopt) << id;
    }
    // Writing checks the id too, before it becomes part of a file name.
    EXPECT_EQ(write_report(report("../../escape"), folder()), "the report has no valid id");
    // Ids made by the program must pass the same check. The text given here lacks the leading
    // date, which new_report_id has to supply.
    EXPECT_TRUE(valid_report_id(new_report_id("D-091533-7c0e", std::chrono::system_clock::now())));
}

TEST_F(ReportStoreTest, NothingOfAReportReachesTheLog) {
    // A bound of one byte is exceeded by any report, so the handling of the size limit runs as
    // well and its log lines are checked too.
    ASSERT_EQ(write_report(report("20260301-U-140509-7c0e", 3), folder(), 1), std::nullopt);
    for (const Level level : {Level::Debug, Level::Info, Level::Warning, Level::Error})
        for (const std::string& line : log_.lines(level)) {
            // Both searches run over every level, debug included, so a path or checksum may not
            // appear even in detailed logging.
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
            EXPECT_EQ(line.find("0cc175b9c0f1b6a831c399e269772661"), std::string::npos) << line;
        }
}

}  // namespace
}  // namespace carrowen::core::store_test
