#pragma once
// The reports folder of the data folder: each finished job's verification report in two
// forms, "<report id>.csv" and "<report id>.html". The file names are made here from the
// job's transfer id and date, never from a name of the job's files. The folder is kept
// under REPORTS_MAX_BYTES by removing the oldest reports.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/transfer/job_report.h"

namespace carrowen::core {

inline constexpr const char* REPORTS_FOLDER = "reports";
// A row takes some 300 bytes in each form, so this keeps the reports of hundreds of
// ordinary jobs, or of one job of some 80,000 files, without letting years of jobs fill
// the disk of the data folder.
inline constexpr std::int64_t REPORTS_MAX_BYTES = 50LL * 1024 * 1024;

enum class ReportFormat { csv, html };

// "csv" or "html"; none for anything else.
std::optional<ReportFormat> report_format(std::string_view text);
const char* report_extension(ReportFormat format);  // ".csv", ".html"

// "<YYYYMMDD>-<transfer id>" in local time, e.g. "20260301-U-140509-7c0e".
std::string new_report_id(const std::string& transfer_id, std::chrono::system_clock::time_point time);
// True for the shape new_report_id makes (so a page's argument never names another file).
bool valid_report_id(std::string_view report_id);

// APPDATA_DIR()/reports.
std::filesystem::path reports_folder();

// Writes both forms durably into `folder` (created when absent), then removes the oldest
// other reports beyond `max_bytes`. The error text, or none.
std::optional<std::string> write_report(const JobReport& report, const std::filesystem::path& folder,
                                        std::int64_t max_bytes = REPORTS_MAX_BYTES);

// Removes whole reports (both forms at once), oldest first by their files' time, until the
// folder's reports take at most `max_bytes`; `keep` is never removed.
void prune_reports(const std::filesystem::path& folder, std::int64_t max_bytes, std::string_view keep = {});

// The report's file in `folder`, when the id is valid and the file is there.
std::optional<std::filesystem::path> find_report(const std::filesystem::path& folder, std::string_view report_id,
                                                 ReportFormat format);

}  // namespace carrowen::core
