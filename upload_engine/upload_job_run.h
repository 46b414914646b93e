#pragma once
// One upload job's run: what upload_run() hands the engine. The job's part (planning, the
// files one by one or in a pool, the end) is upload_run.cpp; one file's part (session,
// chunks, verification, the checks that it is still the file, auto-delete) is upload_file.cpp.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/transfer/verifier_thread.h"
#include "upload_engine/collect_files.h"
#include "upload_engine/duplicate_planning.h"
#include "upload_engine/local_stamp.h"
#include "upload_engine/session_ahead.h"
#include "upload_engine/session_journal.h"
#include "upload_engine/upload_run.h"
#include "upload_engine/upload_settings.h"

namespace carrowen::upload {

class UploadJobRun {
public:
    // The settings are read once, as the run begins.
    UploadJobRun(UploadEngine& engine, const Json& section, const RunOptions& options)
        : engine_(engine),
          history_(options.history),
          log_(engine.engine_log()),
          settings_(UploadSettings::from_json(section)),
          verify_(engine.verify_files()),
          workers_setting_(section.contains("maxConcurrentUploads")
                               ? nlohmann::json::parse(section["maxConcurrentUploads"].dump())
                               : nlohmann::json(4)),
          journal_(engine.ports().data_folder) {
        if (engine_.snapshot().resume) settings_.skip_duplicate_files = true;
        settings_.chunk_size_override = options.chunk_size_override;
    }

    void run(const std::string& local_path, const std::string& folder_id);

private:
    void end(const std::string& name, const std::string& local_path, const std::string& target_folder,
             std::size_t planned);
    void run_one(const PlannedFile& file);
    std::optional<std::string> upload_file_with_retries(const PlannedFile& file);
    // `retry_free` is set when the attempt met a network that was gone and is back: the next
    // attempt counts against nothing.
    std::optional<std::string> upload_file(const PlannedFile& file, bool ui_start, bool& retry_free);
    bool network_came_back(const std::exception& error);
    // With one file at a time: the next file's session, opened while this one's bytes go.
    void open_next_ahead();
    // Whether Drive's copy is the same (none: Drive keeps no MD5); `sums` gets both MD5s.
    std::optional<bool> verify_upload(const std::string& file_id, core::VerifierThread& verifier,
                                      const Json& result_meta, const std::string& label, core::ReportRow& sums);
    void remove_mismatched(const std::string& file_id, const std::string& label);
    void auto_delete(const std::filesystem::path& path, std::int64_t size, bool verified, const std::string& label,
                     const std::optional<LocalStamp>& read_as);
    // True when Drive's copy is the file as it is now; otherwise it is taken off Drive and
    // the attempt ends, so that the file is sent again as it now is.
    bool still_the_file(const std::filesystem::path& path, const std::optional<LocalStamp>& read_as, const std::string& file_id,
                        const std::string& label);
    // The file is given up: told to the page ("Failed: <label> - <reason>"), counted for the
    // final message and reported.
    void count_failed(const PlannedFile& file, const std::string& label, const std::string& reason);
    // The report's line of a file, its place on Drive filled in.
    core::ReportRow report_row(const std::string& local_path, const std::string& drive_name, std::int64_t size,
                               core::FileOutcome outcome) const;
    void report_skipped(const std::vector<SkippedDuplicate>& skipped) const;

    UploadEngine& engine_;
    core::TransferHistory* history_;
    const EngineLog& log_;
    UploadSettings settings_;
    bool verify_;
    nlohmann::json workers_setting_;
    SessionJournal journal_;
    std::optional<SessionAhead> ahead_;        // only with one file at a time
    std::atomic<const PlannedFile*> next_file_ = nullptr;  // the file after the one being sent, if any
    std::filesystem::path job_root_;  // what the Drive paths of the report are relative to
};


}  // namespace carrowen::upload
