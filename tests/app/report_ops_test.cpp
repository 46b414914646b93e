// The report operations as the page calls them: which reports are kept, opening one, and
// saving a copy through the window's save dialog.

#include <gtest/gtest.h>

#include "app/bridge/operations.h"
#include "app/bridge/page_events.h"
#include "app/bridge/transfer_services.h"
#include "core/stores/report_store.h"
#include "core/transfer/report_formats.h"
#include "tests/app/app_test_support.h"

namespace carrowen::app::test {
namespace {

namespace fs = std::filesystem;

// Runs the report operations by name through call_operation, against one report that the fixture
// writes to the reports folder. The JSON answer is compared in full in nearly every check, and
// where an operation has an effect the opened file, the saved copy or the dialogs are looked at
// too. RecordingWindow answers the save dialog from save_answer, which has to be set before the
// call, and keeps what it was asked in save_dialogs.
constexpr const char* ID = "20260301-U-140509-7c0e";
constexpr const char* REMOVED = "This report is no longer kept: the oldest reports are removed to save space";

class ReportOps : public ShellTest {
protected:
    // The report goes to disk as real files, so the operations have to find it by its id; report_
    // is kept only to compute the expected CSV and HTML.
    ReportOps() {
        window_ = std::make_shared<RecordingWindow>();
        set_window(window_);
        report_ = {ID, "upload", "Trip", "completed", "2026-03-01T14:05:09",
                   {{"/home/u/Trip/a.bin", "Trip/a.bin", "id1", 3, "900150983cd24fb0d6963f7d28e17f72",
                     "900150983cd24fb0d6963f7d28e17f72", core::FileOutcome::verified, ""}}};
        EXPECT_EQ(core::write_report(report_, core::reports_folder()), std::nullopt);
    }
    // The window is set for the whole process, so it is taken away again before the next test.
    ~ReportOps() override { set_window(nullptr); }

    static Json call(std::string_view name, Json args) { return call_operation(name, args); }

    TransferServices services_;
    std::shared_ptr<RecordingWindow> window_;
    core::JobReport report_;
};

TEST_F(ReportOps, KeptReportsAreToldApartFromRemovedOnes) {
    // Four inputs give three keys: the kept id is true, an id without a report and a path-like
    // string are false, and the number 5 gets no entry.
    EXPECT_EQ(call("get_reports", Json::array({Json::array({ID, "20250101-D-000000-0000", "../x", 5})})),
              (Json{{ID, true}, {"20250101-D-000000-0000", false}, {"../x", false}}));
    EXPECT_EQ(call("get_reports", Json::array({"not a list"})), Json::object());
    // Writing a report does not make it the last one: the fixture's is an upload, yet the id comes
    // back null.
    EXPECT_EQ(call("get_last_report", Json::array({"upload"})), (Json{{"reportId", nullptr}, {"available", false}}));
    EXPECT_EQ(call("get_last_report", Json::array({"sideways"})),
              (Json{{"success", false}, {"error", "Unknown direction"}}));
}

TEST_F(ReportOps, OpenShowsTheWebPageFormAndSaysSoWhenTheReportIsGone) {
    StandInOpener opener;
    EXPECT_EQ(call("open_report", Json::array({ID})), Json({{"success", true}}));
    EXPECT_EQ(opener.opened_when(1), std::vector<std::string>{(core::reports_folder() / (std::string(ID) + ".html")).string()});
    EXPECT_EQ(call("open_report", Json::array({"20250101-D-000000-0000"})),
              (Json{{"success", false}, {"error", REMOVED}}));
    EXPECT_EQ(call("open_report", Json::array({"../../etc/passwd"})),
              (Json{{"success", false}, {"error", "Unknown report"}}));
}

TEST_F(ReportOps, SaveCopiesTheChosenFormWhereThePersonChose) {
    window_->save_answer = (home_.path() / "mine").string();  // no extension: the form's is added
    EXPECT_EQ(call("save_report", Json::array({ID, "csv"})),
              (Json{{"success", true}, {"path", (home_.path() / "mine.csv").string()}}));
    EXPECT_EQ(carrowen::testing::read_file(home_.path() / "mine.csv"), core::report_csv(report_));
    ASSERT_EQ(window_->save_dialogs.size(), 1u);
    // No save has set a folder yet, so the suggestion is a bare file name; the second dialog gets
    // a full path.
    EXPECT_EQ(window_->save_dialogs[0],
              std::make_pair(std::string("carrowen-report-") + ID + ".csv", std::string("CSV file (*.csv)")));

    // The next dialog starts in the folder of the last save; a chosen file is overwritten.
    carrowen::testing::write_file(home_.path() / "page.html", "old");
    window_->save_answer = (home_.path() / "page.html").string();
    EXPECT_EQ(call("save_report", Json::array({ID, "html"}))["success"], true);
    EXPECT_EQ(carrowen::testing::read_file(home_.path() / "page.html"), core::report_html(report_));
    EXPECT_EQ(window_->save_dialogs[1].first, (home_.path() / (std::string("carrowen-report-") + ID + ".html")).string());

    // An empty answer is the person closing the dialog: it is reported as cancelled, without an
    // error text.
    window_->save_answer.reset();
    EXPECT_EQ(call("save_report", Json::array({ID, "csv"})), (Json{{"success", false}, {"cancelled", true}}));
    EXPECT_EQ(call("save_report", Json::array({ID, "pdf"})), (Json{{"success", false}, {"error", "Choose CSV or HTML"}}));
    EXPECT_EQ(call("save_report", Json::array({"20250101-D-000000-0000", "csv"})),
              (Json{{"success", false}, {"error", REMOVED}}));
    // The three are the CSV save, the HTML save and the cancelled one; "pdf" is refused before a
    // dialog as well.
    EXPECT_EQ(window_->save_dialogs.size(), 3u) << "no dialog for a report that is not there";
}

}  // namespace
}  // namespace carrowen::app::test
