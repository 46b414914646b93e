/*
 * Stores each job's report as a CSV and an HTML file named by the report id, and keeps the folder
 * within a byte limit. write_report writes both files, then has prune_reports delete the oldest
 * other reports; find_report turns an id and a format back into a path. All three rely on
 * valid_report_id to tell report names from anything else.
 */
#include "core/stores/report_store.h"

#include <algorithm>
#include <map>
#include <vector>

#include "base/local_time.h"
#include "base/path_text.h"
#include "core/data_folder.h"
#include "core/stores/file_replace.h"
#include "core/transfer/report_formats.h"

namespace carrowen::core {

namespace fs = std::filesystem;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Lower case only: an id with "A3F0" at its end is refused.
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// One report's files on disk.
struct Stored {
    std::int64_t bytes = 0;
    // The earliest possible time, so that the first file's time replaces it in the max below.
    fs::file_time_type written = fs::file_time_type::min();
    std::vector<fs::path> files;
};

}  // namespace

std::optional<ReportFormat> report_format(std::string_view text) {
    if (text == "csv") return ReportFormat::csv;
    if (text == "html") return ReportFormat::html;
    return std::nullopt;
}

const char* report_extension(ReportFormat format) { return format == ReportFormat::csv ? ".csv" : ".html"; }

// Puts the local date in front of the transfer id. The result passes valid_report_id only when
// transfer_id has the 13-character form "X-HHMMSS-hhhh", as in "20260301-U-140509-0a3f".
std::string new_report_id(const std::string& transfer_id, std::chrono::system_clock::time_point time) {
    const std::tm local = local_time(std::chrono::system_clock::to_time_t(time));
    char date[16];
    const std::size_t n = std::strftime(date, sizeof date, "%Y%m%d", &local);
    return std::string(date, n) + "-" + transfer_id;
}

// Checks the shape, not the calendar: month 99 would pass. No dot or path separator can pass, so a
// file name built from a valid id stays directly inside the reports folder.
bool valid_report_id(std::string_view id) {
    // "YYYYMMDD-X-HHMMSS-hhhh"
    if (id.size() != 22) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        // Hyphens at 8, 10 and 17, a capital letter at 9, hex digits from 18 to 21, decimal digits
        // elsewhere.
        const bool ok = i == 8 || i == 10 || i == 17 ? c == '-'
                        : i == 9                     ? c >= 'A' && c <= 'Z'
                        : i > 17                     ? is_hex(c)
                                                     : is_digit(c);
        if (!ok) return false;
    }
    return true;
}

fs::path reports_folder() { return path_from_text(APPDATA_DIR()) / REPORTS_FOLDER; }

std::optional<std::string> write_report(const JobReport& report, const fs::path& folder, std::int64_t max_bytes) {
    if (!valid_report_id(report.report_id)) return "the report has no valid id";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return "could not make the reports folder: " + error.message();
    for (const ReportFormat format : {ReportFormat::csv, ReportFormat::html}) {
        const std::string text = format == ReportFormat::csv ? report_csv(report) : report_html(report);
        const fs::path path = folder / (report.report_id + report_extension(format));
        // A failure ends the call at once: if the HTML file fails, the CSV file already written
        // stays and nothing is pruned.
        if (auto failed = write_file_replacing(path, text, WriteMode::durable)) return failed;
    }
    // Runs last so that the new report counts towards the limit; passing its id keeps it from
    // being deleted itself.
    prune_reports(folder, max_bytes, report.report_id);
    return std::nullopt;
}

// The kept report counts in the total but is never removed, so the folder can stay above max_bytes
// when that report alone exceeds it.
void prune_reports(const fs::path& folder, std::int64_t max_bytes, std::string_view keep) {
    std::map<std::string, Stored> reports;
    std::int64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        const std::string ext = path_text(path.extension());
        const std::string id = path_text(path.stem());
        // Other files, ".tmp" leftovers included, are neither counted nor deleted.
        if ((ext != ".csv" && ext != ".html") || !valid_report_id(id)) continue;
        std::error_code info_error;
        if (!it->is_regular_file(info_error)) continue;
        const auto bytes = static_cast<std::int64_t>(it->file_size(info_error));
        if (info_error) continue;
        // Both formats of one id share an entry, so a report is aged by its newer file and removed
        // as a whole.
        Stored& stored = reports[id];
        stored.bytes += bytes;
        stored.written = std::max(stored.written, it->last_write_time(info_error));
        stored.files.push_back(path);
        total += bytes;
    }
    std::vector<std::pair<std::string, Stored*>> oldest_first;
    // The pointers stay valid because the map is not changed after this point.
    for (auto& [id, stored] : reports)
        if (id != keep) oldest_first.emplace_back(id, &stored);
    // Equal times (a coarse clock) fall back to the id, whose date comes first.
    std::sort(oldest_first.begin(), oldest_first.end(), [](const auto& a, const auto& b) {
        return a.second->written != b.second->written ? a.second->written < b.second->written : a.first < b.first;
    });
    for (const auto& [id, stored] : oldest_first) {
        // With a limit of 100 and reports of 60 (oldest), 50 and 40 (kept), the total of 150 drops
        // to 90 after the first removal and the loop stops.
        if (total <= max_bytes) break;
        for (const fs::path& file : stored->files) fs::remove(file, error);
        total -= stored->bytes;
    }
}

std::optional<fs::path> find_report(const fs::path& folder, std::string_view report_id, ReportFormat format) {
    // Checked before the id becomes part of a path, as it may be any text.
    if (!valid_report_id(report_id)) return std::nullopt;
    fs::path path = folder / (std::string(report_id) + report_extension(format));
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    return path;
}

}  // namespace carrowen::core
