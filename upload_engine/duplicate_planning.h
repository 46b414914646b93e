#pragma once
// Before anything is sent: which planned files are already on Drive (skipped), which go
// under a numbered copy name, and every file's name on Drive.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/drive/drive_client.h"
#include "upload_engine/collect_files.h"
#include "core/transfer/patient_request.h"
#include "upload_engine/engine_log.h"
#include "upload_engine/upload_settings.h"

namespace carrowen::upload {

struct ListedItem {
    std::int64_t size = 0;
    std::optional<std::string> md5;
};

// Name -> the non-folder items of that name in one Drive folder.
using DriveListing = std::map<std::string, std::vector<ListedItem>>;

struct SkippedDuplicate {
    std::string path;
    std::string name;  // the Drive name it matched
    std::int64_t size = 0;
    std::string folder_id;  // the Drive folder it was planned for
    // The MD5 it matched, when Drive keeps one for the files of that name and size.
    std::optional<std::string> md5;
};

struct DuplicatePlan {
    std::vector<PlannedFile> planned;
    std::vector<SkippedDuplicate> skipped;
};

// Every page of the folder's listing; an empty listing (with a warning) when Drive fails.
DriveListing list_drive_files_by_name(core::drive::DriveClient& drive, const EngineLog& log,
                                      const std::string& folder_id, const core::PatientRequest& ask = {});

// With skip_duplicate_files off: every file under its own name, no Drive request.
// Otherwise each distinct folder is listed once. A local file that cannot be read for its
// MD5 raises UploadFailed.
// `ask` sends the folder listings (see core/transfer/patient_request.h).
DuplicatePlan plan_duplicate_uploads(core::drive::DriveClient& drive, const EngineLog& log,
                                     std::vector<PlannedFile> files, const UploadSettings& settings,
                                     const core::PatientRequest& ask = {});

}  // namespace carrowen::upload
