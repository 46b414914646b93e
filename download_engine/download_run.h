#pragma once
// The body of a download job: resolve the source, scan it into a plan, ask about files of
// another size, fetch or export every planned file (one worker or a pool), and end with the
// history record and the final message.

#include <filesystem>
#include <functional>
#include <string>

#include "download_engine/download_engine.h"
#include "download_engine/download_plan.h"
#include "download_engine/download_settings.h"

namespace carrowen::download {

class DownloadRun {
public:
    // Reads the settings once, as the run begins; a resumed job overwrites nothing.
    explicit DownloadRun(DownloadEngine& engine);

    void run(const std::string& source, const std::string& dest_folder);

private:
    // Asks about (or keeps) files that exist with another size; appends the ones to fetch.
    void decide_mismatched(Plan& plan);
    // Ends a job that has nothing to fetch; false when there is something.
    bool end_without_files(const Plan& plan);
    // One plan entry with its bookkeeping; true when the file is in place.
    bool download_entry(PlanEntry& entry);
    bool fetch_or_export(PlanEntry& entry, const std::string& key);
    // The file's line of the job's report; `failure` is what went wrong, if known.
    void report(const PlanEntry& entry, bool ok, const std::string& failure) const;
    bool export_file(PlanEntry& entry);
    void end(const std::string& name, const std::string& drive_id, const Plan& plan);
    // The report's line of a planned file.
    core::ReportRow report_row(const PlanEntry& entry, core::FileOutcome outcome) const;


    DownloadEngine& engine_;
    core::TransferJob& job_;
    const DownloadPorts& ports_;
    const core::TransferLog& log_;
    bool resume_;
    DownloadSettings settings_;
    bool verify_ = true;
    std::filesystem::path root_;  // what the report's Drive paths are relative to
};

}  // namespace carrowen::download
