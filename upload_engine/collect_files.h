#pragma once
// The plan of a folder job: every local file with the Drive folder it goes into, in
// depth-first order, creating the Drive folders on the way.

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/drive/drive_client.h"
#include "upload_engine/drive_folders.h"
#include "upload_engine/engine_log.h"
#include "upload_engine/upload_settings.h"

namespace carrowen::upload {

struct PlannedFile {
    std::string path;       // the local file, UTF-8
    std::string folder_id;  // the Drive folder it goes into
    std::string upload_name;  // its name on Drive (set by duplicate planning)
};

// What collecting works against; owned by the job thread.
struct PlanContext {
    core::drive::DriveClient& drive;
    const EngineLog& log;
    const std::atomic<bool>& cancelled;
    FolderCache cache;
    // The folders being collected now (the current one and those above it): a link that
    // leads back to one of them is not entered, so a cycle of links ends.
    std::set<std::filesystem::path> ancestors;
    // How the folder lookups and creations are sent (see create_or_get_folder).
    core::PatientRequest ask;
};

// Appends the files of `local_folder` (names in code-point order; subfolders when the
// settings say so, each getting its Drive folder as soon as it is reached). Stops at the
// next entry once the job is cancelled.
void collect_files(PlanContext& context, const std::string& local_folder, const std::string& drive_folder_id,
                   std::vector<PlannedFile>& files, const UploadSettings& settings);

}  // namespace carrowen::upload
