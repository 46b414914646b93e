#pragma once
// A job's verification report as text: CSV for spreadsheets, a plain HTML page to read.
// Every name and path in them came from outside (a folder on this computer, a Drive
// folder shared by anyone), so both forms treat them as untrusted text.

#include <string>
#include <string_view>

#include "core/transfer/job_report.h"

namespace carrowen::core {

// One CSV cell, RFC 4180: in double quotes (inner ones doubled) when it holds a comma, a
// double quote, CR or LF. A cell that starts with = + - or @ gets a single quote in front,
// so a spreadsheet program shows it as text instead of running it as a formula.
std::string csv_cell(std::string_view text);

// A header line and one line per row, each ended by CRLF.
std::string report_csv(const JobReport& report);

// A self-contained page: inline style, no script (its policy forbids any), no outside
// resource; every outside text escaped.
std::string report_html(const JobReport& report);

}  // namespace carrowen::core
