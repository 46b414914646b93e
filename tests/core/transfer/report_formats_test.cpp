// The report's two forms carry names from outside: a spreadsheet must read every cell as
// the text it was, and a browser must show every text as text.

#include <gtest/gtest.h>

#include "base/html_escape.h"
#include "core/transfer/report_formats.h"

namespace carrowen::core {
namespace {

struct CsvCase {
    const char* text;
    const char* cell;
};

class CsvCells : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvCells, AreQuotedAsRfc4180AndNeverAFormula) { EXPECT_EQ(csv_cell(GetParam().text), GetParam().cell); }

// A comma, a quote, a line feed or a carriage return each force quoting. Only a leading =, +, - or
// @ earns the apostrophe: a=b stays as it is, and so does text that already starts with an
// apostrophe. UTF-8 bytes pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Report, CsvCells,
    ::testing::Values(CsvCase{"plain.txt", "plain.txt"}, CsvCase{"", ""}, CsvCase{"a,b", "\"a,b\""},
                      CsvCase{"say \"hi\"", "\"say \"\"hi\"\"\""}, CsvCase{"two\nlines", "\"two\nlines\""},
                      CsvCase{"cr\rhere", "\"cr\rhere\""},
                      CsvCase{"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
                      CsvCase{"+1", "'+1"}, CsvCase{"-2+3", "'-2+3"}, CsvCase{"@SUM(A1)", "'@SUM(A1)"},
                      CsvCase{"a=b", "a=b"}, CsvCase{"'quoted", "'quoted"}, CsvCase{"na\xC3\xAFve", "na\xC3\xAFve"}));

// One row per outcome, each with its own trap: a comma in both paths, an equals sign that starts
// the file name but not the cell, and markup in the local path. The last row's Drive path differs
// so that its apostrophe can be looked for separately.
JobReport sample() {
    JobReport report;
    report.report_id = "20260301-U-140509-7c0e";
    report.direction = "upload";
    report.name = "<b>Trip</b> & \"more\"";
    report.status = "completed";
    report.finished = "2026-03-01T14:05:09";
    report.rows.push_back({"/home/u/Trip/a,1.bin", "Trip/a,1.bin", "id-1", 1000, "0cc175b9c0f1b6a831c399e269772661",
                           "0cc175b9c0f1b6a831c399e269772661", FileOutcome::verified, ""});
    report.rows.push_back({"/home/u/Trip/=cmd.txt", "Trip/=cmd.txt", "", 5, "900150983cd24fb0d6963f7d28e17f72",
                           "900150983cd24fb0d6963f7d28e17f72", FileOutcome::skipped, "already on Google Drive"});
    report.rows.push_back({"/home/u/Trip/<script>alert(1)</script>.txt", "Trip/x'.txt", "", 7, std::nullopt,
                           std::nullopt, FileOutcome::failed, "could not upload after retries"});
    return report;
}

// The exact comparison also fixes the column order and the CRLF after the last row. An empty id
// gives an empty link cell, and a missing MD5 gives an empty cell too. =cmd.txt gets no apostrophe
// because its cells start with /home and Trip.
TEST(ReportCsv, OneLinePerFileWithLinkSizeBothMd5sAndOutcome) {
    EXPECT_EQ(report_csv(sample()),
              "Local path,Drive path,Link,Size (bytes),MD5 here,MD5 on Drive,Outcome,Reason\r\n"
              "\"/home/u/Trip/a,1.bin\",\"Trip/a,1.bin\",https://drive.google.com/file/d/id-1/view,1000,"
              "0cc175b9c0f1b6a831c399e269772661,0cc175b9c0f1b6a831c399e269772661,verified,\r\n"
              "/home/u/Trip/=cmd.txt,Trip/=cmd.txt,,5,900150983cd24fb0d6963f7d28e17f72,"
              "900150983cd24fb0d6963f7d28e17f72,skipped as duplicate,already on Google Drive\r\n"
              "/home/u/Trip/<script>alert(1)</script>.txt,Trip/x'.txt,,7,,,failed,could not upload after retries\r\n");
}

TEST(ReportHtml, EveryOutsideTextIsEscapedAndThePageRunsNoScript) {
    const std::string page = report_html(sample());
    // Leaving the tag open also catches a script element with attributes, including one from the
    // page's own markup.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;.txt"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;Trip&lt;/b&gt; &amp; &quot;more&quot;"), std::string::npos);
    EXPECT_NE(page.find("Trip/x&#x27;.txt"), std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos) << "its policy forbids scripts and outside loads";
    EXPECT_NE(page.find("<a href=\"https://drive.google.com/file/d/id-1/view\">"), std::string::npos);
    // The three rows give 1, 0, 1 and 1: an outcome that no row has is still listed, as zero.
    EXPECT_NE(page.find("1 verified, 0 not verified, 1 skipped, 1 failed"), std::string::npos);
    EXPECT_NE(page.find("0cc175b9c0f1b6a831c399e269772661"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
}

// Escaping twice would turn &lt; into &amp;lt;, which the exact comparison would catch.
TEST(ReportHtml, EscapesTheFiveCharacters) { EXPECT_EQ(html_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#x27;&amp;&#x27;&lt;/a&gt;"); }

}  // namespace
}  // namespace carrowen::core
