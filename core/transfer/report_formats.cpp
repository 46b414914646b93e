/*
 * Renders a finished job's report as CSV or as an HTML page. Both walk the rows in their stored
 * order under the same column headings, and each has its own escaping step: csv_cell for
 * spreadsheet cells, html_escape for the page. Nothing is written to disk here; the caller gets
 * the text.
 */
#include "core/transfer/report_formats.h"

#include "base/html_escape.h"

#include <array>
#include <cstdint>

#include "core/drive/drive_ids.h"

namespace carrowen::core {
namespace {

// The order is repeated by hand in the cells of report_csv and in the table row of report_html; a
// change here has to be made in both. The names go into the CSV header without csv_cell, so they
// must hold no comma, quote or line break.
constexpr std::array<const char*, 8> COLUMNS = {"Local path", "Drive path", "Link", "Size (bytes)",
                                                "MD5 here", "MD5 on Drive", "Outcome", "Reason"};

std::string link_of(const ReportRow& row) { return drive::drive_item_link(row.drive_id, false); }

struct Tally {
    std::int64_t verified = 0, unverified = 0, skipped = 0, failed = 0, stopped = 0;
};

// Has no default case: an outcome added to the enum needs its own counter here, or its rows are
// missing from the page's summary.
Tally tally_of(const JobReport& report) {
    Tally tally;
    for (const ReportRow& row : report.rows) {
        switch (row.outcome) {
            case FileOutcome::verified: ++tally.verified; break;
            case FileOutcome::unverified: ++tally.unverified; break;
            case FileOutcome::skipped: ++tally.skipped; break;
            case FileOutcome::failed: ++tally.failed; break;
            case FileOutcome::stopped: ++tally.stopped; break;
        }
    }
    return tally;
}

// The class names at the end have to match what outcome_class returns.
const char* STYLE =
    "body{font:14px/1.4 system-ui,sans-serif;margin:24px;color:#1b1f24}"
    "h1{font-size:20px;margin:0 0 4px}p{margin:2px 0}"
    "table{border-collapse:collapse;margin-top:16px;width:100%}"
    "th,td{border:1px solid #ccd2da;padding:4px 8px;text-align:left;vertical-align:top}"
    "th{background:#eef1f5}td.num{text-align:right;font-variant-numeric:tabular-nums}"
    "code{font-size:12px;word-break:break-all}"
    ".verified{color:#116329}.failed,.stopped{color:#b3261e}";

const char* outcome_class(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::verified: return "verified";
        case FileOutcome::failed: return "failed";
        case FileOutcome::stopped: return "stopped";
        // Skipped and unverified rows end here; STYLE has no rule for "other", so they keep the
        // normal text colour.
        default: return "other";
    }
}

}  // namespace

std::string csv_cell(std::string_view text) {
    std::string cell;
    // Done before the quoting test, so the added mark ends up inside the quotes: =A1,B1 becomes
    // "'=A1,B1". An ordinary name such as -notes.txt gets the mark too and reads '-notes.txt.
    if (!text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' || text.front() == '@'))
        cell += '\'';
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        // A quote is written twice and the whole cell wrapped, so a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string report_csv(const JobReport& report) {
    std::string text;
    for (std::size_t i = 0; i < COLUMNS.size(); ++i) text += std::string(i ? "," : "") + COLUMNS[i];
    text += "\r\n";
    for (const ReportRow& row : report.rows) {
        // A missing MD5 becomes an empty cell, which keeps the later columns in place.
        const std::array<std::string, 8> cells = {row.local_path,
                                                  row.drive_path,
                                                  link_of(row),
                                                  std::to_string(row.size),
                                                  row.local_md5.value_or(""),
                                                  row.drive_md5.value_or(""),
                                                  outcome_text(row.outcome),
                                                  row.reason};
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "," : "") + csv_cell(cells[i]);
        text += "\r\n";
    }
    return text;
}

std::string report_html(const JobReport& report) {
    const Tally tally = tally_of(report);
    // Any direction other than "download" is titled as an upload.
    const std::string noun = report.direction == "download" ? "Download" : "Upload";
    // Text from the report passes through html_escape; only the fixed wording and the numbers go
    // in as they are. The policy has to allow inline style, or the browser would ignore STYLE. The
    // stopped count appears only when it is not zero.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
        "<title>Verification report - " + html_escape(report.name) + "</title><style>" + STYLE +
        "</style></head><body>\n<h1>" + noun + ": " + html_escape(report.name) + "</h1>\n<p>Finished " +
        html_escape(report.finished) + " &middot; " + html_escape(report.status) + "</p>\n<p>" +
        std::to_string(tally.verified) + " verified, " + std::to_string(tally.unverified) + " not verified, " +
        std::to_string(tally.skipped) + " skipped, " + std::to_string(tally.failed) + " failed" +
        (tally.stopped ? ", " + std::to_string(tally.stopped) + " stopped" : std::string()) + "</p>\n<table><thead><tr>";
    for (const char* column : COLUMNS) page += std::string("<th>") + column + "</th>";
    page += "</tr></thead><tbody>\n";
    for (const ReportRow& row : report.rows) {
        const std::string link = link_of(row);
        // An empty link leaves the cell blank instead of making an anchor that leads nowhere.
        // Outcome class and word are fixed strings from the code, so they need no escaping; a new
        // text column taken from the row does.
        page += "<tr><td>" + html_escape(row.local_path) + "</td><td>" + html_escape(row.drive_path) + "</td><td>" +
                (link.empty() ? std::string() : "<a href=\"" + html_escape(link) + "\">" + html_escape(link) + "</a>") +
                "</td><td class=\"num\">" + std::to_string(row.size) + "</td><td><code>" +
                html_escape(row.local_md5.value_or("")) + "</code></td><td><code>" +
                html_escape(row.drive_md5.value_or("")) + "</code></td><td class=\"" + outcome_class(row.outcome) +
                "\">" + outcome_text(row.outcome) + "</td><td>" + html_escape(row.reason) + "</td></tr>\n";
    }
    return page + "</tbody></table>\n</body></html>\n";
}

}  // namespace carrowen::core
